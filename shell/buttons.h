// The scanner's front-panel buttons and their lamps, as the installation describes them under
// the product key's "ID" key: one "code,lamp" text per button.
#pragma once

#include <array>
#include <cstdint>

namespace pm::shell {

enum class Button {
    ColorMode,
    GrayMode,
    BwMode,
    ColorScan,
    GrayScan,
    BwScan,
    Preview,
    StartScan,
    BookScanManager,
    Wayleaf,
    BookFunction,
    PaperFunction,
    Delete,
};
inline constexpr int kButtonCount = 13;

struct ButtonEntry {
    uint8_t code = 0; // 0: not defined
    uint8_t lamp = 0; // 0: no lamp
};

std::array<ButtonEntry, kButtonCount>& TheButtonTable();

// Reads the table; a missing value gives 0 and 0, a missing key leaves it all zeros. Also
// reads "Lamps Show Status" of the product key.
void ReadButtonTable();
// Every lamp off, then the book-function lamp on (if defined). Start-up, with a ready scanner.
void ShowBookFunctionLamp();
// Every lamp off, the book-function lamp on, and with "Mode Is Radio" the lamp of the
// current colour mode. Only while the scanner is ready.
void SetLamps();
// The scanner came back on line: the paper-function lamp off and the book-function lamp on,
// when the paper-function lamp is defined.
void ShowPaperLampOff();

// Switches one lamp; a lamp id of 0 is never switched.
void SwitchLamp(uint8_t lamp, bool on);
void AllLampsOff();
uint8_t LampOf(Button button);

// Lamps as status ("Lamps Show Status" under the product key, on unless 0): the lamp of the
// scan button that started a page blinks while the page is scanned, and stays lit only when
// the page was saved. Off, the lamps follow the button rules alone.
bool LampsShowStatus();

// Acts on a pressed button code (the first table entry with that code); 0 or an unknown code
// does nothing. User-interface thread, only while no scan runs (button_dispatch.cpp).
void DispatchButton(uint8_t code);
// The blink timer's tick (button_dispatch.cpp).
void BlinkScanLamp();

} // namespace pm::shell
