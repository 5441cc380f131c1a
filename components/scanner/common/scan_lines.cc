/*
 * Sizes stored lines and packs grey levels into bits.
 */
#include "components/scanner/common/scan_lines.h"

#include <cstring>

namespace pm::scanner {

uint64_t storedBytesPerLine(ColourMode mode, uint64_t pixels) {
    uint64_t bytes = mode == ColourMode::Colour ? pixels * 3
                     : mode == ColourMode::Grey ? pixels
                                                : (pixels + 7) / 8;
    // Rounds up to a multiple of 4: 10 colour pixels need 30 bytes and get 32; in black and white
    // they need 2 and get 4.
    return (bytes + 3) & ~uint64_t(3);
}

void packBlackWhite(const uint8_t* grey, uint32_t pixels, uint8_t threshold, uint8_t* out,
                    uint32_t bytesPerLine) {
    const uint32_t whole = pixels / 8;
    for (uint32_t i = 0; i < whole; ++i, grey += 8) {
        uint32_t bits = 0;
        for (int b = 0; b < 8; ++b)
            bits = bits << 1 | (grey[b] >= threshold);
        out[i] = uint8_t(bits);
    }
    // Clears the partly filled byte too, because the loop below only sets bits.
    std::memset(out + whole, 0, bytesPerLine - whole);
    for (uint32_t x = 0; x < pixels % 8; ++x)
        if (grey[x] >= threshold)
            out[whole] |= uint8_t(0x80u >> x);
}

} // namespace pm::scanner
