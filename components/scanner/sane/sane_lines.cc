/*
 * Converts scan lines through a buffer of 8-bit samples at the target's width. convert brings each
 * source sample to the tone table's range, applies the table and reduces the result to 8 bits;
 * white just fills the buffer. Both end in store, which writes the finished line. The buffer is
 * reused, so a converter handles one line at a time.
 */
#include "components/scanner/sane/sane_lines.h"

#include <algorithm>
#include <cstring>

namespace pm::scanner {

// The sizes come from target_ because target has been moved from; this relies on target_ being
// declared before maxLevel_ and samples_.
LineConverter::LineConverter(const SourceFormat& source, TargetFormat target)
    : source_(source), target_(std::move(target)), maxLevel_((1u << target_.toneDepth) - 1),
      samples_(size_t(target_.pixels) * (target_.mode == ColourMode::Colour ? 3 : 1), 255) {}

// A sample as a level of the tone table's range.
uint32_t LineConverter::level(const uint8_t* source, uint32_t sample) const {
    switch (source_.depth) {
    case 1: // SANE's 1 is black
        return (source[sample >> 3] & (0x80 >> (sample & 7))) ? 0 : maxLevel_;
    case 16: {
        uint16_t v;
        std::memcpy(&v, source + size_t(sample) * 2, 2);
        return v >> (16 - target_.toneDepth);
    }
    default:
        // Scales 0..255 to the full range with rounding: at tone depth 16, 128 becomes 32896; at
        // depth 8 it stays 128.
        return (source[sample] * maxLevel_ + 127) / 255;
    }
}

uint8_t LineConverter::toned(uint32_t l, uint32_t channel) const {
    // The table holds whole channels in the order red, green, blue: at depth 8, blue level 10 is
    // entry 2 * 256 + 10 = 522.
    if (!target_.tone.empty())
        l = std::min<uint32_t>(target_.tone[size_t(channel) * (maxLevel_ + 1) + l], maxLevel_);
    return uint8_t(l >> (target_.toneDepth - 8));
}

void LineConverter::convert(const uint8_t* source, uint8_t* out) {
    const uint32_t n = std::min(source_.pixels, target_.pixels);
    const bool colour = target_.mode == ColourMode::Colour;
    for (uint32_t x = 0; x < n; ++x) {
        uint32_t r, g, b;
        if (source_.rgb) {
            r = level(source, x * 3);
            g = level(source, x * 3 + 1);
            b = level(source, x * 3 + 2);
        } else {
            r = g = b = level(source, x);
        }
        if (colour) {
            samples_[x * 3] = toned(b, 2);
            samples_[x * 3 + 1] = toned(g, 1);
            samples_[x * 3 + 2] = toned(r, 0);
            continue;
        }
        // The weights add up to 1000, so a grey source, where r = g = b, keeps its level exactly.
        uint32_t grey = target_.sensorKind == 1   ? r
                        : target_.sensorKind == 2 ? g
                        : target_.sensorKind == 3 ? b
                                                  : (299 * r + 587 * g + 114 * b + 500) / 1000;
        samples_[x] = toned(grey, 0);
    }
    std::fill(samples_.begin() + size_t(n) * (colour ? 3 : 1), samples_.end(), 255);
    store(out);
}

void LineConverter::white(uint8_t* out) {
    std::fill(samples_.begin(), samples_.end(), 255);
    store(out);
}

void LineConverter::store(uint8_t* out) {
    if (target_.mode == ColourMode::BlackWhite) {
        packBlackWhite(samples_.data(), target_.pixels, target_.threshold, out,
                       target_.bytesPerLine);
        return;
    }
    std::memcpy(out, samples_.data(), samples_.size());
    std::memset(out + samples_.size(), 0, target_.bytesPerLine - samples_.size());
}

} // namespace pm::scanner
