// The scanner's front-panel buttons and their lamps, as the installation describes them under
// the product key's "ID" key: one "code,lamp" text per button.
#pragma once

#include <array>
#include <cstdint>

namespace pm::shell {

enum class Button {
    ColorMode, GrayMode, BwMode, ColorScan, GrayScan, BwScan, Preview, StartScan,
    BookScanManager, Wayleaf, BookFunction, PaperFunction, Delete,
};
inline constexpr int kButtonCount = 13;

struct ButtonEntry {
    uint8_t code = 0; // 0: not defined
    uint8_t lamp = 0; // 0: no lamp
};

std::array<ButtonEntry, kButtonCount>& TheButtonTable();

// Reads the table; a missing value gives 0 and 0, a missing key leaves it all zeros.
void ReadButtonTable();
// Every lamp off, then the book-function lamp on (if defined). Start-up, with a ready scanner.
void ShowBookFunctionLamp();
// Every lamp off, the book-function lamp on, and with "Mode Is Radio" the lamp of the
// current colour mode. Only while the scanner is ready.
void SetLamps();

} // namespace pm::shell
