/*
 * Keeps a simulated device in step with a folder on disk. sync() takes queued control text from
 * the folder, parses it and applies the commands to the state, the button queue and the planted
 * faults; publish() writes the state back as text when it has changed. attach() has to name a
 * folder first, since sync() and publish() do nothing without one.
 */
#include "components/scanner/virtual/device_link.h"

#include "components/scanner/common/control_folder.h"
#include "pagemint/abi/scanner.h"

#include <algorithm>

namespace pm::scanner {

void DeviceLink::attach(const std::string& folder) {
    if (folder == folder_)
        return;
    folder_ = folder;
    state_ = DeviceState{};
    if (auto text = readSmallFile(folder_ + "/" + kStateFile, 64 * 1024)) {
        DeviceState saved = parseDeviceState(*text);
        // Only the connection and the lamps carry over; the other fields keep their defaults.
        state_.online = saved.online;
        state_.lampsOn = saved.lampsOn;
    }
    buttons_.clear();
    faults_ = {};
    // Forgets the text written to the previous folder; an identical state would otherwise not be
    // written to the new one.
    published_.clear();
    publish();
}

void DeviceLink::sync() {
    if (folder_.empty())
        return;
    auto text = takeControlText(folder_);
    if (!text)
        return;
    ParsedControlText parsed = parseControlText(*text);
    state_.rejectedMessages += parsed.rejected;
    for (const ControlCommand& command : parsed.commands)
        apply(command);
    publish();
}

void DeviceLink::apply(const ControlCommand& command) {
    switch (command.kind) {
    case ControlCommand::Kind::Press:
        if (buttons_.size() < kMaxPendingButtons)
            buttons_.push_back(command.button);
        break;
    case ControlCommand::Kind::Offline:
        state_.online = false;
        break;
    case ControlCommand::Kind::Online:
        state_.online = true;
        break;
    case ControlCommand::Kind::Fail:
        // A new fault replaces one still planted for the same operation, remaining counts
        // included.
        faults_[static_cast<size_t>(command.fault.op)] = command.fault;
        break;
    case ControlCommand::Kind::Clear:
        buttons_.clear();
        faults_ = {};
        break;
    }
}

std::optional<int32_t> DeviceLink::takeFault(FaultOp op) {
    auto& fault = faults_[static_cast<size_t>(op)];
    if (!fault)
        return std::nullopt;
    // With after 2 and times 1, two calls pass, the third returns the code and empties the slot.
    if (fault->after > 0) {
        --fault->after;
        return std::nullopt;
    }
    int32_t code = fault->code;
    if (--fault->times == 0)
        fault.reset();
    return code;
}

std::optional<uint8_t> DeviceLink::popButton() {
    if (buttons_.empty())
        return std::nullopt;
    uint8_t code = buttons_.front();
    buttons_.pop_front();
    publish();
    return code;
}

std::vector<uint8_t> DeviceLink::takeButtons() {
    std::vector<uint8_t> codes(buttons_.begin(), buttons_.end());
    buttons_.clear();
    if (!codes.empty())
        publish();
    return codes;
}

int32_t DeviceLink::setLamp(uint32_t lamp, uint32_t on) {
    auto& lamps = state_.lampsOn;
    if (lamp == 255 && on == 0)
        lamps.clear();
    else if (lamp >= 1 && lamp <= 254 && on <= 1) {
        // lower_bound needs ascending order, and inserting at its result keeps that order with no
        // lamp added twice.
        auto at = std::lower_bound(lamps.begin(), lamps.end(), uint8_t(lamp));
        bool lit = at != lamps.end() && *at == lamp;
        if (on && !lit)
            lamps.insert(at, uint8_t(lamp));
        else if (!on && lit)
            lamps.erase(at);
    } else
        return PM_SCAN_BAD_ARGUMENT;
    publish();
    return 0;
}

void DeviceLink::publish() {
    if (folder_.empty())
        return;
    state_.buttonsPending = uint32_t(buttons_.size());
    std::string text = formatDeviceState(state_);
    // published_ changes only after a successful write, so a failed one is tried again at the next
    // publish().
    if (text != published_ && writeStateText(folder_, text))
        published_ = std::move(text);
}

} // namespace pm::scanner
