/*
 * Turns a page file into a Raster, or reads just the key facts of a JPEG without decoding it.
 * DecodePage looks at the first bytes through Sniff and hands the path to one decoder per format.
 * Each decoder fills the same Raster: size, resolution when the file states one, and pixels that
 * are 8-bit grey, 8-bit RGB or, from BMP and TIFF, one bit each with 1 for black. Results are 0,
 * an errno value when a file cannot be opened, or kBadPage when its content cannot be used.
 */
#include "page_raster.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <jpeglib.h>
#include <png.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

namespace pm::pagefile {

namespace {

uint32_t Be16(const unsigned char* p) {
    return (uint32_t(p[0]) << 8) | p[1];
}
uint32_t Le16(const unsigned char* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8);
}
uint32_t Le32(const unsigned char* p) {
    // The cast comes before the shift because a byte promoted to int would run into the sign bit
    // when moved up by 24.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Uncompressed BMP of 1, 8, 24 or 32 bits, as the image library writes them.
int DecodeBmp(const std::string& path, Raster& r) {
    std::string file;
    if (!ReadWholeFile(path, file))
        return errno;
    const auto* p = reinterpret_cast<const unsigned char*>(file.data());
    if (file.size() < 54)
        return kBadPage;
    const uint32_t dataAt = Le32(p + 10), headerSize = Le32(p + 14);
    const int32_t w = static_cast<int32_t>(Le32(p + 18)), h = static_cast<int32_t>(Le32(p + 22));
    const uint32_t bpp = Le16(p + 28), compression = Le32(p + 30);
    if (w <= 0 || h == 0 || (compression != 0 && compression != 3) ||
        (bpp != 1 && bpp != 8 && bpp != 24 && bpp != 32))
        return kBadPage;
    r.width = static_cast<uint32_t>(w);
    r.height = static_cast<uint32_t>(h < 0 ? -h : h);
    if (Le32(p + 38) > 0) {
        // The header counts pixels per metre: 11811 * 0.0254 gives 300 dpi to within a thousandth.
        // A missing vertical value takes the horizontal one.
        r.xdpi = Le32(p + 38) * 0.0254;
        r.ydpi = Le32(p + 42) > 0 ? Le32(p + 42) * 0.0254 : r.xdpi;
    }
    // BMP rows are padded to four bytes: 10 pixels of 24 bits are 240 bits, which round up to 32
    // bytes.
    const size_t srcStride = ((size_t(r.width) * bpp + 31) / 32) * 4;
    // Done in 64 bits and before the pixels are allocated, so a header claiming more rows than the
    // file holds is refused without reserving memory for them.
    if (uint64_t(dataAt) + uint64_t(srcStride) * r.height > file.size())
        return kBadPage;
    uint32_t colours = Le32(p + 46);
    // Zero stands for a full palette, 256 entries at 8 bits.
    if (colours == 0 && bpp <= 8)
        colours = 1u << bpp;
    const size_t paletteAt = 14 + size_t(headerSize);
    // The palette has to end before the pixels start. As the check above puts that start within
    // the file, the loop below reads its entries from inside the file too.
    if (bpp <= 8 && paletteAt + 4 * size_t(colours) > dataAt)
        return kBadPage;
    const unsigned char* palette = p + paletteAt;
    // Only a palette can make the result grey; 24 and 32-bit files stay colour even if their
    // pixels happen to be neutral.
    bool grey = bpp <= 8;
    for (uint32_t i = 0; bpp <= 8 && i < colours; ++i) {
        const unsigned char* c = palette + 4 * i;
        grey = grey && c[0] == c[1] && c[1] == c[2];
    }
    r.bits = bpp == 1 ? 1 : 8;
    r.channels = grey ? 1 : 3;
    if (bpp == 1 && !grey) { // a coloured two-entry palette: decode to colour
        r.bits = 8;
    }
    r.pixels.assign(r.stride() * r.height, 0);
    // Which index is the darker one is up to the palette. With entry 0 white (sum 765) and entry 1
    // black (sum 0) the bits are copied as they are; with the two swapped they are inverted.
    const bool index1Black =
        bpp == 1 && colours >= 2 &&
        int(palette[4]) + palette[5] + palette[6] < int(palette[0]) + palette[1] + palette[2];
    for (uint32_t y = 0; y < r.height; ++y) {
        // A positive height means the rows are stored bottom up: of 100 rows, output row 0 comes
        // from stored row 99.
        const uint32_t srcY = h > 0 ? r.height - 1 - y : y;
        const unsigned char* s = p + dataAt + size_t(srcY) * srcStride;
        unsigned char* d = r.pixels.data() + size_t(y) * r.stride();
        if (r.bits == 1) {
            for (size_t i = 0; i < r.stride(); ++i)
                d[i] = index1Black ? s[i] : static_cast<unsigned char>(~s[i]);
            // Clears the unused bits after the last pixel, which the inversion may have set to
            // black. At width 13 the last byte holds 5 pixels and the mask is 0xF8.
            if (r.width & 7)
                d[r.stride() - 1] &= static_cast<unsigned char>(0xFF << (8 - (r.width & 7)));
            continue;
        }
        for (uint32_t x = 0; x < r.width; ++x) {
            const unsigned char* c;
            // The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted down by 5.
            if (bpp == 1)
                c = palette + 4 * ((s[x >> 3] >> (7 - (x & 7))) & 1);
            else if (bpp == 8)
                c = palette + 4 * s[x];
            else
                c = s + (bpp / 8) * x;
            if (r.channels == 1) {
                d[x] = c[0];
            } else {
                // BMP stores blue first, in palette entries as well as in pixels, while the raster
                // holds red first. The fourth byte of a 32-bit pixel is not used.
                d[3 * x] = c[2];
                d[3 * x + 1] = c[1];
                d[3 * x + 2] = c[0];
            }
        }
    }
    return 0;
}

// PNG decoded, transparency laid on white.
int DecodePng(const std::string& path, Raster& r) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return kBadPage;
    const bool grey = (image.format & PNG_FORMAT_FLAG_COLOR) == 0;
    // Setting the format between the two libpng calls makes the library convert: palettes are
    // expanded, 16-bit samples reduced, and alpha, absent from both formats, is blended with the
    // background given below.
    image.format = grey ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
    r.width = image.width;
    r.height = image.height;
    r.channels = grey ? 1 : 3;
    r.bits = 8;
    r.pixels.resize(PNG_IMAGE_SIZE(image));
    png_color white{255, 255, 255};
    if (!png_image_finish_read(&image, &white, r.pixels.data(), 0, nullptr))
        return kBadPage;
    // The resolution, from pHYs in metres.
    std::string file;
    // The chunk is searched for by name in the first 64 KB only. After the name come two four-byte
    // densities and a unit byte at offset 12, where 1 means metres. Without such a chunk the
    // resolution stays as it was and the decode still succeeds.
    if (ReadWholeFile(path, file, 1 << 16)) {
        const size_t at = file.find("pHYs");
        if (at != std::string::npos && at + 13 <= file.size() && file[at + 12] == 1) {
            const auto* q = reinterpret_cast<const unsigned char*>(file.data() + at + 4);
            const auto be32 = [](const unsigned char* b) {
                return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) |
                       b[3];
            };
            r.xdpi = be32(q) * 0.0254;
            r.ydpi = be32(q + 4) * 0.0254;
        }
    }
    return 0;
}

int DecodeTiff(const std::string& path, Raster& r) {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif)
        return kBadPage;
    // These values remain for a tag that is absent and for which libtiff has no default of its
    // own.
    uint16_t bits = 8, samples = 1, photometric = PHOTOMETRIC_MINISBLACK, unit = RESUNIT_INCH;
    float xres = 0, yres = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &r.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &r.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres) && xres > 0) {
        // Dots per centimetre become dots per inch: 118.11 * 2.54 is 300.
        const double scale = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
        r.xdpi = xres * scale;
        r.ydpi = TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres) && yres > 0 ? yres * scale : r.xdpi;
    }
    bool ok = r.width > 0 && r.height > 0;
    if (ok && bits == 1 && samples == 1 &&
        (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK)) {
        r.bits = 1;
        r.channels = 1;
        r.pixels.resize(r.stride() * r.height);
        for (uint32_t y = 0; ok && y < r.height; ++y)
            ok = TIFFReadScanline(tif, r.pixels.data() + size_t(y) * r.stride(), y) >= 0;
        // The raster wants 1 for black, so files where 0 is black are inverted; the other kind
        // already fits.
        if (photometric == PHOTOMETRIC_MINISBLACK)
            for (auto& b : r.pixels)
                b = static_cast<unsigned char>(~b);
    } else if (ok) {
        std::vector<uint32_t> rgba(size_t(r.width) * r.height);
        // libtiff converts the remaining layouts to packed RGBA, with the first row at the top.
        // The final 0 asks it to carry on after a decoding error.
        ok = TIFFReadRGBAImageOriented(tif, r.width, r.height, rgba.data(), ORIENTATION_TOPLEFT, 0);
        r.bits = 8;
        r.channels = samples == 1 ? 1 : 3;
        r.pixels.resize(r.stride() * r.height);
        for (size_t i = 0; ok && i < rgba.size(); ++i) {
            if (r.channels == 1) {
                r.pixels[i] = static_cast<unsigned char>(TIFFGetR(rgba[i]));
            } else {
                r.pixels[3 * i] = static_cast<unsigned char>(TIFFGetR(rgba[i]));
                r.pixels[3 * i + 1] = static_cast<unsigned char>(TIFFGetG(rgba[i]));
                r.pixels[3 * i + 2] = static_cast<unsigned char>(TIFFGetB(rgba[i]));
            }
        }
    }
    // Must follow the inversion above, which turns zero padding bits into ones that would read as
    // black pixels.
    if (ok && r.bits == 1 && (r.width & 7))
        for (uint32_t y = 0; y < r.height; ++y)
            r.pixels[size_t(y) * r.stride() + r.stride() - 1] &=
                static_cast<unsigned char>(0xFF << (8 - (r.width & 7)));
    TIFFClose(tif);
    return ok ? 0 : kBadPage;
}

// `base` has to stay the first member: libjpeg hands back a pointer to it, and JpegFail casts that
// to the whole struct.
struct JpegError {
    jpeg_error_mgr base;
    jmp_buf jump;
};

// libjpeg requires that this handler does not return, and its default one ends the process. The
// jump lands in DecodeJpeg, which cleans up.
void JpegFail(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

int DecodeJpeg(const std::string& path, Raster& r) {
    FILE* file = std::fopen(path.c_str(), "rbe");
    if (!file)
        return errno;
    jpeg_decompress_struct cinfo;
    JpegError error;
    cinfo.err = jpeg_std_error(&error.base);
    // Comes after jpeg_std_error, which fills in the whole table and would overwrite the handler.
    error.base.error_exit = JpegFail;
    // Set before the first call that may fail, since JpegFail needs a valid place to jump to.
    // `file` is not changed after this point, so its value still holds after the jump.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::fclose(file);
        return kBadPage;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    // Has to stand between reading the header, which sets a default, and starting the decoder,
    // which fixes the choice. libjpeg has no conversion from CMYK to RGB, so such files end in the
    // error jump.
    cinfo.out_color_space = cinfo.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&cinfo);
    r.width = cinfo.output_width;
    r.height = cinfo.output_height;
    r.channels = cinfo.output_components;
    r.bits = 8;
    // Unit 0 gives only the pixel's aspect ratio, so no resolution is taken from it.
    if (cinfo.density_unit != 0 && cinfo.X_density > 0) {
        const double scale = cinfo.density_unit == 2 ? 2.54 : 1.0;
        r.xdpi = cinfo.X_density * scale;
        r.ydpi = (cinfo.Y_density ? cinfo.Y_density : cinfo.X_density) * scale;
    }
    r.pixels.resize(r.stride() * r.height);
    while (cinfo.output_scanline < cinfo.output_height) {
        // libjpeg advances output_scanline with each row it delivers, so the target row is worked
        // out anew each time round.
        JSAMPROW row = r.pixels.data() + size_t(cinfo.output_scanline) * r.stride();
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    return r.channels == 1 || r.channels == 3 ? 0 : kBadPage;
}

} // namespace

// False means that the open failed, with errno left for the caller to return. Otherwise `out`
// holds what could be read, at most `limit` bytes, so callers check its size themselves.
bool ReadWholeFile(const std::string& path, std::string& out, size_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    out.clear();
    struct stat st;
    // The size is only a hint for the allocation; the loop below reads until the end or the limit.
    if (::fstat(fd, &st) == 0 && st.st_size > 0)
        out.reserve(std::min<size_t>(static_cast<size_t>(st.st_size), limit));
    char buffer[1 << 16];
    while (out.size() < limit) {
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, limit - out.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

// The content decides, not the file's extension. TIFF carries the number 42 in its own byte order,
// so it sits in byte 2 after "II" and in byte 3 after "MM".
Format Sniff(const std::string& path) {
    std::string magic;
    if (!ReadWholeFile(path, magic, 8) || magic.size() < 4)
        return Format::Unknown;
    const auto* m = reinterpret_cast<const unsigned char*>(magic.data());
    if (m[0] == 0xFF && m[1] == 0xD8)
        return Format::Jpeg;
    if ((m[0] == 'I' && m[1] == 'I' && m[2] == 42) || (m[0] == 'M' && m[1] == 'M' && m[3] == 42))
        return Format::Tiff;
    if (m[0] == 0x89 && m[1] == 'P' && m[2] == 'N' && m[3] == 'G')
        return Format::Png;
    if (m[0] == 'B' && m[1] == 'M')
        return Format::Bmp;
    return Format::Unknown;
}

// Walks the marker segments from the start of the file up to the frame header, picking up the
// resolution and the Adobe marker on the way if they come earlier.
int ReadJpegInfo(const std::string& path, JpegInfo& info) {
    info = JpegInfo{};
    std::string head;
    // The frame header comes before the scan data; 1 MB covers any thumbnail or profile.
    if (!ReadWholeFile(path, head, 1 << 20))
        return errno;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return errno;
    // Taken from stat because `head` may hold just the beginning of the file.
    info.fileSize = static_cast<uint64_t>(st.st_size);
    const auto* p = reinterpret_cast<const unsigned char*>(head.data());
    if (head.size() < 4 || p[0] != 0xFF || p[1] != 0xD8)
        return kBadPage;
    size_t at = 2;
    while (at + 4 <= head.size()) {
        if (p[at] != 0xFF)
            return kBadPage;
        const unsigned marker = p[at + 1];
        // Any number of 0xFF fill bytes may precede a marker; stepping by one skips them.
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        const uint32_t length = Be16(p + at + 2);
        const unsigned char* seg = p + at + 4;
        // A cut-off segment ends the walk without an error of its own; the check after the loop
        // fails if no frame header was seen.
        if (length < 2 || at + 2 + length > head.size())
            break;
        // Five bytes are compared so that the terminating zero counts too. A length of 14 leaves
        // 12 bytes of payload, just enough for the densities, which end at seg[11].
        if (marker == 0xE0 && length >= 14 && std::memcmp(seg, "JFIF", 5) == 0) {
            const unsigned units = seg[7];
            const double x = Be16(seg + 8), y = Be16(seg + 10);
            if (units != 0 && x > 0 && y > 0) {
                const double scale = units == 2 ? 2.54 : 1.0;
                info.xdpi = x * scale;
                info.ydpi = y * scale;
            }
        } else if (marker == 0xEE && length >= 14 && std::memcmp(seg, "Adobe", 5) == 0) {
            info.adobe = true;
        } else if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                   marker != 0xCC) {
            // The length has to cover its own two bytes, six fixed bytes and one component of
            // three bytes, as the sampling factors below come from the first component.
            if (seg[0] != 8 || length < 2 + 6 + 3)
                return kBadPage; // 12-bit or arithmetic-free oddities aside, 8 bits only
            info.height = Be16(seg + 1);
            info.width = Be16(seg + 3);
            info.components = seg[5];
            // One byte holds both factors: 0x22 means 2 across and 2 down.
            info.hSampling = seg[7] >> 4;
            info.vSampling = seg[7] & 15;
            break;
        } else if (marker == 0xDA) {
            break;
        }
        // The length includes its own two bytes but not the marker's two: a segment at 2 with
        // length 16 is followed by one at 20.
        at += 2 + length;
    }
    // Four components pass here, although DecodeJpeg does not deliver such files.
    if (info.width == 0 || info.height == 0 ||
        (info.components != 1 && info.components != 3 && info.components != 4))
        return kBadPage;
    return 0;
}

int DecodePage(const std::string& path, Raster& out) {
    // The reset lets decoders set only what the file states, with nothing left from an earlier
    // page.
    out = Raster{};
    switch (Sniff(path)) {
    case Format::Jpeg:
        return DecodeJpeg(path, out);
    case Format::Png:
        return DecodePng(path, out);
    case Format::Bmp:
        return DecodeBmp(path, out);
    case Format::Tiff:
        return DecodeTiff(path, out);
    default:
        // Sniff also answers Unknown for a file it could not open, so access() separates an
        // unreadable file, reported by errno, from a readable one of another kind.
        return ::access(path.c_str(), R_OK) == 0 ? kBadPage : errno;
    }
}

} // namespace pm::pagefile
