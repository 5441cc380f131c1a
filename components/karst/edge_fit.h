// Sub-pixel location of one straight page side near a guessed line.
#pragma once

#include <vector>

#include "components/karst/geometry.h"
#include "components/karst/picture.h"

namespace karst {

enum class Side { Top, Bottom, Left, Right };

// Top and bottom: y = c0 + c1 x over x in [from, to); left and right: x = c0 + c1 y over y.
struct SideLine {
    double c0 = 0;
    double c1 = 0;
    double from = 0;
    double to = 0;
};

// Lid and paper colours next to a side; the edge is where the picture passes half-way from
// one to the other.
struct EdgeContrast {
    bool ok = false;
    float lid[3] = {0, 0, 0};
    float paper[3] = {0, 0, 0};
};

struct SideFit {
    bool ok = false;
    Side side = Side::Top;
    SideLine line;
    double sigma = 0;          // spread of the edge positions about the line, pixels
    double spread = 0;         // sum of squared deviations along the side
    std::vector<Point> points; // edge positions kept: (along, across) as in SideLine
    // The side's tilt as the slope angle of a top side (radians, y down).
    double tilt() const;
};

// Lid and paper colours sampled just outside and inside the guessed line, `window` pixels
// away from it.
EdgeContrast measure_contrast(const PixelReader& reader, Side side, const SideLine& guess,
                              int window);

// Finds the side within `window` pixels of the guess and fits a line to it. The lid and paper
// levels along the side are read `levelDistance` pixels beyond the window, clear of shadows.
SideFit fit_side(const PixelReader& reader, Side side, const SideLine& guess, int window,
                 int levelDistance, const EdgeContrast& contrast);

} // namespace karst
