// The table linked straight in, for the sanitizer build of the tests.
#include <stdexcept>

#include "tests/components/imagelib/fixture.h"

extern "C" const ImageLibApi* IL_GetFunctionTable();

namespace pm::test {

const ImageLibApi& il() {
    static const ImageLibApi* table = [] {
        const PmVersion version{{2, 1, 0, 1}};
        if (IL_GetFunctionTable()->initialise(&version) != 0)
            throw std::runtime_error("initialise failed");
        return IL_GetFunctionTable();
    }();
    return *table;
}

} // namespace pm::test
