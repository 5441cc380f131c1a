// The paper's and the lid's colours as the glass shows them, for finding the page when the
// installation's lid colours do not describe the lid in front of the scanner.
#pragma once

#include <array>
#include <cstdint>

#include "components/karst/page_mask.h"
#include "components/karst/picture.h"

namespace karst {

struct GlassColours {
    int channels = 3;
    std::array<uint8_t, 3> paper{}; // red, green, blue (grey: the first value)
    std::array<uint8_t, 3> lid{};
    int paperTolerance = 0;  // largest channel difference that still counts as paper
    int lidTolerance = 0;    // the same for the lid, when it is one colour
    double ringPaper = 0;    // share of the picture's border ring that looks like paper
    bool lidSeen = false;    // enough of the ring is not paper to tell the lid's colour
    bool lidUniform = false; // and that part is one colour (not a pattern)
};

// Paper from the light part of the picture's middle, lid from the border ring's pixels that
// are not paper.
GlassColours glass_colours(const Picture& picture);

// Share of the border ring that lies in `ranges`.
double ring_share(const Picture& picture, const BackgroundRanges& ranges);

// The lid as a range around its colour, or, for a patterned lid, everything that is not paper.
BackgroundRanges lid_ranges_from(const GlassColours& colours);

} // namespace karst
