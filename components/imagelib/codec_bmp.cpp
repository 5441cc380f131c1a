// Windows bitmap files, read and written with our own code.
//
// Our image record already holds a bitmap header and bottom-up rows padded to four bytes, so a
// bitmap file is written as that header, its colour table and the rows. Reading accepts the
// uncompressed layouts (1, 4, 8, 24 and 32 bits, bottom-up or top-down, the 12-byte core header
// and the 40- to 124-byte headers); each size and offset is checked against the file's length
// before a row is read, so a truncated or lying file fails instead of reading past its end.
#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "components/imagelib/codec.h"

namespace pm::il {
namespace {

// Little-endian whatever the host's byte order, and p needs no alignment. The top byte is widened
// first because shifting it as an int could reach the sign bit.
uint32_t u32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}
uint16_t u16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// How a file row becomes an image row. parse() picks the mapping together with the image type, and
// convert_row() relies on the two agreeing.
enum class Mapping { Direct, Inverted, PaletteGrey, PaletteColour, Bgrx };

// Filled by parse() and only read afterwards. The defaults matter: a core header has no resolution
// fields, so its dpi stays at kDefaultDpi.
struct BmpLayout {
    int32_t width = 0, height = 0;
    bool topDown = false;
    int32_t bits = 0;
    uint32_t offset = 0;
    // Bytes per row in the file, padding included; the image's own stride is kept separately in
    // its header.
    uint64_t fileStride = 0;
    int32_t xdpi = kDefaultDpi, ydpi = kDefaultDpi;
    uint32_t paletteCount = 0;
    uint8_t palette[256][3] = {}; // B, G, R
    int32_t type = PM_IMAGE_COLOUR;
    Mapping mapping = Mapping::Direct;
};

bool read_exact(FILE* f, void* buf, size_t n) {
    return std::fread(buf, 1, n, f) == n;
}

// Reads the headers and colour table in file order, so the steps cannot be rearranged freely:
// masks and palette are taken from wherever the previous read stopped. On failure l may be partly
// filled and must not be used.
int32_t parse(FILE* f, BmpLayout& l) {
    struct stat st {};
    if (::fstat(fileno(f), &st) != 0)
        return PM_IL_CANNOT_READ;
    const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
    uint8_t head[14 + 124];
    // 18 bytes cover the 14-byte file header and the info header's size field, which decides how
    // much more to read.
    if (!read_exact(f, head, 18) || head[0] != 'B' || head[1] != 'M')
        return PM_IL_CANNOT_READ;
    l.offset = u32(head + 10);
    const uint32_t infoSize = u32(head + 14);
    const bool core = infoSize == 12;
    if (!core && (infoSize < 40 || infoSize > 124))
        return PM_IL_CANNOT_READ;
    // The size field is already in head, hence the 4 less. With infoSize at most 124 the read ends
    // within head's 138 bytes.
    if (!read_exact(f, head + 18, infoSize - 4))
        return PM_IL_CANNOT_READ;
    // Field offsets below count from the info header's start, its size field included.
    const uint8_t* info = head + 14;
    uint32_t compression = 0, clrUsed = 0;
    int64_t height;
    if (core) {
        l.width = u16(info + 4);
        height = static_cast<int16_t>(u16(info + 6));
        l.bits = u16(info + 10);
    } else {
        l.width = static_cast<int32_t>(u32(info + 4));
        height = static_cast<int32_t>(u32(info + 8));
        l.bits = u16(info + 14);
        compression = u32(info + 16);
        l.xdpi = dpi_from_per_metre(static_cast<int32_t>(u32(info + 24)));
        l.ydpi = dpi_from_per_metre(static_cast<int32_t>(u32(info + 28)));
        clrUsed = u32(info + 32);
    }
    // A negative height marks a top-down file. height is 64 bits wide so that negating the lowest
    // 32-bit value cannot overflow.
    l.topDown = height < 0;
    height = height < 0 ? -height : height;
    if (!page_fits(l.width, height, f, 8)) // rows are stored uncompressed, 1 bit a pixel at least
        return PM_IL_CANNOT_READ;
    l.height = static_cast<int32_t>(height);

    if (compression == 3 && l.bits == 32) {
        // Bit fields: only the usual 8-8-8 layout (masks in the header or right after it).
        uint8_t masks[12];
        // Headers of 52 bytes or more contain the masks; for shorter ones they follow in the file
        // and must be consumed here.
        if (infoSize >= 52)
            std::memcpy(masks, info + 40, 12);
        else if (!read_exact(f, masks, 12))
            return PM_IL_CANNOT_READ;
        if (u32(masks) != 0xFF0000 || u32(masks + 4) != 0xFF00 || u32(masks + 8) != 0xFF)
            return PM_IL_CANNOT_READ;
    } else if (compression != 0) {
        return PM_IL_CANNOT_READ; // run-length and embedded formats are not read
    }
    if (l.bits != 1 && l.bits != 4 && l.bits != 8 && l.bits != 24 && l.bits != 32)
        return PM_IL_CANNOT_READ;

    if (l.bits <= 8) {
        const uint32_t most = 1u << l.bits;
        // Zero means a full table, and larger claims are cut to what the depth can index: at 4
        // bits, both 0 and 300 give 16. This also keeps the reads within raw and l.palette.
        l.paletteCount = clrUsed == 0 || clrUsed > most ? most : clrUsed;
        // Core headers store three bytes per entry, the others four, of which the last is dropped.
        const size_t entry = core ? 3 : 4;
        uint8_t raw[256 * 4];
        if (!read_exact(f, raw, l.paletteCount * entry))
            return PM_IL_CANNOT_READ;
        for (uint32_t i = 0; i < l.paletteCount; ++i)
            std::memcpy(l.palette[i], raw + i * entry, 3);
    }
    // Rows are padded to 32 bits: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 = 8 words, so
    // 32 bytes.
    l.fileStride = (static_cast<uint64_t>(l.width) * l.bits + 31) / 32 * 4;
    // The offset is compared with the file size first, because the unsigned subtraction after it
    // would otherwise wrap and let any size pass.
    if (l.offset < 14 + infoSize || l.offset > fileSize ||
        l.fileStride * l.height > fileSize - l.offset)
        return PM_IL_CANNOT_READ;

    if (l.bits >= 24) {
        l.type = PM_IMAGE_COLOUR;
        l.mapping = l.bits == 24 ? Mapping::Direct : Mapping::Bgrx;
        return 0;
    }
    // Whether every table entry has equal B, G and R, which decides between a grey and a colour
    // image.
    bool grey = true;
    for (uint32_t i = 0; i < l.paletteCount; ++i)
        grey = grey && l.palette[i][0] == l.palette[i][1] && l.palette[i][1] == l.palette[i][2];
    // Indices beyond the colour table read as black.
    if (l.bits == 1 && grey && l.paletteCount == 2 &&
        ((l.palette[0][0] == 0 && l.palette[1][0] == 255) ||
         (l.palette[0][0] == 255 && l.palette[1][0] == 0))) {
        l.type = PM_IMAGE_BW;
        // Image bits use 0 for black, so a table that starts with white needs its bits flipped. A
        // one-bit file with two other greys, say 64 and 200, falls to the next branch and becomes
        // an eight-bit image.
        l.mapping = l.palette[0][0] == 0 ? Mapping::Direct : Mapping::Inverted;
    } else if (grey) {
        l.type = PM_IMAGE_GREY;
        l.mapping = Mapping::PaletteGrey;
        // When entry i holds the value i, looking it up changes nothing and the rows can be copied
        // whole.
        bool ramp = l.bits == 8 && l.paletteCount == 256;
        for (uint32_t i = 0; ramp && i < 256; ++i)
            ramp = l.palette[i][0] == i;
        if (ramp)
            l.mapping = Mapping::Direct;
    } else {
        l.type = PM_IMAGE_COLOUR;
        l.mapping = Mapping::PaletteColour;
    }
    return 0;
}

// The leftmost pixel sits in the highest bits. At 1 bit, x = 10 is bit 5 of byte 1; at 4 bits, x =
// 3 is the low half of byte 1.
uint32_t index_at(const uint8_t* row, int32_t x, int32_t bits) {
    switch (bits) {
    case 1:
        return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4:
        return (row[x >> 1] >> (x & 1 ? 0 : 4)) & 15;
    default:
        return row[x];
    }
}

// src holds a full file row; bytes is the image row's length without padding and is used only by
// the two mappings that keep the pixel packing.
void convert_row(const BmpLayout& l, const uint8_t* src, uint8_t* dst, size_t bytes) {
    switch (l.mapping) {
    case Mapping::Direct:
        std::memcpy(dst, src, bytes);
        break;
    case Mapping::Inverted:
        for (size_t i = 0; i < bytes; ++i)
            dst[i] = static_cast<uint8_t>(~src[i]);
        // For width 10 the shift gives 0x3FC0, whose low byte 0xC0 keeps the two pixels in the
        // last byte.
        if (l.width % 8) // keep the bits past the last pixel clear
            dst[bytes - 1] &= static_cast<uint8_t>(0xFF00 >> (l.width % 8));
        break;
    case Mapping::PaletteGrey:
        for (int32_t x = 0; x < l.width; ++x) {
            const uint32_t i = index_at(src, x, l.bits);
            dst[x] = i < l.paletteCount ? l.palette[i][0] : 0;
        }
        break;
    case Mapping::PaletteColour:
        for (int32_t x = 0; x < l.width; ++x) {
            const uint32_t i = index_at(src, x, l.bits);
            static const uint8_t black[3] = {};
            std::memcpy(dst + 3 * x, i < l.paletteCount ? l.palette[i] : black, 3);
        }
        break;
    case Mapping::Bgrx:
        for (int32_t x = 0; x < l.width; ++x)
            std::memcpy(dst + 3 * x, src + 4 * x, 3);
        break;
    }
}

void fill_info(const BmpLayout& l, PmFileInfo* info) {
    info->format = PM_FORMAT_BMP;
    info->type = l.type;
    info->width = l.width;
    info->height = l.height;
    info->xdpi = l.xdpi;
    info->ydpi = l.ydpi;
    info->bitsPerPixel = l.bits;
    info->pages = 1;
}

} // namespace

// Leaves info untouched when parsing fails.
int32_t bmp_info(FILE* file, PmFileInfo* info) {
    BmpLayout l;
    const int32_t r = parse(file, l);
    if (r == 0)
        fill_info(l, info);
    return r;
}

// Sets *out only on success, and the caller then owns the image; the read-failure and cancel paths
// free it first.
int32_t bmp_load(FILE* file, PmImage** out, const Progress& progress) {
    BmpLayout l;
    if (const int32_t r = parse(file, l); r != 0)
        return r;
    // Pixel data need not follow the colour table directly, so the position parse() left is not
    // relied on.
    if (std::fseek(file, static_cast<long>(l.offset), SEEK_SET) != 0)
        return PM_IL_CANNOT_READ;
    PmImage* image = image_create(l.type, l.width, l.height, l.xdpi, l.ydpi);
    if (!image)
        return PM_IL_NO_MEMORY;
    std::vector<uint8_t> buffer(l.fileStride);
    const size_t bytes = image_row_bytes(l.type, l.width);
    for (int32_t i = 0; i < l.height; ++i) {
        // File row i is the bottom row i, unless the file is stored top-down.
        uint8_t* dst =
            pm_image_bits(image) +
            static_cast<size_t>(l.topDown ? l.height - 1 - i : i) * image->header->stride;
        if (!read_exact(file, buffer.data(), buffer.size())) {
            image_free(image);
            return PM_IL_CANNOT_READ;
        }
        convert_row(l, buffer.data(), dst, bytes);
        // Reports come only after full groups of 64 rows: a 100-row image reports once, at 64.
        if ((i + 1) % kProgressRows == 0 &&
            !progress.report(static_cast<uint32_t>(l.height), static_cast<uint32_t>(i + 1))) {
            image_free(image);
            return PM_IL_CANCELLED;
        }
    }
    *out = image;
    return 0;
}

int32_t bmp_save(FILE* file, const PmImage* image, const Progress& progress) {
    const PmImageHeader* h = image->header;
    // Black-and-white and grey images carry a table of 2 or 256 four-byte entries, which puts the
    // pixels at offset 62 or 1078; colour has none and starts at 54.
    const uint32_t paletteCount = h->type == PM_IMAGE_BW ? 2 : h->type == PM_IMAGE_GREY ? 256 : 0;
    const uint64_t stride = static_cast<uint64_t>(pm_image_stride(h->type, h->width));
    const uint64_t offset = 14 + 40 + 4 * paletteCount;
    const uint64_t total = offset + stride * h->height;
    // The file header's size field has only 32 bits.
    if (total > 0xFFFFFFFFu)
        return PM_IL_ERROR;
    // The remaining bytes start at zero, and compression, never set below, relies on that to mean
    // uncompressed.
    uint8_t head[14 + 40] = {'B', 'M'};
    put32(head + 2, static_cast<uint32_t>(total));
    put32(head + 10, static_cast<uint32_t>(offset));
    uint8_t* bi = head + 14;
    put32(bi, 40);
    put32(bi + 4, static_cast<uint32_t>(h->width));
    // Written positive, which marks the rows as bottom-up.
    put32(bi + 8, static_cast<uint32_t>(h->height));
    put16(bi + 12, 1);
    put16(bi + 14, static_cast<uint16_t>(pm_image_bits_per_pixel(h->type)));
    put32(bi + 20, static_cast<uint32_t>(stride * h->height));
    put32(bi + 24, static_cast<uint32_t>(h->bmi.xPelsPerMeter));
    put32(bi + 28, static_cast<uint32_t>(h->bmi.yPelsPerMeter));
    put32(bi + 32, paletteCount);
    put32(bi + 36, paletteCount);
    // For colour images the second write has zero entries and returns 0, which matches
    // paletteCount.
    if (std::fwrite(head, 1, sizeof head, file) != sizeof head ||
        std::fwrite(h->palette, 4, paletteCount, file) != paletteCount)
        return PM_IL_CANNOT_WRITE;
    // Our rows are already bottom-up; only a caller's wider stride has to be cut back.
    for (int32_t i = 0; i < h->height; ++i) {
        // Steps by the image's own stride but writes only the file's, so extra bytes at the end of
        // a row are left out.
        const uint8_t* src = pm_image_bits(image) + static_cast<size_t>(i) * h->stride;
        if (std::fwrite(src, 1, stride, file) != stride)
            return PM_IL_CANNOT_WRITE;
        if ((i + 1) % kProgressRows == 0 &&
            !progress.report(static_cast<uint32_t>(h->height), static_cast<uint32_t>(i + 1)))
            return PM_IL_CANCELLED;
    }
    return 0;
}

} // namespace pm::il
