/*
 * Turns control lines and device state into structs and back into text. parseControlText cuts a
 * message into lines and hands each candidate to parseControlLine, which accepts a command whole
 * or not at all. Both parsers rest on tokens for splitting and number for range-checked values.
 * State is read more leniently: parseDeviceState skips what it cannot use and keeps the rest. The
 * code holds no state between calls.
 */
#include "components/scanner/common/control_protocol.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace pm::scanner {
namespace {

// Indexed by the value of FaultOp, so the order must match the enum; a new operation needs its
// name at the same position.
constexpr std::array<std::string_view, kFaultOpCount> kOpNames = {
    "init", "info", "frame", "start", "read", "end", "poll", "status", "lamp"};

// Folds only A to Z, so the result does not depend on the locale.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

bool isBlank(char c) {
    // Carriage return counts as blank, so lines ending in CR LF parse like the others.
    return c == ' ' || c == '\t' || c == '\r';
}

// Splits on blanks; stops after `limit` tokens so that a long line costs no more than that.
std::vector<std::string_view> tokens(std::string_view line, size_t limit) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size() && out.size() < limit) {
        while (i < line.size() && isBlank(line[i]))
            ++i;
        size_t start = i;
        while (i < line.size() && !isBlank(line[i]))
            ++i;
        if (i > start)
            out.push_back(line.substr(start, i - start));
    }
    return out;
}

// The whole token has to be a number within low and high: "12x" fails because parsing stops early,
// and a value too large for T fails with an error instead of wrapping.
template <typename T> std::optional<T> number(std::string_view token, T low, T high) {
    T value{};
    const char* first = token.data();
    // from_chars does not accept a leading plus sign, so it is stepped over here.
    if (!token.empty() && token.front() == '+')
        ++first;
    auto [end, error] = std::from_chars(first, token.data() + token.size(), value);
    if (error != std::errc() || end != token.data() + token.size() || value < low || value > high)
        return std::nullopt;
    return value;
}

} // namespace

std::string_view faultOpName(FaultOp op) {
    // The index is not checked; op must be one of the enumerators.
    return kOpNames[static_cast<size_t>(op)];
}

std::optional<FaultOp> faultOpFromName(std::string_view name) {
    for (size_t i = 0; i < kOpNames.size(); ++i)
        if (equalsIgnoringCase(name, kOpNames[i]))
            return static_cast<FaultOp>(i);
    return std::nullopt;
}

std::optional<ControlCommand> parseControlLine(std::string_view line) {
    if (line.size() > kMaxLineLength || line.find('\0') != std::string_view::npos)
        return std::nullopt;
    // Eight is more than the five words of the longest command, so surplus words still show up in
    // the count and fail the size tests below.
    auto t = tokens(line, 8);
    if (t.empty())
        return std::nullopt;
    ControlCommand command;
    const std::string_view verb = t[0];
    if (equalsIgnoringCase(verb, "press") && t.size() == 2) {
        // The range is checked before the cast to uint8_t, where 256 would become 0.
        auto code = number<int>(t[1], 1, 255);
        if (!code)
            return std::nullopt;
        command.kind = ControlCommand::Kind::Press;
        command.button = static_cast<uint8_t>(*code);
        return command;
    }
    if (t.size() == 1 && equalsIgnoringCase(verb, "offline")) {
        command.kind = ControlCommand::Kind::Offline;
        return command;
    }
    if (t.size() == 1 && equalsIgnoringCase(verb, "online")) {
        command.kind = ControlCommand::Kind::Online;
        return command;
    }
    if (t.size() == 1 && equalsIgnoringCase(verb, "clear")) {
        command.kind = ControlCommand::Kind::Clear;
        return command;
    }
    // The last two words are optional: "fail read -90" keeps times 1 and after 0, while "fail read
    // -90 3 10" sets times to 3 and after to 10. A bad optional value rejects the whole line
    // rather than falling back to the default.
    if (equalsIgnoringCase(verb, "fail") && t.size() >= 3 && t.size() <= 5) {
        auto op = faultOpFromName(t[1]);
        auto code = number<int32_t>(t[2], INT32_MIN, INT32_MAX);
        if (!op || !code || *code == 0)
            return std::nullopt;
        command.kind = ControlCommand::Kind::Fail;
        command.fault.op = *op;
        command.fault.code = *code;
        if (t.size() >= 4) {
            auto times = number<uint32_t>(t[3], 1, kMaxFaultTimes);
            if (!times)
                return std::nullopt;
            command.fault.times = *times;
        }
        if (t.size() == 5) {
            auto after = number<uint32_t>(t[4], 0, kMaxFaultAfter);
            if (!after)
                return std::nullopt;
            command.fault.after = *after;
        }
        return command;
    }
    // Known keywords with the wrong number of words end here too, such as "offline now".
    return std::nullopt;
}

ParsedControlText parseControlText(std::string_view text) {
    ParsedControlText parsed;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Without a final newline the rest of the text is the last line, and clearing text ends
        // the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        size_t first = 0;
        while (first < line.size() && isBlank(line[first]))
            ++first;
        // Tested before parsing so that blank lines and comments, even overlong ones, do not count
        // as rejected. A '#' after a command is no comment: "press 7 # x" has four words and is
        // rejected.
        if (first == line.size() || line[first] == '#')
            continue;
        if (auto command = parseControlLine(line))
            parsed.commands.push_back(*command);
        else
            ++parsed.rejected;
    }
    return parsed;
}

// Gives one line without a newline, which appendControlLine adds. A fault is written with times
// and after even at their defaults, as in "fail read -90 1 0".
std::string formatControlCommand(const ControlCommand& command) {
    switch (command.kind) {
    case ControlCommand::Kind::Press:
        return "press " + std::to_string(command.button);
    case ControlCommand::Kind::Offline:
        return "offline";
    case ControlCommand::Kind::Online:
        return "online";
    case ControlCommand::Kind::Clear:
        return "clear";
    case ControlCommand::Kind::Fail:
        return "fail " + std::string(faultOpName(command.fault.op)) + " " +
               std::to_string(command.fault.code) + " " + std::to_string(command.fault.times) +
               " " + std::to_string(command.fault.after);
    }
    return {};
}

std::string formatDeviceState(const DeviceState& state) {
    std::string text = "# virtual scanner state, rewritten by the driver on every change\n";
    text += "online " + std::string(state.online ? "1" : "0") + "\n";
    // With no lamps lit the line is the bare keyword, which parses back as an empty list.
    text += "lamps";
    for (uint8_t lamp : state.lampsOn)
        text += " " + std::to_string(lamp);
    text += "\nbuttons-pending " + std::to_string(state.buttonsPending) + "\n";
    text += "rejected-messages " + std::to_string(state.rejectedMessages) + "\n";
    return text;
}

DeviceState parseDeviceState(std::string_view text) {
    DeviceState state;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // A line listing lamps 1 to 254 once each takes 913 characters and 255 words, so it fits
        // both this limit and the one for tokens.
        if (line.size() > 4 * 256)
            continue;
        auto t = tokens(line, 256);
        if (t.empty())
            continue;
        if (t[0] == "online" && t.size() == 2) {
            if (auto v = number<int>(t[1], 0, 1))
                state.online = *v == 1;
        } else if (t[0] == "lamps") {
            // Each lamps line replaces the list from an earlier one. Unusable ids are skipped
            // singly: "lamps 7 3 7 300" gives 3 and 7.
            std::vector<uint8_t> lamps;
            for (size_t i = 1; i < t.size(); ++i)
                if (auto v = number<int>(t[i], 1, 254))
                    lamps.push_back(static_cast<uint8_t>(*v));
            // unique removes only neighbouring repeats, so the sort must come first; it also gives
            // the ascending order that lampsOn promises.
            std::sort(lamps.begin(), lamps.end());
            lamps.erase(std::unique(lamps.begin(), lamps.end()), lamps.end());
            state.lampsOn = std::move(lamps);
        } else if (t[0] == "buttons-pending" && t.size() == 2) {
            // A value that does not parse leaves the field as it was.
            if (auto v = number<uint32_t>(t[1], 0, UINT32_MAX))
                state.buttonsPending = *v;
        } else if (t[0] == "rejected-messages" && t.size() == 2) {
            if (auto v = number<uint32_t>(t[1], 0, UINT32_MAX))
                state.rejectedMessages = *v;
        }
    }
    return state;
}

} // namespace pm::scanner
