// Output file names: folder + prefix + running number padded to "Pad" digits + "." + extension,
// and the per-page number table through which a later step rebuilds a page's output name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pm {

// Folder, prefix, `number` with leading zeros to exactly `digits` places (more when the
// number needs them), ".", extension. A digit count outside 1..9 gives the empty text.
std::string BuildOutputName(std::string_view folder, std::string_view prefix,
                            std::string_view extension, uint16_t number, uint32_t digits);

// The same into a buffer of `size` bytes, cut to fit; a digit count outside 1..9 writes nothing.
void BuildOutputName(char* buffer, size_t size, std::string_view folder, std::string_view prefix,
                     std::string_view extension, uint16_t number, uint32_t digits);

// 10 to the power `digits` for 1..9, else 0.
uint32_t NumberLimit(uint32_t digits);

// The per-page number table: for each page index of the run, the running number its output
// file received, or 0 when no delivery wrote a file for that index. The deliveries fill it;
// the delete command reads it.
inline constexpr size_t kPageNumberSlots = 65536;
void SetPageNumber(size_t pageIndex, uint16_t number);
uint16_t PageNumber(size_t pageIndex);
void ClearPageNumbers();

} // namespace pm
