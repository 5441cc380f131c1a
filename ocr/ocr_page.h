// What recognition gives back for one page: its words with their boxes in reading order,
// grouped into lines, plus the engine's own text and hOCR renderings of the page.
#pragma once

#include <string>
#include <vector>

namespace pm::ocr {

// A box in the pixels of the (upright) page image: left and top inclusive, right and bottom
// exclusive, y growing downwards.
struct PixelBox {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

struct OcrWord {
    std::string text; // UTF-8
    PixelBox box;
};

struct OcrLine {
    PixelBox box;
    // The baseline as two points; equal points when the engine gave none.
    int baseX0 = 0, baseY0 = 0, baseX1 = 0, baseY1 = 0;
    std::vector<OcrWord> words;
};

struct RecognisedPage {
    bool ok = false;
    std::string error;
    int width = 0, height = 0; // pixels of the upright page
    int dpi = 300;
    // Clockwise turn, in degrees, that made the page upright (0, 90, 180, 270).
    int turned = 0;
    std::vector<OcrLine> lines;
    std::string text; // UTF-8, lines ended by '\n', blocks by an empty line
    std::string hocr; // the page's <div class='ocr_page'> element
};

} // namespace pm::ocr
