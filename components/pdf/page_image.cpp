// Page files into PDF images without losing anything.
//
// JPEG files are PDF's DCTDecode streams already: only their header is read (size, colour
// components, resolution) and the bytes go into the document untouched. PNG files without
// transparency and interlacing are FlateDecode streams already too: their IDAT chunks are
// concatenated and described with the PNG predictor. Everything else (BMP, TIFF, PNG with
// alpha) is decoded to 8-bit grey or RGB rows and compressed the PNG way (adaptive row
// filters, then zlib) by libpng into memory, whose IDAT data is used the same way; 1-bit pages
// become CCITT G4 through libtiff, and Flate where that fails.
#include "page_image.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <png.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include "components/pagefile/page_raster.h"
#include "pagemint/abi/pdf.h"

namespace pm::pdf {

namespace {

using pagefile::Raster;

uint32_t Be32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
// ---- PNG ----------------------------------------------------------------------------------

void DescribeFlate(PageImage& out, int colors, int bits, const std::string& space) {
    out.entries = "/Width " + std::to_string(out.width) + " /Height " + std::to_string(out.height) +
                  " /ColorSpace " + space + " /BitsPerComponent " + std::to_string(bits) +
                  " /Filter /FlateDecode /DecodeParms << /Predictor 15 /Colors " +
                  std::to_string(colors) + " /BitsPerComponent " + std::to_string(bits) +
                  " /Columns " + std::to_string(out.width) + " >>";
}

// The IDAT data of a PNG in memory, when it can be used as it is. Fills width, height, dpi.
bool PassablePng(const std::string& file, PageImage& out, std::string* palette, int* colorType,
                 int* depth) {
    const auto* p = reinterpret_cast<const unsigned char*>(file.data());
    if (file.size() < 33 || std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) != 0)
        return false;
    size_t at = 8;
    bool plain = true;
    out.data.clear();
    while (at + 12 <= file.size()) {
        const uint32_t length = Be32(p + at);
        const char* type = file.data() + at + 4;
        const unsigned char* body = p + at + 8;
        if (at + 12 + uint64_t(length) > file.size())
            return false;
        if (std::memcmp(type, "IHDR", 4) == 0 && length >= 13) {
            out.width = Be32(body);
            out.height = Be32(body + 4);
            *depth = body[8];
            *colorType = body[9];
            plain = (*colorType == 0 || *colorType == 2 || *colorType == 3) && body[12] == 0;
        } else if (std::memcmp(type, "pHYs", 4) == 0 && length >= 9 && body[8] == 1) {
            out.xdpi = Be32(body) * 0.0254;
            out.ydpi = Be32(body + 4) * 0.0254;
        } else if (std::memcmp(type, "PLTE", 4) == 0) {
            palette->assign(reinterpret_cast<const char*>(body), length);
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            if (!plain)
                return false;
            out.data.append(reinterpret_cast<const char*>(body), length);
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            break;
        }
        at += 12 + length;
    }
    return plain && !out.data.empty() && out.width && out.height;
}

std::string IndexedSpace(const std::string& palette) {
    static const char* hex = "0123456789abcdef";
    std::string s = "[/Indexed /DeviceRGB " + std::to_string(palette.size() / 3 - 1) + " <";
    for (unsigned char c : palette) {
        s += hex[c >> 4];
        s += hex[c & 15];
    }
    return s + ">]";
}

bool UsePngData(const std::string& file, PageImage& out) {
    std::string palette;
    int colorType = 0, depth = 0;
    if (!PassablePng(file, out, &palette, &colorType, &depth))
        return false;
    if (colorType == 3) {
        if (palette.size() < 3)
            return false;
        DescribeFlate(out, 1, depth, IndexedSpace(palette));
    } else {
        DescribeFlate(out, colorType == 2 ? 3 : 1, depth,
                      colorType == 2 ? "/DeviceRGB" : "/DeviceGray");
    }
    return true;
}

// ---- decoded rows -------------------------------------------------------------------------

struct MemoryPng {
    std::string bytes;
};

void PngWrite(png_structp png, png_bytep data, png_size_t length) {
    static_cast<MemoryPng*>(png_get_io_ptr(png))
        ->bytes.append(reinterpret_cast<char*>(data), length);
}
void PngFlush(png_structp) {}

// Rows compressed the PNG way, as a Flate stream with the PNG predictor.
bool FlateRaster(const Raster& r, PageImage& out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    MemoryPng memory;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &memory, PngWrite, PngFlush);
    // Level 3 keeps a 300 dpi colour page well under a second; higher levels gain a few
    // per cent on scans.
    png_set_compression_level(png, 3);
    const int type = r.channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY;
    png_set_IHDR(png, info, r.width, r.height, r.bits, type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    if (r.bits == 1)
        png_set_invert_mono(png); // ours: 1 is black; PNG grey: 1 is white
    for (uint32_t y = 0; y < r.height; ++y)
        png_write_row(png, const_cast<png_bytep>(r.pixels.data() + y * r.stride()));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    PageImage made;
    if (!UsePngData(memory.bytes, made))
        return false;
    out.width = r.width;
    out.height = r.height;
    out.entries = made.entries;
    out.data = std::move(made.data);
    return true;
}

// A 1-bit raster as CCITT G4, through libtiff writing into an in-memory file.
bool G4Raster(const Raster& r, PageImage& out) {
    const int fd = ::memfd_create("g4", MFD_CLOEXEC);
    if (fd < 0)
        return false;
    const int keep = ::dup(fd);
    TIFF* tif = TIFFFdOpen(fd, "g4", "w");
    if (!tif) {
        ::close(fd);
        ::close(keep);
        return false;
    }
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, r.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, r.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, r.height);
    bool ok = TIFFWriteEncodedStrip(tif, 0, const_cast<unsigned char*>(r.pixels.data()),
                                    static_cast<tmsize_t>(r.stride() * r.height)) >= 0;
    uint64_t* offsets = nullptr;
    uint64_t* counts = nullptr;
    ok = ok && TIFFWriteDirectory(tif);
    ok = ok && TIFFSetDirectory(tif, 0) && TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets) &&
         TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts);
    uint64_t offset = ok ? offsets[0] : 0, count = ok ? counts[0] : 0;
    TIFFClose(tif);
    if (ok) {
        out.data.resize(count);
        ok = ::pread(keep, out.data.data(), count, static_cast<off_t>(offset)) == ssize_t(count);
    }
    ::close(keep);
    if (!ok)
        return false;
    out.width = r.width;
    out.height = r.height;
    out.entries = "/Width " + std::to_string(r.width) + " /Height " + std::to_string(r.height) +
                  " /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode"
                  " /DecodeParms << /K -1 /Columns " +
                  std::to_string(r.width) + " /Rows " + std::to_string(r.height) +
                  " /BlackIs1 false >>";
    return true;
}

int UseRaster(const Raster& r, PageImage& out) {
    if (r.xdpi > 0) {
        out.xdpi = r.xdpi;
        out.ydpi = r.ydpi > 0 ? r.ydpi : r.xdpi;
    }
    if (r.bits == 1 && G4Raster(r, out))
        return 0;
    return FlateRaster(r, out) ? 0 : PM_PDF_BAD_PAGE;
}

int LoadJpeg(const std::string& path, PageImage& out) {
    pagefile::JpegInfo info;
    if (const int error = pagefile::ReadJpegInfo(path, info))
        return error;
    out.width = info.width;
    out.height = info.height;
    if (info.xdpi > 0) {
        out.xdpi = info.xdpi;
        out.ydpi = info.ydpi;
    }
    const char* space = info.components == 1   ? "/DeviceGray"
                        : info.components == 3 ? "/DeviceRGB"
                                               : "/DeviceCMYK";
    out.entries = "/Width " + std::to_string(out.width) + " /Height " + std::to_string(out.height) +
                  " /ColorSpace " + space + " /BitsPerComponent 8 /Filter /DCTDecode";
    // Adobe's CMYK JPEGs store the inks inverted.
    if (info.components == 4 && info.adobe)
        out.entries += " /Decode [1 0 1 0 1 0 1 0]";
    out.passFile = path;
    out.passLength = info.fileSize;
    return 0;
}

} // namespace

int LoadPageImage(const std::string& path, PageImage& out) {
    out = PageImage{};
    const pagefile::Format format = pagefile::Sniff(path);
    if (format == pagefile::Format::Jpeg)
        return LoadJpeg(path, out);
    if (format == pagefile::Format::Png) {
        std::string file;
        if (!pagefile::ReadWholeFile(path, file))
            return errno;
        if (UsePngData(file, out))
            return 0;
    }
    Raster raster;
    if (const int error = pagefile::DecodePage(path, raster))
        return error;
    return UseRaster(raster, out);
}

} // namespace pm::pdf
