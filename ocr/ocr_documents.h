// The text documents Tesseract's OCR job writes: plain UTF-8 text and hOCR.
#pragma once

#include <string>
#include <vector>

#include "ocr/ocr_page.h"

namespace pm::ocr {

// The pages' text, one page after another, separated by a form feed as page breaks are in
// plain text.
std::string TextDocument(const std::vector<const RecognisedPage*>& pages);

// An hOCR document: XHTML whose page, block, line and word elements carry their boxes.
std::string HocrDocument(const std::vector<const RecognisedPage*>& pages, const std::string& title);

} // namespace pm::ocr
