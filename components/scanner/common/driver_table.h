#pragma once
// What every scanner driver hands its host the same way: the button callback
// slot's rules and the function table under both export names.
#include "pagemint/abi/scanner.h"

#include <cstdint>

namespace pm::scanner {

// enable 1 stores the callback, 0 forgets it; anything else is refused.
inline int32_t SetButtonCallback(PmButtonCallbackFn& slot, PmButtonCallbackFn callback,
                                 int32_t enable) {
    if (enable == 0) {
        slot = nullptr;
        return 0;
    }
    if (enable != 1 || !callback)
        return PM_SCAN_BAD_ARGUMENT;
    slot = callback;
    return 0;
}

} // namespace pm::scanner

// Builds the table from the driver's operations of the usual names in namespace
// pm::scanner and exports it under both names hosts look for. Use it once, at
// file scope, after those operations.
#define PM_SCANNER_DRIVER_TABLE()                                                                  \
    namespace pm::scanner {                                                                        \
    const ScannerApi kDriverTable = [] {                                                           \
        ScannerApi t{};                                                                            \
        t.initialise = initialise;                                                                 \
        t.release = release;                                                                       \
        t.information = information;                                                               \
        t.frameSize = frameSize;                                                                   \
        t.start = start;                                                                           \
        t.read = read;                                                                             \
        t.end = end;                                                                               \
        t.pollButton = pollButton;                                                                 \
        t.status = status;                                                                         \
        t.lamp = lamp;                                                                             \
        t.buttonCallback = buttonCallback;                                                         \
        return t;                                                                                  \
    }();                                                                                           \
    }                                                                                              \
    extern "C" __attribute__((visibility("default"))) const ScannerApi* SCANAPI_GetFunctionTable() { \
        return &pm::scanner::kDriverTable;                                                         \
    }                                                                                              \
    extern "C" __attribute__((visibility("default"))) const ScannerApi* Brivane_GetFunctionTable() { \
        return &pm::scanner::kDriverTable;                                                         \
    }
