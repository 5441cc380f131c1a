// libFuzzer entry for the virtual scanner's control input (built with clang only).
#include "control_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pm::scanner::test::fuzzControlInput(data, size);
    return 0;
}
