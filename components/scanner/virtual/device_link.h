// The virtual scanner's side of the control folder: the buttons pressed, the connection, the
// faults planted from outside, and the lamps it publishes.
#pragma once

#include "components/scanner/common/control_protocol.h"

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace pm::scanner {

class DeviceLink {
  public:
    // Presses beyond this many unread ones are dropped, as a scanner's buffer would.
    static constexpr size_t kMaxPendingButtons = 64;

    // Talks through `folder` from now on. A new folder starts from the state last published
    // there (an unplugged scanner stays unplugged when the program restarts), with no
    // buttons or faults pending.
    void attach(const std::string& folder);
    const std::string& folder() const { return folder_; }

    // Applies the control lines queued since the last call.
    void sync();

    // The code the next call of `op` returns instead of working, if a fault is planted.
    std::optional<int32_t> takeFault(FaultOp op);

    bool online() const { return state_.online; }
    std::optional<uint8_t> popButton();
    std::vector<uint8_t> takeButtons();

    // Lamp operation: 1 to 254 on (state 1) or off (state 0); 255 with state 0 all off.
    int32_t setLamp(uint32_t lamp, uint32_t on);

  private:
    void apply(const ControlCommand& command);
    void publish();

    std::string folder_;
    DeviceState state_;
    std::deque<uint8_t> buttons_;
    std::array<std::optional<PlantedFault>, kFaultOpCount> faults_;
    std::string published_;
};

} // namespace pm::scanner
