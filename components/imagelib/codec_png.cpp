// PNG files through libpng.
//
// libpng's own transformations bring every layout to one of three forms: one-bit grey goes
// straight into a black-and-white image (PNG's 0 is black, as ours), grey of any depth to
// eight-bit grey, colour to B, G, R. Transparency is laid over white, what a page behind the
// picture would show; palettes are looked up through a table that already holds that blend.
// The resolution is the pHYs chunk, in pixels per metre. libpng reports errors by longjmp, so
// the functions holding a setjmp keep only plain data and volatile pointers to free.
#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include <png.h>

#include "components/imagelib/codec.h"

namespace pm::il {
namespace {

[[noreturn]] void on_error(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void on_warning(png_structp, png_const_charp) {}

enum class Shape { Bits, Grey, Bgr, GreyAlpha, Bgra, Palette };

struct Plan {
    Shape shape = Shape::Bgr;
    int32_t type = PM_IMAGE_COLOUR;
    int32_t width = 0, height = 0, xdpi = kDefaultDpi, ydpi = kDefaultDpi;
    int32_t bits = 0;
    uint8_t lookup[256][3] = {}; // palette index -> B, G, R (grey: first byte), over white
};

uint8_t over_white(int v, int alpha) {
    return static_cast<uint8_t>((v * alpha + 255 * (255 - alpha) + 127) / 255);
}

// Reads the header and sets the transformations; png_read_update_info follows.
void plan_read(png_structp png, png_infop info, Plan& p) {
    png_read_info(png, info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, colour = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &colour, nullptr, nullptr, nullptr);
    p.width = static_cast<int32_t>(w);
    p.height = static_cast<int32_t>(h);
    const int channels = png_get_channels(png, info);
    p.bits = depth * channels;
    png_uint_32 rx = 0, ry = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &rx, &ry, &unit) && unit == PNG_RESOLUTION_METER) {
        p.xdpi = dpi_from_per_metre(rx);
        p.ydpi = dpi_from_per_metre(ry);
    }
    const bool keyed = png_get_valid(png, info, PNG_INFO_tRNS);
    if (colour == PNG_COLOR_TYPE_PALETTE) {
        png_colorp palette = nullptr;
        int count = 0;
        png_get_PLTE(png, info, &palette, &count);
        png_bytep alpha = nullptr;
        int alphaCount = 0;
        if (keyed)
            png_get_tRNS(png, info, &alpha, &alphaCount, nullptr);
        bool grey = true;
        for (int i = 0; i < count; ++i) {
            const int a = i < alphaCount ? alpha[i] : 255;
            p.lookup[i][0] = over_white(palette[i].blue, a);
            p.lookup[i][1] = over_white(palette[i].green, a);
            p.lookup[i][2] = over_white(palette[i].red, a);
            grey = grey && p.lookup[i][0] == p.lookup[i][1] && p.lookup[i][1] == p.lookup[i][2];
        }
        p.shape = Shape::Palette;
        p.type = grey ? PM_IMAGE_GREY : PM_IMAGE_COLOUR;
        if (depth < 8)
            png_set_packing(png);
        return;
    }
    if (depth == 16)
        png_set_scale_16(png);
    if (keyed)
        png_set_tRNS_to_alpha(png);
    const bool hasAlpha = keyed || (colour & PNG_COLOR_MASK_ALPHA);
    if (!(colour & PNG_COLOR_MASK_COLOR)) {
        if (depth == 1 && !hasAlpha) {
            p.shape = Shape::Bits;
            p.type = PM_IMAGE_BW;
            return;
        }
        if (depth < 8)
            png_set_expand_gray_1_2_4_to_8(png);
        p.shape = hasAlpha ? Shape::GreyAlpha : Shape::Grey;
        p.type = PM_IMAGE_GREY;
        return;
    }
    png_set_bgr(png);
    p.shape = hasAlpha ? Shape::Bgra : Shape::Bgr;
    p.type = PM_IMAGE_COLOUR;
}

void convert_row(const Plan& p, const uint8_t* src, uint8_t* dst) {
    switch (p.shape) {
    case Shape::GreyAlpha:
        for (int32_t x = 0; x < p.width; ++x)
            dst[x] = over_white(src[2 * x], src[2 * x + 1]);
        break;
    case Shape::Bgra:
        for (int32_t x = 0; x < p.width; ++x)
            for (int c = 0; c < 3; ++c)
                dst[3 * x + c] = over_white(src[4 * x + c], src[4 * x + 3]);
        break;
    case Shape::Palette:
        if (p.type == PM_IMAGE_GREY)
            for (int32_t x = 0; x < p.width; ++x)
                dst[x] = p.lookup[src[x]][0];
        else
            for (int32_t x = 0; x < p.width; ++x)
                std::memcpy(dst + 3 * x, p.lookup[src[x]], 3);
        break;
    default:
        break; // read in place
    }
}

bool in_place(const Plan& p) {
    return p.shape == Shape::Bits || p.shape == Shape::Grey || p.shape == Shape::Bgr;
}

png_structp new_reader() {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
    if (png) {
        png_set_user_limits(png, kMaxPageSide, kMaxPageSide);
        // libpng reserves a text or profile chunk whole, as long as its header claims, before
        // reading it. None of them is used here: they are skipped unread; the limits guard the
        // rest.
        static const png_byte skipped[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0eXIf\0";
        png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, skipped, 6);
        png_set_chunk_malloc_max(png, 8 << 20);
        png_set_chunk_cache_max(png, 1000);
        png_set_crc_action(png, PNG_CRC_DEFAULT, PNG_CRC_DEFAULT);
    }
    return png;
}

} // namespace

int32_t png_info(FILE* file, PmFileInfo* info) {
    png_structp png = new_reader();
    png_infop pinfo = png ? png_create_info_struct(png) : nullptr;
    Plan* volatile plan = static_cast<Plan*>(std::calloc(1, sizeof(Plan)));
    if (!png || !pinfo || !plan) {
        png_destroy_read_struct(&png, &pinfo, nullptr);
        std::free(plan);
        return PM_IL_NO_MEMORY;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &pinfo, nullptr);
        std::free(plan);
        return PM_IL_CANNOT_READ;
    }
    png_init_io(png, file);
    plan_read(png, pinfo, *plan);
    info->format = PM_FORMAT_PNG;
    info->type = plan->type;
    info->width = plan->width;
    info->height = plan->height;
    info->xdpi = plan->xdpi;
    info->ydpi = plan->ydpi;
    info->bitsPerPixel = plan->bits;
    info->pages = 1;
    png_destroy_read_struct(&png, &pinfo, nullptr);
    std::free(plan);
    return 0;
}

int32_t png_load(FILE* file, PmImage** out, const Progress& progress) {
    png_structp png = new_reader();
    png_infop pinfo = png ? png_create_info_struct(png) : nullptr;
    Plan* volatile plan = static_cast<Plan*>(std::calloc(1, sizeof(Plan)));
    PmImage* volatile image = nullptr;
    uint8_t* volatile buffer = nullptr;     // converted shapes: the rows as libpng gives them
    png_bytep* volatile pointers = nullptr; // interlaced files: every row at once
    if (!png || !pinfo || !plan) {
        png_destroy_read_struct(&png, &pinfo, nullptr);
        std::free(plan);
        return PM_IL_NO_MEMORY;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &pinfo, nullptr);
        std::free(plan);
        std::free(buffer);
        std::free(pointers);
        image_free(image);
        return PM_IL_CANNOT_READ;
    }
    png_init_io(png, file);
    plan_read(png, pinfo, *plan);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, pinfo);
    const Plan& p = *plan;
    const size_t rowBytes = png_get_rowbytes(png, pinfo);
    // Deflate packs at most 1032 bytes into one; a 1-bit row holds 8 pixels a byte.
    if (!page_fits(p.width, p.height, file, 1032 * 8))
        png_error(png, "larger than a page");
    image = image_create(p.type, p.width, p.height, p.xdpi, p.ydpi);
    if (!image)
        png_error(png, "no memory");
    const bool direct = in_place(p);
    // Interlaced files need all rows before any is complete.
    const int32_t held = passes > 1 ? p.height : 1;
    if (!direct) {
        buffer = static_cast<uint8_t*>(std::malloc(rowBytes * static_cast<size_t>(held)));
        if (!buffer)
            png_error(png, "no memory");
    }
    if (passes > 1) {
        pointers = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * p.height));
        if (!pointers)
            png_error(png, "no memory");
        for (int32_t y = 0; y < p.height; ++y)
            pointers[y] = direct ? row(image, y) : buffer + rowBytes * static_cast<size_t>(y);
        png_read_image(png, pointers);
        if (!direct)
            for (int32_t y = 0; y < p.height; ++y)
                convert_row(p, pointers[y], row(image, y));
    } else {
        for (int32_t y = 0; y < p.height; ++y) {
            png_bytep target = direct ? row(image, y) : buffer;
            png_read_row(png, target, nullptr);
            if (!direct)
                convert_row(p, buffer, row(image, y));
            if ((y + 1) % kProgressRows == 0 &&
                !progress.report(static_cast<uint32_t>(p.height), static_cast<uint32_t>(y + 1))) {
                png_destroy_read_struct(&png, &pinfo, nullptr);
                std::free(plan);
                std::free(buffer);
                image_free(image);
                return PM_IL_CANCELLED;
            }
        }
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &pinfo, nullptr);
    std::free(plan);
    std::free(buffer);
    std::free(pointers);
    *out = image;
    return 0;
}

int32_t png_save(FILE* file, const PmImage* image, const Progress& progress) {
    const PmImageHeader* h = image->header;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        return PM_IL_NO_MEMORY;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return PM_IL_CANNOT_WRITE;
    }
    png_init_io(png, file);
    // Level 3 keeps nearly all of the default's gain at a fraction of its time on page scans.
    png_set_compression_level(png, 3);
    const int depth = h->type == PM_IMAGE_BW ? 1 : 8;
    const int colour = h->type == PM_IMAGE_COLOUR ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY;
    png_set_IHDR(png, info, static_cast<png_uint_32>(h->width), static_cast<png_uint_32>(h->height),
                 depth, colour, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_pHYs(png, info, static_cast<png_uint_32>(std::max(0, h->bmi.xPelsPerMeter)),
                 static_cast<png_uint_32>(std::max(0, h->bmi.yPelsPerMeter)), PNG_RESOLUTION_METER);
    png_write_info(png, info);
    if (h->type == PM_IMAGE_COLOUR)
        png_set_bgr(png);
    for (int32_t y = 0; y < h->height; ++y) {
        png_write_row(png, row(image, y));
        if ((y + 1) % kProgressRows == 0 &&
            !progress.report(static_cast<uint32_t>(h->height), static_cast<uint32_t>(y + 1))) {
            png_destroy_write_struct(&png, &info);
            return PM_IL_CANCELLED;
        }
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return 0;
}

} // namespace pm::il
