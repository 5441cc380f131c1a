// Resampling the glass for one scan.
//
// A scan at R dpi of a glass held at G dpi maps output pixel i to the strip of the glass
// [x0 + i*s, x0 + (i+1)*s), s = G / R, measured in glass pixels from the glass's left edge.
// Shrinking (s > 1) averages the glass over that strip, each glass pixel weighted by how much
// of it lies inside: what a sensor element of that size collects, and free of the aliasing
// that point sampling brings to halftone screens. Enlarging (s < 1) interpolates linearly
// between the two glass pixels whose centres surround the strip's centre.
//
// With s = 1 and the area on whole glass pixels every output pixel is one glass pixel: the
// scan hands out the glass's own rows (`exact()`), and the caller only reorders the channels.
//
// Otherwise the two directions are separable, in fixed point: weights are 14-bit integers
// summing to exactly 1, the values between and after the passes are levels times 256 (16
// bits), so a level keeps 8 bits of fraction and the sensor's finer levels still see the
// difference between neighbouring averages. Each glass row a line needs is filtered across
// once (taps computed once per column) and kept in a small window of rows; a line combines the
// rows of its taps down. Lines are made on demand, block by block as the program reads them,
// so a scan costs the glass rows it touches plus its output pixels, never a resampled copy of
// the whole glass.
//
// Grey scans turn each glass row into one grey value per pixel (still times 256) before the
// passes, so the resampling runs over one channel instead of three.
#pragma once

#include "components/scanner/virtual/glass.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace pm::scanner {

inline constexpr int32_t kWeightBits = 14;

// For each output pixel along one axis: the glass pixels it draws on and their weights,
// which sum to 1 << kWeightBits.
struct AxisTaps {
    std::vector<uint32_t> first;  // first glass pixel
    std::vector<uint32_t> offset; // index of its first weight
    std::vector<uint32_t> count;
    std::vector<int32_t> weights;
    uint32_t widest = 0;
};

// `start` is the area's edge in glass pixels, `step` glass pixels per output pixel.
AxisTaps makeAxisTaps(double start, double step, uint32_t outputCount, uint32_t glassSize);

// How a grey scan weighs the glass's red, green and blue (in 1/65536, summing to 65536).
struct GreyWeights {
    uint32_t red = 19595, green = 38470, blue = 7471;
};

class GlassResampler {
  public:
    // Area's top-left corner in glass pixels and glass pixels per output pixel. `grey`: lines
    // carry one value per pixel made with `weights`, else red, green and blue.
    GlassResampler(std::shared_ptr<const Glass> glass, double left, double top, double stepX,
                   double stepY, uint32_t width, uint32_t lines, bool grey, GreyWeights weights);

    // True when line y is glass row top + y from column left on: see glassLine().
    bool exact() const { return exact_; }
    // The glass's R, G, B bytes of line `y` (exact scans only).
    const uint8_t* glassLine(uint32_t y) const;

    // Line `y` as levels times 256 (0 .. 65280), `width` values per channel, R G B
    // interleaved or grey. Fastest in increasing order.
    void line(uint32_t y, uint16_t* values);

  private:
    const uint16_t* filteredRow(uint32_t glassY);

    std::shared_ptr<const Glass> glass_;
    uint32_t width_;
    uint32_t channels_;
    GreyWeights greyWeights_;
    bool exact_ = false;
    uint32_t left_ = 0, top_ = 0; // exact scans
    AxisTaps across_;
    AxisTaps down_;
    uint32_t glassFirst_ = 0, glassEnd_ = 0;    // glass columns the taps across read
    std::vector<uint16_t> greyRow_;             // grey scans: the glass row as grey
    std::vector<std::vector<uint16_t>> window_; // filtered glass rows, slot = row % size
    std::vector<int64_t> windowRow_;
    std::vector<uint32_t> sums_;
};

} // namespace pm::scanner
