/*
 * Splits a comma-separated text into optional numbers, keeping an empty place for a field without
 * digits so that later positions don't shift.
 */
#include "imaging/params/number_list.h"

#include "settings/registry_values.h"

namespace pm {

std::vector<std::optional<int32_t>> SplitNumberList(std::string_view text) {
    std::vector<std::optional<int32_t>> numbers;
    if (text.empty())
        return numbers;
    for (;;) {
        const size_t comma = text.find(',');
        std::string_view field = text.substr(0, comma);
        while (!field.empty() && (field.front() == ' ' || field.front() == '\t'))
            field.remove_prefix(1);
        // The sign is skipped for this test only; LeadingNumber still receives it.
        const std::string_view digits = field.substr(field.starts_with('-') ? 1 : 0);
        if (!digits.empty() && digits.front() >= '0' && digits.front() <= '9')
            numbers.push_back(LeadingNumber(field));
        else
            numbers.push_back(std::nullopt);
        if (comma == std::string_view::npos)
            break;
        // After a trailing comma the empty rest makes one more entry.
        text.remove_prefix(comma + 1);
    }
    return numbers;
}

} // namespace pm
