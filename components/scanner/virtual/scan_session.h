// One scan of the virtual scanner: the frame that the parameter record asks for, and the
// lines of that frame made from the glass as the program reads them.
#pragma once

#include "components/scanner/common/scan_lines.h"
#include "components/scanner/virtual/resampler.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace pm::scanner {

// What the scanner can do; the frame is checked against it.
struct ScannerLimits {
    double glassDpi = 300;
    double glassWidthInches = 0;
    double glassHeightInches = 0;
    uint32_t lowestDpi = 50;
    uint32_t highestDpi = 1200;
};

struct Frame {
    ColourMode mode = ColourMode::Colour;
    uint32_t xdpi = 0;
    uint32_t ydpi = 0;
    double left = 0; // inches, the area clipped to the glass
    double top = 0;
    uint32_t pixels = 0;
    uint32_t lines = 0;
    uint32_t bytesPerLine = 0;
};

// 0 and the frame, or PM_SCAN_BAD_ARGUMENT for a mode, depth, resolution or area the scanner
// cannot scan. An area reaching past the glass is cut at its edge; pixels and lines are the
// area's size times the resolution, rounded.
int32_t computeFrame(const PmScanParams& params, const ScannerLimits& limits, Frame& frame);

struct SensorSettings {
    uint32_t inputBitDepth = 16; // the tone table has 2^depth entries per channel
    uint32_t sensorKind = 0;     // grey from 0 luminance, 1 red, 2 green, 3 blue
    uint8_t threshold = 128;     // black and white: white from this grey level up
};

// Glass levels times 256 run from 0 to 255 * 256.
inline constexpr uint32_t kLevelsTimes256 = 255 * 256 + 1;

class ScanSession {
  public:
    // `tone` holds 2^depth entries per channel (three for colour, one otherwise) or is empty.
    ScanSession(const Frame& frame, std::shared_ptr<const Glass> glass, double glassDpi,
                const SensorSettings& sensor, const std::vector<uint16_t>& tone);

    const Frame& frame() const { return frame_; }
    uint32_t remaining() const { return frame_.lines - next_; }

    // The next `count` lines (at most remaining()), stored bottom-up.
    void readLines(uint8_t* destination, uint32_t count);

  private:
    void makeLine(uint8_t* out);
    void makeLevels(const std::vector<uint16_t>& tone);

    Frame frame_;
    SensorSettings sensor_;
    GlassResampler resampler_;
    uint32_t next_ = 0;
    // The byte delivered for a glass level times 256 (0 .. 65280), per channel (R, G, B for
    // colour; grey otherwise): sensor level, tone table and the cut to 8 bits in one lookup.
    std::vector<uint8_t> levels_[3];
    // The same for whole glass levels (exact colour scans), and whether it changes nothing.
    uint8_t bytes_[3][256];
    bool identity_ = false;
    // Grey whose levels table is the plain cut of 16 sensor bits to 8 (no tone table).
    bool plainGrey_ = false;
    std::vector<uint16_t> values_;
    std::vector<uint8_t> grey_;
};

} // namespace pm::scanner
