// Feeds arbitrary bytes to every parser of the virtual scanner's outside input: control
// lines, the state file and the INI reader. Used by the fuzz target and by a test.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pm::scanner::test {
void fuzzControlInput(const uint8_t* data, size_t size);
}
