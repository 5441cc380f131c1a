// The virtual scanner's control language: text lines that a person or a test writes to make
// the scanner's buttons, connection and faults happen, and the state file in which the
// driver answers with what its lamps show.
//
// Every line is parsed on its own and anything that is not a well-formed command is dropped,
// so a torn or hostile message can never reach the driver as a half-understood request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pm::scanner {

// Driver operations a fault can be planted on.
enum class FaultOp : uint8_t { Init, Info, Frame, Start, Read, End, Poll, Status, Lamp };
inline constexpr int kFaultOpCount = 9;

std::string_view faultOpName(FaultOp op);
std::optional<FaultOp> faultOpFromName(std::string_view name);

struct PlantedFault {
    FaultOp op = FaultOp::Status;
    int32_t code = 0;   // what the operation returns instead of doing its work
    uint32_t times = 1; // how many calls fail in a row
    uint32_t after = 0; // calls that succeed before the first failure
};

struct ControlCommand {
    enum class Kind : uint8_t { Press, Offline, Online, Fail, Clear };
    Kind kind = Kind::Clear;
    uint8_t button = 0; // Press: 1 to 255
    PlantedFault fault; // Fail
};

// Limits that keep a garbage message from growing the driver's state.
inline constexpr size_t kMaxLineLength = 200;
inline constexpr uint32_t kMaxFaultTimes = 1000;
inline constexpr uint32_t kMaxFaultAfter = 1000000;

// One line: "press 7", "offline", "online", "fail read -90 [times [after]]", "clear".
// Keywords are case-insensitive; blank lines and lines starting with '#' are not commands.
std::optional<ControlCommand> parseControlLine(std::string_view line);

struct ParsedControlText {
    std::vector<ControlCommand> commands;
    uint32_t rejected = 0; // non-blank, non-comment lines that were not commands
};
ParsedControlText parseControlText(std::string_view text);

std::string formatControlCommand(const ControlCommand& command);

// What the driver publishes about the device.
struct DeviceState {
    bool online = true;
    std::vector<uint8_t> lampsOn; // ascending lamp ids
    uint32_t buttonsPending = 0;
    uint32_t rejectedMessages = 0;
};

std::string formatDeviceState(const DeviceState& state);
// Unknown lines are skipped; a missing field keeps its default.
DeviceState parseDeviceState(std::string_view text);

} // namespace pm::scanner
