// `DetectAndCropPage`: automatic cropping and deskewing of a scanned page with the KARST
// library's page detection and the installation's detection parameters.
#pragma once

#include "imaging/pipeline/handles.h"

namespace pm {

// The first detection of a page, in the pixels of the image that was analysed (the page
// itself, or its 150 dpi copy when the page is finer than 150 dpi), before margins and
// clamping.
struct PageDetection {
    bool found = false;
    PmRect rect{};
    double angle = 0;        // degrees, clockwise: rotating by it straightens the page
    bool fillsFrame = false; // no page side inside the image
    bool lidSeen = false;
    PmFillColour paper{255, 255, 255, {}};
    PmFillColour lid{0, 0, 0, {}};
    double centreX = 0, centreY = 0, width = 0, height = 0; // the page, turned by `angle`
    int32_t analysisXdpi = 0;
    int32_t analysisYdpi = 0;
};

// Crops `page` to the page found on it and, with `deskew` (which implies `crop`), turns it
// straight first. Returns the new page; the input is released. The page comes back as it was
// when there is nothing to do or nothing can be done: the "Auto Crop" key cannot be opened,
// no page is found, or a library step fails or is cancelled through `progress`.
// `first`, when given, receives the first detection.
ImageHandle DetectAndCropPage(ImageHandle page, bool deskew, bool crop,
                              PmProgressFn progress = nullptr, PageDetection* first = nullptr);

} // namespace pm
