// One page file as a PDF image: the dictionary entries that describe it and the stream data,
// either a whole file passed through as it is (JPEG: DCTDecode) or bytes made here.
#pragma once

#include <cstdint>
#include <string>

namespace pm::pdf {

struct PageImage {
    uint32_t width = 0, height = 0;
    double xdpi = 72, ydpi = 72;
    std::string entries;  // "/Width .. /Height .. /ColorSpace .. /BitsPerComponent .. /Filter .."
    std::string data;     // the stream, when made here
    std::string passFile; // else the file whose bytes are the stream, as they are
    uint64_t passLength = 0;
};

// 0, or PM_PDF_BAD_PAGE / an errno when the file cannot be read as an image. The format is
// found from the file's first bytes, not its name.
int LoadPageImage(const std::string& path, PageImage& out);

} // namespace pm::pdf
