// Resampling the glass for one scan.
//
// A scan at R dpi of a glass held at G dpi maps output pixel i to the strip of the glass
// [x0 + i*s, x0 + (i+1)*s), s = G / R, measured in glass pixels from the glass's left edge.
// Shrinking (s > 1) averages the glass over that strip, each glass pixel weighted by how much
// of it lies inside: what a sensor element of that size collects, and free of the aliasing
// that point sampling brings to halftone screens. Enlarging (s < 1) interpolates linearly
// between the two glass pixels whose centres surround the strip's centre. With s = 1 and the
// area on whole pixels both come down to a copy.
//
// The two directions are separable. Each glass row a line needs is filtered across once
// (taps computed once per column) and kept in a small window of rows; a line combines the
// rows of its taps down (taps computed once per line). Lines are made on demand, block by
// block as the program reads them, so a scan costs the glass rows it touches plus its output
// pixels, never a resampled copy of the whole glass.
#pragma once

#include "components/scanner/virtual/glass.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace pm::scanner {

// For each output pixel along one axis: the glass pixels it draws on and their weights,
// which sum to 1.
struct AxisTaps {
    std::vector<uint32_t> first;  // first glass pixel
    std::vector<uint32_t> offset; // index of its first weight
    std::vector<uint32_t> count;
    std::vector<float> weights;
    uint32_t widest = 0;
};

// `start` is the area's edge in glass pixels, `step` glass pixels per output pixel.
AxisTaps makeAxisTaps(double start, double step, uint32_t outputCount, uint32_t glassSize);

class GlassResampler {
  public:
    // Area's top-left corner in glass pixels and glass pixels per output pixel.
    GlassResampler(std::shared_ptr<const Glass> glass, double left, double top, double stepX,
                   double stepY, uint32_t width, uint32_t lines);

    // Line `y` as R, G, B values in 0 .. 255, `width` pixels. Fastest in increasing order.
    void line(uint32_t y, float* rgb);

  private:
    const float* filteredRow(uint32_t glassY);

    std::shared_ptr<const Glass> glass_;
    uint32_t width_;
    AxisTaps across_;
    AxisTaps down_;
    std::vector<std::vector<float>> window_; // filtered glass rows, slot = row % size
    std::vector<int64_t> windowRow_;
};

} // namespace pm::scanner
