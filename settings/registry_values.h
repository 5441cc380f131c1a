// Reading and writing single settings values with the store's rules: numbers are 4-byte
// registry numbers, texts are read into a buffer of their field's byte width, and anything
// missing, of another type or too long counts as absent, so the caller's default applies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/core/registry.h"

namespace pm {

// A 4-byte number, or nothing.
std::optional<uint32_t> ReadNumber(const reg::Key& key, std::string_view name);
inline uint32_t ReadNumber(const reg::Key& key, std::string_view name, uint32_t fallback) {
    return ReadNumber(key, name).value_or(fallback);
}

// A resolution in dots per inch. A stored one outside `lowest`..`highest` would make every
// scan at it fail, so it is brought into the range, written back and reported; zero or a
// negative one counts as missing. A missing one gives `fallback`, kept in the range.
uint32_t ReadResolution(const reg::Key& key, std::string_view name, uint32_t fallback,
                        uint32_t lowest, uint32_t highest);

// A text that fits `size` bytes with its terminator, copied into `field`; false leaves the
// field as it was.
bool ReadText(const reg::Key& key, std::string_view name, char* field, size_t size);
template <size_t N> bool ReadText(const reg::Key& key, std::string_view name, char (&field)[N]) {
    return ReadText(key, name, field, N);
}

// A number kept as decimal text ("%d"): a whole 32-bit number with an optional minus sign.
std::optional<int32_t> ParseDecimal(std::string_view text);
std::optional<int32_t> ReadDecimalText(const reg::Key& key, std::string_view name);
reg::Result WriteDecimalText(reg::Key& key, std::string_view name, int32_t value);

// The leading decimal number of a text, as the C library's atoi reads it (0 when none):
// for lists and key names, where a stray character must not void the whole value.
int32_t LeadingNumber(std::string_view text);

} // namespace pm
