// JPEG files through libjpeg-turbo.
//
// Colour rows go to and from the library as B, G, R (JCS_EXT_BGR), the order our rows already
// have, so neither direction copies or swaps a pixel: the library reads from and decodes into
// the image's own rows. Resolution travels in the JFIF header. libjpeg reports a fatal error
// through error_exit, which must not return; we leave with longjmp, so the functions holding a
// setjmp keep only plain data that the jump cannot skip the destructors of. A file that ends
// early or has broken entropy data is refused rather than shown with a grey tail.
#include <algorithm>
#include <csetjmp>
#include <cstring>

#include <cstdio> // jpeglib.h needs FILE declared first

#include <jpeglib.h>
// jerror.h after jpeglib.h, for the warning codes.
#include <jerror.h>

#include "components/imagelib/codec.h"

namespace pm::il {
namespace {

constexpr int kDefaultQuality = 85;

struct JpegError {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

[[noreturn]] void on_error(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

void on_message(j_common_ptr cinfo, int level) {
    if (level != -1)
        return; // trace messages
    switch (cinfo->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
        on_error(cinfo);
    default:
        break; // harmless oddities such as stray bytes before a marker
    }
}

void silent(j_common_ptr) {}

void install(jpeg_error_mgr* err, JpegError& handler) {
    jpeg_std_error(err);
    handler.pub.error_exit = on_error;
    handler.pub.emit_message = on_message;
    handler.pub.output_message = silent;
}

void density(const jpeg_decompress_struct& c, int32_t& xdpi, int32_t& ydpi) {
    double scale = c.density_unit == 1 ? 1.0 : c.density_unit == 2 ? 2.54 : 0.0;
    xdpi = dpi_or_default(c.X_density * scale);
    ydpi = dpi_or_default(c.Y_density * scale);
}

bool is_cmyk(const jpeg_decompress_struct& c) {
    return c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK;
}

// CMYK as Adobe writes it is stored inverted.
void cmyk_row_to_bgr(const JSAMPLE* src, uint8_t* dst, JDIMENSION width, bool inverted) {
    for (JDIMENSION x = 0; x < width; ++x, src += 4, dst += 3) {
        const int k = inverted ? src[3] : 255 - src[3];
        for (int c = 0; c < 3; ++c) {
            const int v = inverted ? src[2 - c] : 255 - src[2 - c];
            dst[c] = static_cast<uint8_t>((v * k + 127) / 255);
        }
    }
}

} // namespace

int32_t jpeg_info(FILE* file, PmFileInfo* info) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    cinfo.err = &err.pub;
    install(&err.pub, err);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return PM_IL_CANNOT_READ;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    info->format = PM_FORMAT_JPEG;
    const bool grey = cinfo.jpeg_color_space == JCS_GRAYSCALE;
    info->type = grey ? PM_IMAGE_GREY : PM_IMAGE_COLOUR;
    info->width = static_cast<int32_t>(cinfo.image_width);
    info->height = static_cast<int32_t>(cinfo.image_height);
    density(cinfo, info->xdpi, info->ydpi);
    info->bitsPerPixel = 8 * cinfo.num_components;
    info->pages = 1;
    jpeg_destroy_decompress(&cinfo);
    return 0;
}

int32_t jpeg_load(FILE* file, PmImage** out, const Progress& progress) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    PmImage* volatile image = nullptr;
    cinfo.err = &err.pub;
    install(&err.pub, err);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        image_free(image);
        return PM_IL_CANNOT_READ;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    // A progressive file makes libjpeg reserve the whole image's coefficients at the start. A
    // blank block costs at least about a bit: 4096 pixels a byte leaves room to spare.
    if (!page_fits(cinfo.image_width, cinfo.image_height, file, 4096)) {
        jpeg_destroy_decompress(&cinfo);
        return PM_IL_CANNOT_READ;
    }
    const bool grey = cinfo.jpeg_color_space == JCS_GRAYSCALE;
    const bool cmyk = is_cmyk(cinfo);
    cinfo.out_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_EXT_BGR;
    int32_t xdpi, ydpi;
    density(cinfo, xdpi, ydpi);
    jpeg_start_decompress(&cinfo);
    const int32_t width = static_cast<int32_t>(cinfo.output_width);
    const int32_t height = static_cast<int32_t>(cinfo.output_height);
    image = image_create(grey ? PM_IMAGE_GREY : PM_IMAGE_COLOUR, width, height, xdpi, ydpi);
    if (!image) {
        jpeg_destroy_decompress(&cinfo);
        return PM_IL_NO_MEMORY;
    }
    // Pool memory goes away with the decompressor, also on a jump.
    JSAMPARRAY cmykRow = cmyk ? (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo),
                                                           JPOOL_IMAGE, cinfo.output_width * 4, 1)
                              : nullptr;
    int32_t reported = 0;
    while (cinfo.output_scanline < cinfo.output_height) {
        const int32_t y = static_cast<int32_t>(cinfo.output_scanline);
        if (cmyk) {
            jpeg_read_scanlines(&cinfo, cmykRow, 1);
            cmyk_row_to_bgr(cmykRow[0], row(image, y), cinfo.output_width, cinfo.saw_Adobe_marker);
        } else {
            JSAMPROW rows[16];
            const int32_t n = std::min<int32_t>(16, height - y);
            for (int32_t i = 0; i < n; ++i)
                rows[i] = row(image, y + i);
            jpeg_read_scanlines(&cinfo, rows, static_cast<JDIMENSION>(n));
        }
        const int32_t done = static_cast<int32_t>(cinfo.output_scanline);
        if (done - reported >= kProgressRows) {
            reported = done;
            if (!progress.report(static_cast<uint32_t>(height), static_cast<uint32_t>(done))) {
                jpeg_destroy_decompress(&cinfo);
                image_free(image);
                return PM_IL_CANCELLED;
            }
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    *out = image;
    return 0;
}

int32_t jpeg_save(FILE* file, const PmImage* image, int32_t quality, const Progress& progress) {
    const PmImageHeader* h = image->header;
    if (h->width > JPEG_MAX_DIMENSION || h->height > JPEG_MAX_DIMENSION)
        return PM_IL_ERROR;
    jpeg_compress_struct cinfo;
    JpegError err;
    cinfo.err = &err.pub;
    install(&err.pub, err);
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return PM_IL_CANNOT_WRITE;
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = static_cast<JDIMENSION>(h->width);
    cinfo.image_height = static_cast<JDIMENSION>(h->height);
    const bool colour = h->type == PM_IMAGE_COLOUR;
    cinfo.input_components = colour ? 3 : 1;
    cinfo.in_color_space = colour ? JCS_EXT_BGR : JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality < 0 ? kDefaultQuality : std::clamp(quality, 1, 100), TRUE);
    cinfo.write_JFIF_header = TRUE;
    cinfo.density_unit = 1;
    cinfo.X_density = static_cast<UINT16>(std::clamp(h->xdpi, 1, 65535));
    cinfo.Y_density = static_cast<UINT16>(std::clamp(h->ydpi, 1, 65535));
    jpeg_start_compress(&cinfo, TRUE);
    // Black and white goes in as grey; JPEG has no one-bit form.
    JSAMPARRAY greyRow = h->type == PM_IMAGE_BW
                             ? (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo),
                                                          JPOOL_IMAGE, cinfo.image_width, 1)
                             : nullptr;
    int32_t reported = 0;
    while (cinfo.next_scanline < cinfo.image_height) {
        const int32_t y = static_cast<int32_t>(cinfo.next_scanline);
        if (greyRow) {
            const uint8_t* bits = row(image, y);
            for (int32_t x = 0; x < h->width; ++x)
                greyRow[0][x] = (bits[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
            jpeg_write_scanlines(&cinfo, greyRow, 1);
        } else {
            JSAMPROW rows[16];
            const int32_t n = std::min<int32_t>(16, h->height - y);
            for (int32_t i = 0; i < n; ++i)
                rows[i] = row(image, y + i);
            jpeg_write_scanlines(&cinfo, rows, static_cast<JDIMENSION>(n));
        }
        const int32_t done = static_cast<int32_t>(cinfo.next_scanline);
        if (done - reported >= kProgressRows) {
            reported = done;
            if (!progress.report(static_cast<uint32_t>(h->height), static_cast<uint32_t>(done))) {
                jpeg_destroy_compress(&cinfo);
                return PM_IL_CANCELLED;
            }
        }
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return 0;
}

} // namespace pm::il
