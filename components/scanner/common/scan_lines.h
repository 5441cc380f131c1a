// The byte layout of the lines a driver hands the program, and the scanner progress
// callback's protocol: shared by every driver so that they cannot disagree.
#pragma once

#include "pagemint/abi/scanner.h"

#include <cstddef>
#include <cstdint>

namespace pm::scanner {

enum class ColourMode : uint32_t { BlackWhite = 0, Grey = 1, Colour = 2 };

// Bits per pixel (per channel for colour) that the parameter record must carry for a mode.
inline uint16_t bitsForMode(ColourMode mode) {
    return mode == ColourMode::BlackWhite ? 1 : 8;
}

// One stored line: B, G, R bytes for colour, one byte for grey, one bit for black and white;
// rounded up to a multiple of 4 bytes like the rows of the image it lands in.
uint64_t storedBytesPerLine(ColourMode mode, uint64_t pixels);

// Line `k` (0 = the first one scanned) of a read call that delivers `count` lines: the lines
// of one call lie bottom-up, the first at the highest address.
inline uint8_t* lineSlot(uint8_t* destination, uint32_t count, uint32_t k, uint32_t bytesPerLine) {
    return destination + static_cast<size_t>(count - 1 - k) * bytesPerLine;
}

// Packs grey levels into bits, bit 7 leftmost, 1 for white (level >= threshold). The bits
// after the last pixel and the padding bytes are 0. `out` holds `bytesPerLine` bytes.
void packBlackWhite(const uint8_t* grey, uint32_t pixels, uint8_t threshold, uint8_t* out,
                    uint32_t bytesPerLine);

// The program's scanner progress callback as the program expects it to be called: event 0
// while the lamp warms up, event 1 with the lines still to come (the total at the start, 0
// after the last line), event 2 once when the scan ends. A 9 stops the scan; an answer to the
// final 0 has nothing left to stop.
class ScanProgress {
  public:
    explicit ScanProgress(PmScannerProgressFn callback = nullptr) : callback_(callback) {}
    bool warmUp() { return call(0, 0); }
    bool linesLeft(uint32_t remaining) {
        return call(1, static_cast<int32_t>(remaining)) || remaining == 0;
    }
    void finished() {
        if (!finished_)
            call(2, 0);
        finished_ = true;
    }

  private:
    bool call(int32_t event, int32_t value) {
        return !callback_ || callback_(event, value) != PM_SCAN_CANCELLED;
    }
    PmScannerProgressFn callback_;
    bool finished_ = false;
};

} // namespace pm::scanner
