// Comma-separated number lists of the parameter texts ("120,100,100,100", "3,16,1,2,1,...").
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace pm {

// One entry per comma-separated field: the field's leading decimal number (optional minus
// sign, blanks around it allowed), or nothing when the field holds no digits. An empty text
// gives no entries.
std::vector<std::optional<int32_t>> SplitNumberList(std::string_view text);

} // namespace pm
