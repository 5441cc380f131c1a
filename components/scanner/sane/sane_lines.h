// Turns the lines a SANE backend sends (grey or interleaved RGB, 1, 8 or 16 bits, its own
// width) into the lines the program stores (B, G, R or grey bytes or white-is-1 bits, the
// width promised by the frame-size operation).
#pragma once

#include "components/scanner/common/scan_lines.h"

#include <cstdint>
#include <vector>

namespace pm::scanner {

struct SourceFormat {
    bool rgb = false;
    int depth = 8; // 1, 8 or 16; 16-bit samples in the machine's byte order
    uint32_t pixels = 0;
    uint32_t bytesPerLine = 0;
};

struct TargetFormat {
    ColourMode mode = ColourMode::Colour;
    uint32_t pixels = 0;
    uint32_t bytesPerLine = 0;
    uint32_t toneDepth = 8;     // the tone table has 2^toneDepth entries per channel
    std::vector<uint16_t> tone; // empty: none
    uint32_t sensorKind = 0;    // grey from RGB: 0 luminance, 1 red, 2 green, 3 blue
    uint8_t threshold = 128;
};

class LineConverter {
  public:
    LineConverter(const SourceFormat& source, TargetFormat target);
    // One source line into one stored line; pixels the source lacks are white.
    void convert(const uint8_t* source, uint8_t* out);
    void white(uint8_t* out);

  private:
    uint32_t level(const uint8_t* source, uint32_t sample) const;
    uint8_t toned(uint32_t level, uint32_t channel) const;
    void store(uint8_t* out);

    SourceFormat source_;
    TargetFormat target_;
    uint32_t maxLevel_;
    std::vector<uint8_t> samples_; // the line as 8-bit values: 3 per pixel or 1
};

} // namespace pm::scanner
