// Recognition with libtesseract, in this process.
//
// One run loads the models once per worker thread, then the workers take the pages in turn
// until none is left, so a run of N pages on C cores costs C model loads and about N/C page
// times. Each worker owns its recogniser (a TessBaseAPI is not shared between threads). Where
// the orientation model is installed, each page is first checked for a sideways or upside-
// down scan and recognised turned upright; the result says by how much it was turned.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "ocr/ocr_page.h"

namespace pm::ocr {

struct RecognitionOptions {
    std::string languages = "eng"; // "+"-joined Tesseract codes
    bool detectOrientation = true; // used only where "osd" is installed
    bool wantHocr = false;
    int threads = 0; // 0: one per core
    const std::atomic<bool>* cancel = nullptr;
};

// Recognises the page image files (JPEG, PNG, TIFF, BMP); one result per file, in order.
// A page that cannot be read or recognised has ok false and says why; the others go on.
// `progress`, when given, is called from the workers after each page with the number done.
std::vector<RecognisedPage> RecognisePages(const std::vector<std::string>& files,
                                           const RecognitionOptions& options,
                                           const std::function<void(int)>& progress = {});

// Whether a recogniser for `languages` can be loaded; `error` says why not.
bool CanLoad(const std::string& languages, std::string* error = nullptr);

} // namespace pm::ocr
