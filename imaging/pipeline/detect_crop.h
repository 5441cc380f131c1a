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
    double angle = 0; // degrees, clockwise: rotating by it straightens the page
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
