/*
 * Reads PNG files through libpng, either the header alone or the whole picture as packed RGB.
 * probeGlass() and loadGlass() both open the file, check its signature and run readHeader();
 * loadGlass() then sizes the pixel buffer from that header and has readPixels() fill it. A libpng
 * error arrives as a jump, which the reading step turns into false, and File and Reader release
 * the stream and libpng's structures on return.
 */
#include "components/scanner/virtual/glass.h"

#include <csetjmp>
#include <cstdio>
#include <png.h>
#include <sys/stat.h>

namespace pm::scanner {
namespace {

struct File {
    explicit File(const std::string& path) : f(std::fopen(path.c_str(), "rb")) {}
    ~File() {
        if (f)
            std::fclose(f);
    }
    FILE* f;
};

// A damaged glass is reported as "not ready"; libpng's messages would only be noise.
void quietError(png_structp png, png_const_charp) {
    // libpng requires its error handler not to return. The jump lands at the latest setjmp on this
    // png, which then yields 1, and the reading function returns false.
    png_longjmp(png, 1);
}
void quietWarning(png_structp, png_const_charp) {}

struct Reader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    Reader() {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quietError, quietWarning);
        if (png)
            info = png_create_info_struct(png);
    }
    ~Reader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
    bool valid() const { return png && info; }
};

// Moves the stream 8 bytes on, which readHeader() reports through png_set_sig_bytes(). A file
// shorter than that fails here.
bool hasSignature(FILE* f) {
    png_byte signature[8];
    return std::fread(signature, 1, 8, f) == 8 && png_sig_cmp(signature, 0, 8) == 0;
}

// Everything libpng touches between setjmp and a longjmp is plain data owned by the caller.
bool readHeader(Reader& r, FILE* f, GlassHeader& header) {
    if (setjmp(png_jmpbuf(r.png)))
        return false;
    png_init_io(r.png, f);
    png_set_sig_bytes(r.png, 8);
    // Has to come before png_read_info(), which then raises an error for a larger picture, so no
    // pixel buffer is sized from it.
    png_set_user_limits(r.png, kMaxGlassSide, kMaxGlassSide);
    png_read_info(r.png, r.info);
    header.width = png_get_image_width(r.png, r.info);
    header.height = png_get_image_height(r.png, r.info);
    png_uint_32 xppm = 0, yppm = 0;
    int unit = 0;
    // Converts dots per metre to dots per inch: 11811 gives 299.9994. Only the horizontal density
    // is used, and dpi stays 0 without a metric unit.
    if (png_get_pHYs(r.png, r.info, &xppm, &yppm, &unit) && unit == PNG_RESOLUTION_METER &&
        xppm > 0)
        header.dpi = xppm * 0.0254;
    return header.width > 0 && header.height > 0;
}

bool readPixels(Reader& r, Glass& glass, std::vector<png_bytep>& rows) {
    // Needs its own jump target, because readHeader() has returned and jumping into its frame
    // would be undefined.
    if (setjmp(png_jmpbuf(r.png)))
        return false;
    png_set_expand(r.png);
    png_set_strip_16(r.png);
    png_set_strip_alpha(r.png);
    png_set_gray_to_rgb(r.png);
    png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);
    // The caller laid the rows out at three bytes per pixel, so any other size after the
    // conversions would not match them.
    if (png_get_rowbytes(r.png, r.info) != size_t(glass.width) * 3)
        return false;
    png_read_image(r.png, rows.data());
    return true;
}

} // namespace

std::optional<GlassHeader> probeGlass(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    File file(path);
    Reader reader;
    if (!file.f || !reader.valid() || !hasSignature(file.f))
        return std::nullopt;
    GlassHeader header;
    if (!readHeader(reader, file.f, header))
        return std::nullopt;
    header.fileSize = st.st_size;
    header.modifiedNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return header;
}

std::shared_ptr<const Glass> loadGlass(const std::string& path) {
    File file(path);
    Reader reader;
    if (!file.f || !reader.valid() || !hasSignature(file.f))
        return nullptr;
    GlassHeader header;
    if (!readHeader(reader, file.f, header))
        return nullptr;
    auto glass = std::make_shared<Glass>();
    glass->width = header.width;
    glass->height = header.height;
    glass->rgb.resize(size_t(header.width) * header.height * 3);
    std::vector<png_bytep> rows(header.height);
    for (uint32_t y = 0; y < header.height; ++y)
        rows[y] = glass->rgb.data() + size_t(y) * header.width * 3;
    if (!readPixels(reader, *glass, rows))
        return nullptr;
    return glass;
}

} // namespace pm::scanner
