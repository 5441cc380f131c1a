// The invisible text of a searchable PDF page.
//
// Each recognised word is written in text render mode 3 (neither filled nor stroked) with a
// font that has no glyph outlines, placed on its line's baseline, sized to the line and
// stretched horizontally (Tz) so that it covers exactly the word's box on the page image:
// selecting, searching and copying then find the words where the reader sees them. The font
// is Tesseract's glyphless TrueType font as a Type 0 font whose character codes are UTF-16
// units mapped back to Unicode one to one, so any script extracts as written.
#pragma once

#include <string>
#include <vector>

#include "ocr/ocr_page.h"

namespace pm::ocr {

// Where the page image lies on the PDF page, in points, origin at the bottom left.
struct ImagePlacement {
    double x = 0, y = 0, width = 0, height = 0;
};

// The content-stream operators that write `page`'s words over its image, using the font
// resource `fontName` (with its slash, e.g. "/OcrText").
std::string TextLayerOperators(const RecognisedPage& page, const ImagePlacement& placement,
                               const std::string& fontName);

// One PDF object of the font: its dictionary text (without stream keys /Length and /Filter,
// which the writer adds) and, for a stream, its data. A reference to another object of the
// list is written "{n}" with n its index; the first object is the font resource itself.
struct FontObject {
    std::string dictionary;
    std::string stream;
    bool isStream = false;
};

// The glyphless font's objects; empty when Tesseract's "pdf.ttf" cannot be read.
std::vector<FontObject> GlyphlessFontObjects();

} // namespace pm::ocr
