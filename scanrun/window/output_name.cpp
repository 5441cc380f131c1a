/*
 * Builds output file names from their parts and keeps one process-wide table of the number given
 * to each page. The buffer form goes through the string form, so both produce the same name apart
 * from cutting. Table entries are atomic one by one, but clearing walks through them and is not a
 * single step for other threads.
 */
#include "scanrun/window/output_name.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace pm {

namespace {

std::array<std::atomic<uint16_t>, kPageNumberSlots>& Table() {
    static std::array<std::atomic<uint16_t>, kPageNumberSlots> table{};
    return table;
}

} // namespace

std::string BuildOutputName(std::string_view folder, std::string_view prefix,
                            std::string_view extension, uint16_t number, uint32_t digits) {
    // This bound also keeps the number within the 16-byte text below. Number 7 with 4 digits
    // becomes "0007".
    if (digits < 1 || digits > 9)
        return {};
    char digitsText[16];
    std::snprintf(digitsText, sizeof digitsText, "%0*u", static_cast<int>(digits),
                  static_cast<unsigned>(number));
    std::string name;
    name.reserve(folder.size() + prefix.size() + extension.size() + 12);
    name.append(folder).append(prefix).append(digitsText).append(".").append(extension);
    return name;
}

void BuildOutputName(char* buffer, size_t size, std::string_view folder, std::string_view prefix,
                     std::string_view extension, uint16_t number, uint32_t digits) {
    if (!buffer || size == 0 || digits < 1 || digits > 9)
        return;
    const std::string name = BuildOutputName(folder, prefix, extension, number, digits);
    // Reserves one byte for the terminator: a 10-character name in an 8-byte buffer keeps 7
    // characters.
    const size_t n = name.size() < size ? name.size() : size - 1;
    std::memcpy(buffer, name.data(), n);
    buffer[n] = '\0';
}

uint32_t NumberLimit(uint32_t digits) {
    if (digits < 1 || digits > 9)
        return 0;
    // Nine digits give 1000000000, which still fits 32 bits.
    uint32_t limit = 1;
    for (uint32_t i = 0; i < digits; ++i)
        limit *= 10;
    return limit;
}

void SetPageNumber(size_t pageIndex, uint16_t number) {
    if (pageIndex < kPageNumberSlots)
        Table()[pageIndex] = number;
}

uint16_t PageNumber(size_t pageIndex) {
    return pageIndex < kPageNumberSlots ? Table()[pageIndex].load() : 0;
}

void ClearPageNumbers() {
    for (auto& slot : Table())
        slot = 0;
}

} // namespace pm
