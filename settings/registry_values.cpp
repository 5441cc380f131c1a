/*
 * Turns raw registry values into checked numbers and texts. The readers accept a key that did not
 * open and treat it like a missing value, so callers need no test of their own. Decimal text is
 * read through ReadText and ParseDecimal, and WriteDecimalText produces the matching form.
 */
#include "settings/registry_values.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>

#include "platform/core/problem_log.h"

#include "settings/job_info.h"

namespace pm {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Returns a view into the caller's text, valid only as long as that text.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace

std::optional<uint32_t> ReadNumber(const reg::Key& key, std::string_view name) {
    uint32_t value = 0;
    if (!key || key.readDword(name, value) != reg::Ok)
        return std::nullopt;
    return value;
}

// Stored 9600 with a range of 25 to 4800 gives 4800, is written back and reported. Stored 0 takes
// the fallback first. A missing value gives the clamped fallback silently.
uint32_t ReadResolution(const reg::Key& key, std::string_view name, uint32_t fallback,
                        uint32_t lowest, uint32_t highest) {
    // `std::clamp` is undefined when the lower bound exceeds the upper one.
    highest = std::max(lowest, highest);
    const std::optional<uint32_t> stored = ReadNumber(key, name);
    // Read as signed, 0xFFFFFFFF is -1 and takes the fallback instead of the highest resolution.
    const int32_t signedValue = static_cast<int32_t>(stored.value_or(0));
    const uint32_t wanted = signedValue > 0 ? static_cast<uint32_t>(signedValue) : fallback;
    const uint32_t resolution = std::clamp(wanted, lowest, highest);
    if (!stored || resolution == *stored)
        return resolution;
    // The given key may be open for reading only, so the same path is opened again for writing.
    reg::Key writable = reg::Key::open(key.root(), key.path(), reg::Access::ReadWrite);
    const bool written = writable && writable.writeDword(name, resolution) == reg::Ok;
    writable.close(); // saved before it is said
    sys::reportProblem("\"" + std::string(name) + "\" of \"" + key.path() + "\" in " +
                       reg::hivePath(key.root()) + " was " + std::to_string(signedValue) +
                       ", outside " + std::to_string(lowest) + " to " + std::to_string(highest) +
                       " dpi; scanning at " + std::to_string(resolution) + " dpi" +
                       (written ? " and saved" : " (could not save it)"));
    return resolution;
}

// `size` includes the terminator: a 16-byte field takes at most 15 characters. Longer text is
// refused, not cut, and on false the field is unchanged.
bool ReadText(const reg::Key& key, std::string_view name, char* field, size_t size) {
    if (!key || size == 0)
        return false;
    std::optional<std::string> text = key.readString(name, static_cast<uint32_t>(size));
    if (!text || text->size() >= size)
        return false;
    CopyText(field, size, *text);
    return true;
}

std::optional<int32_t> ParseDecimal(std::string_view text) {
    text = Trim(text);
    // `from_chars` does not accept a leading plus.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    int32_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // The whole text must be a number in range: "12x" and "2147483648" both give no value.
    if (text.empty() || ec != std::errc{} || ptr != end)
        return std::nullopt;
    return value;
}

std::optional<int32_t> ReadDecimalText(const reg::Key& key, std::string_view name) {
    // Room for every 32-bit number, so "-100" and anything else "%d" wrote reads back whole.
    char buffer[16] = {};
    if (!ReadText(key, name, buffer))
        return std::nullopt;
    return ParseDecimal(buffer);
}

reg::Result WriteDecimalText(reg::Key& key, std::string_view name, int32_t value) {
    // The longest result, "-2147483648", needs 12 bytes with its terminator.
    char buffer[16];
    const int n = std::snprintf(buffer, sizeof buffer, "%d", value);
    return key.writeString(name, std::string_view(buffer, static_cast<size_t>(n)));
}

// Unlike ParseDecimal, stops at the first non-digit and never fails: "12abc" gives 12, "abc" gives
// 0.
int32_t LeadingNumber(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + (c - '0');
        // Capping at 2147483648 after each digit keeps the 64-bit product small however long the
        // text is, and still lets "-2147483648" come out exactly.
        if (value > INT32_MAX)
            value = INT64_C(1) + INT32_MAX; // saturate; the sign is applied below
    }
    value = negative ? -value : value;
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

} // namespace pm
