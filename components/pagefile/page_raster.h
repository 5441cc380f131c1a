// Page files as the writers see them: the format by the first bytes, a JPEG's header facts,
// and any page decoded to rows. Linked into the PDF and TIFF libraries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pm::pagefile {

enum class Format { Unknown, Jpeg, Png, Bmp, Tiff };
enum : int { kBadPage = -2 }; // the file is not an image we read

// The format from the file's first bytes (page files may carry another format's extension).
Format Sniff(const std::string& path);

// What a JPEG's markers say, read before the scan data.
struct JpegInfo {
    uint32_t width = 0, height = 0;
    int components = 0;               // 1 grey, 3 YCbCr, 4 CMYK
    int hSampling = 1, vSampling = 1; // of the first component
    bool adobe = false;               // an Adobe marker (CMYK stored inverted)
    double xdpi = 0, ydpi = 0;        // 0 when the file does not say
    uint64_t fileSize = 0;
};
// 0, kBadPage for an unusable JPEG (not 8-bit, no frame), or an errno.
int ReadJpegInfo(const std::string& path, JpegInfo& info);

// Decoded rows, top row first. 1-bit rows have 1 for black, the padding bits clear.
struct Raster {
    uint32_t width = 0, height = 0;
    int channels = 3;          // 1 or 3
    int bits = 8;              // 8, or 1
    double xdpi = 0, ydpi = 0; // 0 when the file does not say
    std::vector<unsigned char> pixels;
    size_t stride() const { return bits == 1 ? (width + 7) / 8 : size_t(width) * channels; }
};
// Any page file (JPEG, PNG, BMP, TIFF; transparency laid on white). 0, kBadPage or an errno.
int DecodePage(const std::string& path, Raster& out);

bool ReadWholeFile(const std::string& path, std::string& out, size_t limit = SIZE_MAX);

} // namespace pm::pagefile
