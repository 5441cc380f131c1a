#include "components/scanner/common/scan_lines.h"

#include <cstring>

namespace pm::scanner {

uint64_t storedBytesPerLine(ColourMode mode, uint64_t pixels) {
    uint64_t bytes = mode == ColourMode::Colour ? pixels * 3
                     : mode == ColourMode::Grey ? pixels
                                                : (pixels + 7) / 8;
    return (bytes + 3) & ~uint64_t(3);
}

void packBlackWhite(const uint8_t* grey, uint32_t pixels, uint8_t threshold, uint8_t* out,
                    uint32_t bytesPerLine) {
    std::memset(out, 0, bytesPerLine);
    for (uint32_t x = 0; x < pixels; ++x)
        if (grey[x] >= threshold)
            out[x >> 3] |= uint8_t(0x80u >> (x & 7));
}

} // namespace pm::scanner
