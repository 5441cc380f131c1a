// Stand-in component libraries for the loader's failure paths, built in several variants.
#include <cstdint>

#include "pagemint/abi/tables.h"

#define PM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

[[maybe_unused]] int32_t failingInitialise(const PmVersion*) { return 5; }
[[maybe_unused]] int32_t goodInitialise(const PmVersion*) { return 0; }

} // namespace

#if defined(PM_STAND_IN_FAILING_HANDSHAKE)
PM_EXPORT const ImageLibApi* IL_GetFunctionTable() {
    static ImageLibApi table{};
    table.initialise = failingInitialise;
    return &table;
}
#elif defined(PM_STAND_IN_NO_SHUTDOWN)
// A table without its second operation: never released, never unloaded.
PM_EXPORT const ImageLibApi* IL_GetFunctionTable() {
    static ImageLibApi table{};
    table.initialise = goodInitialise;
    return &table;
}
PM_EXPORT int StandInMarker() { return 42; }
#elif defined(PM_STAND_IN_NULL_TABLE)
PM_EXPORT const ImageLibApi* IL_GetFunctionTable() { return nullptr; }
#else
PM_EXPORT int NothingUseful() { return failingInitialise(nullptr) + goodInitialise(nullptr); }
#endif
