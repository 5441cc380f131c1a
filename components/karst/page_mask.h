// The page as a region of a reduced picture: pixels are split into lid (inside one of the
// background colour ranges) and the rest; the page is the largest connected part that the lid
// seen from the glass border does not reach.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "components/karst/geometry.h"
#include "components/karst/picture.h"
#include "pagemint/abi/records.h"

namespace karst {

// The lid's colour ranges in the terms of the picture analysed (three channels or grey).
struct BackgroundRanges {
    int channels = 3;
    std::vector<std::array<uint8_t, 3>> low, high;
    bool invert = false; // the ranges describe the paper: the lid is everything else
    bool empty() const { return low.empty(); }
    // Whether the pixel is lid.
    bool contains(const uint8_t* pixel) const;
};

// Grey pictures use the range of the entry's grey values: the program hands grey images one
// grey value three times, but an entry left in colour still gets a sensible range.
BackgroundRanges make_ranges(const PmBackgroundList* list, bool colour);

struct PageRegion {
    bool found = false;
    int width = 0, height = 0;                    // of the reduced picture
    int left = 0, top = 0, right = 0, bottom = 0; // bounding box, right and bottom exclusive
    size_t area = 0;                              // pixels
    std::vector<Point> outline;  // pixel corners of each row's first and last pixel
    std::vector<uint8_t> inside; // 1 for the region's pixels
};

// Works on `image` reduced by `factor` in each direction (reduce_picture's pixels).
PageRegion find_page_region(const PmImage* image, int factor, const BackgroundRanges& ranges);

} // namespace karst
