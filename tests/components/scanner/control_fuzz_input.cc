/*
 * Treats one block of bytes as text for the control, device state and INI parsers in turn, and
 * aborts the process when an accepted value is out of range or does not survive formatting and
 * parsing again; the INI lookup only has to return.
 */
#include "control_fuzz_input.h"

#include "components/scanner/common/control_protocol.h"
#include "components/scanner/common/driver_settings.h"

#include <cstdlib>
#include <string>

namespace pm::scanner::test {

void fuzzControlInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ParsedControlText parsed = parseControlText(text);
    for (const ControlCommand& c : parsed.commands) {
        // Whatever was accepted is in range and survives a round trip.
        if (c.kind == ControlCommand::Kind::Press && c.button == 0)
            std::abort();
        if (c.kind == ControlCommand::Kind::Fail &&
            (c.fault.code == 0 || c.fault.times == 0 || c.fault.times > kMaxFaultTimes ||
             c.fault.after > kMaxFaultAfter))
            std::abort();
        // The two formatted texts are compared, not the input, because "press +12" is written back
        // as "press 12".
        auto again = parseControlLine(formatControlCommand(c));
        if (!again || formatControlCommand(*again) != formatControlCommand(c))
            std::abort();
    }
    DeviceState state = parseDeviceState(text);
    for (uint8_t lamp : state.lampsOn)
        if (lamp == 0 || lamp == 255)
            std::abort();
    if (parseDeviceState(formatDeviceState(state)).lampsOn != state.lampsOn)
        std::abort();
    (void)findIniValue(text, "VirtualScanner", "Glass");
}

} // namespace pm::scanner::test
