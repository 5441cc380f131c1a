/*
 * Keeps the table of button codes and lamp ids and switches the lamps through the scanner driver.
 * ReadButtonTable fills the shared table from the registry, and the lamp functions look their ids
 * up in it, so until it has run they find only zeros and light nothing. Lamp changes end in the
 * local lamp(), which does nothing while no driver with a lamp operation is loaded.
 */
#include "shell/buttons.h"

#include <cstdlib>

#include "settings/job_info.h"
#include "settings/program_settings.h"
#include "settings/settings_root.h"
#include "shell/libraries.h"

namespace pm::shell {

namespace {

// In the order of the Button enum: the name at position i fills table entry i, so the two lists
// must change together.
constexpr const char* kButtonNames[kButtonCount] = {
    "Color Mode Btn", "Gray Mode Btn", "BW Mode Btn", "Color Scan Btn", "Gray Scan Btn",
    "BW Scan Btn", "Preview Btn", "Start Scan Btn", "Book Scan Manager Btn", "Wayleaf Btn",
    "Book Func Btn", "Paper Func Btn", "Delete Btn"};

bool lampsShowStatus = true;

void lamp(uint8_t id, uint32_t state) {
    const ScannerApi* api = TheLibraries().scannerApi;
    // Id 0 means no lamp, so a request to light it is dropped here as well.
    if (api && api->lamp && (id != 0 || state == 0)) api->lamp(id, state);
}

} // namespace

void SwitchLamp(uint8_t id, bool on) {
    if (id != 0)
        lamp(id, on ? 1 : 0);
}

void AllLampsOff() {
    lamp(255, 0);
}

uint8_t LampOf(Button button) {
    return TheButtonTable()[static_cast<int>(button)].lamp;
}

bool LampsShowStatus() {
    return lampsShowStatus;
}

void ShowPaperLampOff() {
    if (uint8_t paper = LampOf(Button::PaperFunction)) {
        lamp(paper, 0);
        SwitchLamp(LampOf(Button::BookFunction), true);
    }
}

std::array<ButtonEntry, kButtonCount>& TheButtonTable() {
    static std::array<ButtonEntry, kButtonCount> table{};
    return table;
}

void ReadButtonTable() {
    auto& table = TheButtonTable();
    // Cleared before the early returns, so entries from an earlier read do not survive a failed
    // one.
    table = {};
    auto& root = TheSettingsRoot();
    if (!root) return;
    lampsShowStatus = true;
    uint32_t showStatus = 1;
    if (root.productKey().readDword("Lamps Show Status", showStatus) == reg::Ok)
        lampsShowStatus = showStatus != 0;
    reg::Key key = root.productKey().openSubKey("ID", reg::Access::Read);
    if (!key) return;
    for (int i = 0; i < kButtonCount; ++i) {
        char text[80] = {};
        if (key.readString(kButtonNames[i], text, sizeof text) != reg::Ok) continue;
        char* end = nullptr;
        long code = std::strtol(text, &end, 10);
        // "12,5" gives code 12 and lamp 5. The comma must follow the digits directly; "12" alone
        // gives lamp 0.
        long lampId = (end && *end == ',') ? std::strtol(end + 1, nullptr, 10) : 0;
        // Only the low byte is kept, so 300 would be stored as 44.
        table[i] = {static_cast<uint8_t>(code & 0xFF), static_cast<uint8_t>(lampId & 0xFF)};
    }
}

void ShowBookFunctionLamp() {
    if (uint8_t book = LampOf(Button::BookFunction)) {
        AllLampsOff();
        lamp(book, 1);
    }
}

void SetLamps() {
    if (!TheLibraries().scannerReady) return;
    AllLampsOff();
    if (uint8_t book = LampOf(Button::BookFunction))
        lamp(book, 1);
    if (TheProgramSettings().modeIsRadio) {
        Button modeButton = Button::ColorMode;
        switch (static_cast<ColorMode>(TheJobInfo().currentJob.mode)) {
        case ColorMode::Gray: modeButton = Button::GrayMode; break;
        case ColorMode::BW: modeButton = Button::BwMode; break;
        // A mode other than Gray or BW lights the colour lamp.
        default: break;
        }
        if (uint8_t id = LampOf(modeButton))
            lamp(id, 1);
    }
}

} // namespace pm::shell
