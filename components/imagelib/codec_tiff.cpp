// TIFF files through libtiff.
//
// Saving: black and white as one-bit CCITT Group 4 (min-is-white, the fax convention), grey
// and colour as eight-bit samples with Deflate and the horizontal predictor; quality 0 stores
// the samples uncompressed. Strips of about a megabyte are handed to libtiff whole, which lets
// it use libdeflate and keeps memory flat on large pages.
//
// Loading: the first page. Stripped one-bit, eight-bit grey and eight-bit RGB files in the
// usual orientation are read strip by strip into the rows; anything else (tiles, palettes, 16
// bits, CMYK, YCbCr, other orientations) goes through libtiff's RGBA reader. libtiff reports
// problems through per-file handlers here, so nothing is printed and globals stay untouched.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <tiffio.h>

#include "components/imagelib/codec.h"

namespace pm::il {
namespace {

// Strip size tiff_save aims for. It is divided by the row size, so rows of 7440 bytes give strips
// of 140 rows.
constexpr tmsize_t kStripBytes = 1 << 20;
// Largest strip, 64 MiB, that load_strips decodes in one piece. A file with bigger strips, such as
// a huge page stored as a single one, is read a scanline at a time.
constexpr tmsize_t kMaxHeldStrip = 64 << 20;

// A nonzero result tells libtiff that the message is dealt with, so it does not go on to the
// global handler.
int quiet(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

// TIFFClose also closes the descriptor under the handle, so once a TiffPtr holds the file nothing
// else may close it.
struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

struct OptionsFree {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

// Null when libtiff cannot allocate the options. Both callers then treat the open as failed
// instead of opening a file that would report through the global handlers.
std::unique_ptr<TIFFOpenOptions, OptionsFree> quiet_options() {
    std::unique_ptr<TIFFOpenOptions, OptionsFree> o(TIFFOpenOptionsAlloc());
    if (o) {
        TIFFOpenOptionsSetErrorHandlerExtR(o.get(), quiet, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(o.get(), quiet, nullptr);
        // Caps one libtiff allocation at 4 GiB, so an absurd size in a header fails the read. The
        // shift is done in tmsize_t because it would overflow an int.
        TIFFOpenOptionsSetMaxSingleMemAlloc(o.get(), tmsize_t(1) << 32);
    }
    return o;
}

TiffPtr open_read(const char* path) {
    auto o = quiet_options();
    return TiffPtr(o ? TIFFOpenExt(path, "r", o.get()) : nullptr);
}

// How pixels travel from file to image. copy_row can rearrange the first three layouts itself;
// Rgba is for what libtiff has to convert first.
enum class Route { Bits, Grey, Rgb, Rgba };

// The sizes, sample counts and tags describe the file, while route, type and invert are decisions
// about loading it. The two can differ: a 16-bit grey file has bps 16 but type PM_IMAGE_GREY.
struct Layout {
    uint32_t width = 0, height = 0;
    uint16_t bps = 1, spp = 1, photometric = PHOTOMETRIC_MINISWHITE, planar = PLANARCONFIG_CONTIG;
    uint16_t orientation = ORIENTATION_TOPLEFT;
    int32_t xdpi = kDefaultDpi, ydpi = kDefaultDpi;
    Route route = Route::Rgba;
    int32_t type = PM_IMAGE_COLOUR;
    bool invert = false;
};

// Shared by tiff_info and tiff_load, so the type reported for a file is the type it loads as. On
// false, l may be partly filled and must not be used.
bool read_layout(TIFF* t, Layout& l) {
    if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &l.width) ||
        !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &l.height))
        return false;
    // Fax compression packs a blank row into a bit or two: only the page bounds the size.
    if (!page_fits(l.width, l.height, nullptr, 0))
        return false;
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &l.bps);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &l.spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &l.planar);
    TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &l.orientation);
    // A file without this tag is judged by its sample count: three or more are taken as RGB, fewer
    // as min-is-white.
    if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &l.photometric))
        l.photometric = l.spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE;
    float xres = 0, yres = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &unit);
    // Brings the resolution to dots per inch: 118.11 per centimetre times 2.54 is 300. A file
    // without an absolute unit gets scale 0, and dpi_or_default turns that 0 into the default.
    const double scale = unit == RESUNIT_CENTIMETER ? 2.54 : unit == RESUNIT_INCH ? 1.0 : 0.0;
    if (TIFFGetField(t, TIFFTAG_XRESOLUTION, &xres))
        l.xdpi = dpi_or_default(xres * scale);
    if (TIFFGetField(t, TIFFTAG_YRESOLUTION, &yres))
        l.ydpi = dpi_or_default(yres * scale);

    const bool grey =
        l.photometric == PHOTOMETRIC_MINISBLACK || l.photometric == PHOTOMETRIC_MINISWHITE;
    // The direct routes copy rows from the top down, which rules out tiles and other orientations.
    // With one sample per pixel, separate planes and interleaved samples are the same bytes, so
    // either setting will do.
    const bool plain = !TIFFIsTiled(t) && l.orientation == ORIENTATION_TOPLEFT &&
                       (l.planar == PLANARCONFIG_CONTIG || l.spp == 1);
    l.invert = l.photometric == PHOTOMETRIC_MINISWHITE;
    if (plain && grey && l.spp == 1 && l.bps == 1) {
        l.route = Route::Bits;
        l.type = PM_IMAGE_BW;
    } else if (plain && grey && l.spp == 1 && l.bps == 8) {
        l.route = Route::Grey;
        l.type = PM_IMAGE_GREY;
    } else if (plain && l.photometric == PHOTOMETRIC_RGB && l.spp == 3 && l.bps == 8) {
        l.route = Route::Rgb;
        l.type = PM_IMAGE_COLOUR;
    } else {
        // libtiff puts its reason for a refusal here and expects room for 1024 characters. The
        // text is dropped.
        char message[1024];
        if (!TIFFRGBAImageOK(t, message))
            return false;
        l.route = Route::Rgba;
        // Grey that missed the direct routes, such as tiled one-bit or 16-bit, becomes eight-bit
        // grey. Grey with an extra sample loads as colour.
        l.type = grey && l.spp == 1 ? PM_IMAGE_GREY : PM_IMAGE_COLOUR;
    }
    return true;
}

// Turns one decoded row into the image's own form, where a higher value is lighter and colour is
// stored blue first. src must hold at least bytes bytes, which load_strips checks beforehand.
void copy_row(const Layout& l, const uint8_t* src, uint8_t* dst, size_t bytes) {
    switch (l.route) {
    case Route::Bits:
        for (size_t i = 0; i < bytes; ++i)
            dst[i] = l.invert ? static_cast<uint8_t>(~src[i]) : src[i];
        // Clears the padding after the last pixel, which would otherwise carry whatever the file
        // or the inversion left there. For width 13, five pixels sit in the last byte: 0xFF00 >> 5
        // is 0x7F8, cut to 0xF8, which keeps the top five bits.
        if (l.width % 8)
            dst[bytes - 1] &= static_cast<uint8_t>(0xFF00 >> (l.width % 8));
        break;
    case Route::Grey:
        if (l.invert)
            for (size_t i = 0; i < bytes; ++i)
                dst[i] = static_cast<uint8_t>(255 - src[i]);
        else
            std::memcpy(dst, src, bytes);
        break;
    default:
        for (uint32_t x = 0; x < l.width; ++x) {
            dst[3 * x] = src[3 * x + 2];
            dst[3 * x + 1] = src[3 * x + 1];
            dst[3 * x + 2] = src[3 * x];
        }
        break;
    }
}

int32_t load_strips(TIFF* t, const Layout& l, PmImage* image, const Progress& progress) {
    const size_t bytes = image_row_bytes(l.type, static_cast<int32_t>(l.width));
    const tmsize_t scanline = TIFFScanlineSize(t);
    // copy_row takes this many bytes from each scanline, so a shorter one would make it read
    // beyond its row.
    if (scanline < static_cast<tmsize_t>(bytes))
        return PM_IL_CANNOT_READ;
    uint32_t rowsPerStrip = l.height;
    TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    // libtiff's default for a missing tag is the largest 32-bit number, meaning one strip for the
    // page, and becomes the height here. A zero becomes 1, so the loop below still advances.
    rowsPerStrip = std::clamp<uint32_t>(rowsPerStrip, 1, l.height);
    const tmsize_t stripSize = TIFFStripSize(t);
    // The buffer is indexed in steps of scanline, so a strip is read whole only if its size covers
    // all its rows at that step.
    const bool byStrip = stripSize > 0 && stripSize <= kMaxHeldStrip &&
                         stripSize >= scanline * static_cast<tmsize_t>(rowsPerStrip);
    std::vector<uint8_t> buffer(static_cast<size_t>(byStrip ? stripSize : scanline));
    uint32_t reported = 0;
    for (uint32_t y = 0; y < l.height;) {
        uint32_t rows = 1;
        if (byStrip) {
            const uint32_t strip = TIFFComputeStrip(t, y, 0);
            // The last strip may be short: 1000 rows in strips of 300 are read as 300, 300, 300
            // and 100. Getting fewer bytes than those rows need ends the load.
            rows = std::min(rowsPerStrip, l.height - y);
            const tmsize_t want = scanline * static_cast<tmsize_t>(rows);
            if (TIFFReadEncodedStrip(t, strip, buffer.data(), want) != want)
                return PM_IL_CANNOT_READ;
        } else if (TIFFReadScanline(t, buffer.data(), y, 0) < 0) {
            return PM_IL_CANNOT_READ;
        }
        for (uint32_t i = 0; i < rows; ++i)
            copy_row(l, buffer.data() + scanline * i, row(image, static_cast<int32_t>(y + i)),
                     bytes);
        y += rows;
        // The second test makes the last report reach the full height even when fewer than
        // kProgressRows rows are left.
        if (y - reported >= uint32_t(kProgressRows) || y == l.height) {
            reported = y;
            if (!progress.report(l.height, y))
                return PM_IL_CANCELLED;
        }
    }
    return 0;
}

// Decodes the whole page into a raster of four bytes a pixel before converting it, so a page of
// 2480 by 3508 needs about 35 MB on top of the image.
int32_t load_rgba(TIFF* t, const Layout& l, PmImage* image) {
    // Not zero-filled: a lying header must not cost the time to clear gigabytes.
    std::unique_ptr<uint32_t, decltype(&std::free)> raster(
        static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * l.width * l.height)), &std::free);
    if (!raster)
        return PM_IL_NO_MEMORY;
    // Asking for top-left makes row 0 the top of the picture whatever the file's orientation. The
    // final 1 makes libtiff stop at the first read error and report failure.
    if (!TIFFReadRGBAImageOriented(t, l.width, l.height, raster.get(), ORIENTATION_TOPLEFT, 1))
        return PM_IL_CANNOT_READ;
    for (uint32_t y = 0; y < l.height; ++y) {
        const uint32_t* src = raster.get() + static_cast<size_t>(y) * l.width;
        uint8_t* dst = row(image, static_cast<int32_t>(y));
        for (uint32_t x = 0; x < l.width; ++x) {
            const uint32_t p = src[x];
            // Over white, an opaque sample (255) stays as it is, a fully transparent 0 becomes
            // 255, and 64 at alpha 128 becomes 64 + 127 = 191.
            const int a = static_cast<int>(TIFFGetA(p));
            // libtiff hands back premultiplied samples: add white where it is transparent.
            auto over = [a](uint32_t v) { return clamp_byte(static_cast<int32_t>(v) + 255 - a); };
            // The raster of a grey file has equal red, green and blue, so one of them is enough.
            if (l.type == PM_IMAGE_GREY) {
                dst[x] = over(TIFFGetR(p));
            } else {
                dst[3 * x] = over(TIFFGetB(p));
                dst[3 * x + 1] = over(TIFFGetG(p));
                dst[3 * x + 2] = over(TIFFGetR(p));
            }
        }
    }
    return 0;
}

} // namespace

int32_t tiff_info(const char* path, PmFileInfo* info) {
    TiffPtr t = open_read(path);
    Layout l;
    if (!t || !read_layout(t.get(), l))
        return PM_IL_CANNOT_READ;
    info->format = PM_FORMAT_TIFF;
    info->type = l.type;
    info->width = static_cast<int32_t>(l.width);
    info->height = static_cast<int32_t>(l.height);
    info->xdpi = l.xdpi;
    info->ydpi = l.ydpi;
    // This is the depth in the file, not in the loaded image: 16-bit RGB gives 48 although it
    // loads as eight-bit colour.
    info->bitsPerPixel = l.bps * l.spp;
    info->pages = TIFFNumberOfDirectories(t.get());
    return 0;
}

int32_t tiff_load(const char* path, PmImage** out, const Progress& progress) {
    TiffPtr t = open_read(path);
    Layout l;
    if (!t || !read_layout(t.get(), l))
        return PM_IL_CANNOT_READ;
    PmImage* image = image_create(l.type, static_cast<int32_t>(l.width),
                                  static_cast<int32_t>(l.height), l.xdpi, l.ydpi);
    if (!image)
        return PM_IL_NO_MEMORY;
    const int32_t result = l.route == Route::Rgba ? load_rgba(t.get(), l, image)
                                                  : load_strips(t.get(), l, image, progress);
    // The loaders may stop with the image half filled. It is freed here, and *out is set on
    // success alone.
    if (result != 0) {
        image_free(image);
        return result;
    }
    *out = image;
    return 0;
}

// Takes over fd on every path: it is closed by hand when libtiff cannot open it, and by TiffPtr
// after that, including on the early returns below.
int32_t tiff_save(int fd, const char* name, const PmImage* image, int32_t quality,
                  const Progress& progress) {
    auto options = quiet_options();
    TIFF* raw = options ? TIFFFdOpenExt(fd, name, "w", options.get()) : nullptr;
    if (!raw) {
        ::close(fd);
        return PM_IL_CANNOT_WRITE;
    }
    TiffPtr t(raw);
    const PmImageHeader* h = image->header;
    const bool bw = h->type == PM_IMAGE_BW, colour = h->type == PM_IMAGE_COLOUR;
    const bool compress = quality != 0;
    const uint32_t width = static_cast<uint32_t>(h->width),
                   height = static_cast<uint32_t>(h->height);
    const size_t bytes = image_row_bytes(h->type, h->width);
    TIFFSetField(t.get(), TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t.get(), TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t.get(), TIFFTAG_BITSPERSAMPLE, bw ? 1 : 8);
    TIFFSetField(t.get(), TIFFTAG_SAMPLESPERPIXEL, colour ? 3 : 1);
    TIFFSetField(t.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t.get(), TIFFTAG_PHOTOMETRIC,
                 bw       ? PHOTOMETRIC_MINISWHITE
                 : colour ? PHOTOMETRIC_RGB
                          : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t.get(), TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(t.get(), TIFFTAG_XRESOLUTION, static_cast<float>(h->xdpi));
    TIFFSetField(t.get(), TIFFTAG_YRESOLUTION, static_cast<float>(h->ydpi));
    if (!compress) {
        TIFFSetField(t.get(), TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    } else if (bw) {
        TIFFSetField(t.get(), TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    } else {
        TIFFSetField(t.get(), TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        // The predictor tag belongs to the Deflate codec, so libtiff accepts it only after the
        // compression has been set.
        TIFFSetField(t.get(), TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    }
    // Group 4 codes each row against the one above, so one strip compresses best.
    const uint32_t rowsPerStrip =
        bw && compress
            ? height
            : std::clamp<uint32_t>(
                  static_cast<uint32_t>(kStripBytes / static_cast<tmsize_t>(bytes)), 1, height);
    // A row larger than kStripBytes divides to 0, which the clamp lifts to one row per strip. A
    // small page ends up as a single strip.
    TIFFSetField(t.get(), TIFFTAG_ROWSPERSTRIP, rowsPerStrip);

    std::vector<uint8_t> strip(bytes * rowsPerStrip);
    uint32_t reported = 0;
    for (uint32_t y = 0; y < height; y += rowsPerStrip) {
        const uint32_t rows = std::min(rowsPerStrip, height - y);
        for (uint32_t i = 0; i < rows; ++i) {
            const uint8_t* src = row(image, static_cast<int32_t>(y + i));
            uint8_t* dst = strip.data() + bytes * i;
            // A set bit is white in the image but black in a min-is-white file, so the bits are
            // flipped; load_strips flips them back through invert.
            if (bw) {
                for (size_t b = 0; b < bytes; ++b)
                    dst[b] = static_cast<uint8_t>(~src[b]);
            } else if (colour) {
                for (uint32_t x = 0; x < width; ++x) {
                    dst[3 * x] = src[3 * x + 2];
                    dst[3 * x + 1] = src[3 * x + 1];
                    dst[3 * x + 2] = src[3 * x];
                }
            } else {
                std::memcpy(dst, src, bytes);
            }
        }
        const tmsize_t size = static_cast<tmsize_t>(bytes * rows);
        if (TIFFWriteEncodedStrip(t.get(), TIFFComputeStrip(t.get(), y, 0), strip.data(), size) !=
            size)
            return PM_IL_CANNOT_WRITE;
        if (y + rows - reported >= uint32_t(kProgressRows)) {
            reported = y + rows;
            if (!progress.report(height, y + rows))
                return PM_IL_CANCELLED;
        }
    }
    // Done explicitly because TIFFClose returns nothing, so a failure to write the tags there
    // would go unnoticed.
    if (!TIFFWriteDirectory(t.get()))
        return PM_IL_CANNOT_WRITE;
    TIFF* done = t.release();
    TIFFClose(done); // flushes and closes the descriptor; the caller syncs the file by name
    return 0;
}

} // namespace pm::il
