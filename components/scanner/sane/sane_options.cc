/*
 * Wraps a SANE handle so that options can be used by name and in plain numbers. The named
 * operations go through find, which searches the device's current options, and then read the
 * descriptor for type, size and constraint before any value is passed on. Option numbers are not
 * cached, because setting one option can activate or deactivate others. The handle is borrowed: it
 * must be open during each call, and closing it is left to the caller.
 */
#include "components/scanner/sane/sane_options.h"

#include <algorithm>
#include <cstring>

namespace pm::scanner {
namespace {

double toDouble(SANE_Value_Type type, SANE_Word word) {
    return type == SANE_TYPE_FIXED ? SANE_UNFIX(word) : double(word);
}

} // namespace

const SANE_Option_Descriptor* SaneOptions::descriptor(SANE_Int option) const {
    return sane_get_option_descriptor(handle_, option);
}

// Option 0 holds the number of options, itself included, so the search runs from 1 to count - 1.
// Inactive options count as missing. A hit also guarantees a non-null descriptor, which the
// callers below rely on.
std::optional<SANE_Int> SaneOptions::find(const char* name) const {
    SANE_Int count = 0;
    if (sane_control_option(handle_, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD)
        return std::nullopt;
    for (SANE_Int i = 1; i < count; ++i) {
        const SANE_Option_Descriptor* d = descriptor(i);
        if (d && d->name && std::strcmp(d->name, name) == 0 && SANE_OPTION_IS_ACTIVE(d->cap))
            return i;
    }
    return std::nullopt;
}

std::optional<OptionRange> SaneOptions::range(const char* name) const {
    auto option = find(name);
    if (!option)
        return std::nullopt;
    const SANE_Option_Descriptor* d = descriptor(*option);
    // Range limits are in the option's own type, so fixed-point words are converted here. Without
    // a range, the ends come from the word list: 75, 150, 300 gives 75 to 300.
    if (d->constraint_type == SANE_CONSTRAINT_RANGE && d->constraint.range)
        return OptionRange{toDouble(d->type, d->constraint.range->min),
                           toDouble(d->type, d->constraint.range->max)};
    auto list = numberList(name);
    if (list.empty())
        return std::nullopt;
    return OptionRange{*std::min_element(list.begin(), list.end()),
                       *std::max_element(list.begin(), list.end())};
}

std::vector<double> SaneOptions::numberList(const char* name) const {
    std::vector<double> values;
    auto option = find(name);
    if (!option)
        return values;
    const SANE_Option_Descriptor* d = descriptor(*option);
    // Element 0 of a SANE word list is the number of values that follow, hence the inclusive
    // bound.
    if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST && d->constraint.word_list)
        for (SANE_Int i = 1; i <= d->constraint.word_list[0]; ++i)
            values.push_back(toDouble(d->type, d->constraint.word_list[i]));
    return values;
}

std::vector<std::string> SaneOptions::stringList(const char* name) const {
    std::vector<std::string> values;
    auto option = find(name);
    if (!option)
        return values;
    const SANE_Option_Descriptor* d = descriptor(*option);
    if (d->constraint_type == SANE_CONSTRAINT_STRING_LIST && d->constraint.string_list)
        for (const SANE_String_Const* s = d->constraint.string_list; *s; ++s)
            values.emplace_back(*s);
    return values;
}

SANE_Status SaneOptions::setNumber(const char* name, double value) {
    auto option = find(name);
    if (!option)
        return SANE_STATUS_UNSUPPORTED;
    const SANE_Option_Descriptor* d = descriptor(*option);
    // The size test admits single-word options only; an array option, such as a gamma table, would
    // make the backend read past the one word passed below.
    if (!SANE_OPTION_IS_SETTABLE(d->cap) || d->size != sizeof(SANE_Word))
        return SANE_STATUS_UNSUPPORTED;
    // Clamping uses only the two ends: with a list of 75, 150, 300, a value of 1200 becomes 300,
    // but 200 goes to the backend unchanged.
    if (auto r = range(name))
        value = std::clamp(value, r->low, r->high);
    SANE_Word word;
    if (d->type == SANE_TYPE_FIXED)
        word = SANE_FIX(value);
    else if (d->type == SANE_TYPE_INT)
        word = SANE_Word(value + 0.5);
    else
        return SANE_STATUS_UNSUPPORTED;
    return sane_control_option(handle_, *option, SANE_ACTION_SET_VALUE, &word, nullptr);
}

SANE_Status SaneOptions::setString(const char* name, const std::string& value) {
    auto option = find(name);
    if (!option)
        return SANE_STATUS_UNSUPPORTED;
    const SANE_Option_Descriptor* d = descriptor(*option);
    // The size includes the terminating zero: an option of size 6 takes "Color" but not "Lineart".
    // The value is copied into a writable buffer of the full size because the backend may write
    // back the string it actually chose.
    if (d->type != SANE_TYPE_STRING || !SANE_OPTION_IS_SETTABLE(d->cap) || d->size <= 0 ||
        value.size() >= size_t(d->size))
        return SANE_STATUS_UNSUPPORTED;
    std::vector<char> buffer(size_t(d->size), 0);
    std::memcpy(buffer.data(), value.data(), value.size());
    return sane_control_option(handle_, *option, SANE_ACTION_SET_VALUE, buffer.data(), nullptr);
}

std::optional<SANE_Word> SaneOptions::readWord(SANE_Int option) const {
    const SANE_Option_Descriptor* d = descriptor(option);
    if (!d || d->size != sizeof(SANE_Word) ||
        (d->type != SANE_TYPE_BOOL && d->type != SANE_TYPE_INT))
        return std::nullopt;
    SANE_Word word = 0;
    if (sane_control_option(handle_, option, SANE_ACTION_GET_VALUE, &word, nullptr) !=
        SANE_STATUS_GOOD)
        return std::nullopt;
    return word;
}

std::vector<SANE_Int> SaneOptions::sensors() const {
    std::vector<SANE_Int> found;
    SANE_Int count = 0;
    if (sane_control_option(handle_, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD)
        return found;
    for (SANE_Int i = 1; i < count; ++i) {
        const SANE_Option_Descriptor* d = descriptor(i);
        // Keeps options that the user sets on the device and software can read but not set. The
        // name and type tests matter to the driver, which looks up button codes by name and reads
        // values with readWord. Results are in option order, and a sensor without a configured
        // code is numbered by its place in this list.
        if (d && d->name && (d->cap & SANE_CAP_HARD_SELECT) && (d->cap & SANE_CAP_SOFT_DETECT) &&
            !(d->cap & SANE_CAP_SOFT_SELECT) && d->size == sizeof(SANE_Word) &&
            (d->type == SANE_TYPE_BOOL || d->type == SANE_TYPE_INT))
            found.push_back(i);
    }
    return found;
}

} // namespace pm::scanner
