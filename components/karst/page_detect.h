// Finding the page on a scanner glass: its bounding rectangle and its skew.
#pragma once

#include "pagemint/abi/image.h"
#include "pagemint/abi/records.h"

namespace karst {

struct DetectOptions {
    const PmBackgroundList* background = nullptr; // null or empty: no lid colour known
    int minWidth = 0;                             // pixels of the analysed image
    int minHeight = 0;
    bool deskew = false; // measure the skew angle
    bool crop = false;   // find the page rectangle (else the whole image)
};

struct PageFound {
    bool found = false;
    PmRect rect{};           // the page's axis-aligned bounding box, clamped to the image
    double angle = 0;        // degrees, the image library's sense: rotating by it straightens
    bool fillsFrame = false; // no side of the page inside the image
    bool lidSeen = false;
    uint8_t paper[3] = {255, 255, 255}; // red, green, blue; grey images: one value three times
    uint8_t lid[3] = {0, 0, 0};
    // The page as a rectangle turned by the skew: centre and upright size, pixels.
    double centreX = 0, centreY = 0, width = 0, height = 0;
};

PageFound detect_page(const PmImage* image, const DetectOptions& options);

} // namespace karst
