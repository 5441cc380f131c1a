// The image record shared by the program, the image library and the KARST library.
//
// One allocation holds the header, a device-independent bitmap header with a 256-entry
// colour table, and the pixel rows bottom-up, so a preview can draw the rows without a copy.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

enum PmImageType : int32_t {
    PM_IMAGE_BW = 0,     // 1 bit per pixel, bit 7 of a byte is the leftmost pixel
    PM_IMAGE_GREY = 3,   // 8 bits per pixel
    PM_IMAGE_COLOUR = 6, // 24 bits per pixel, bytes B, G, R as in a bitmap
};

struct PmBitmapInfoHeader { // the platform-neutral BITMAPINFOHEADER
    uint32_t size;          // 40
    int32_t width;
    int32_t height;         // positive: rows are stored bottom-up
    uint16_t planes;        // 1
    uint16_t bitCount;      // 1, 8 or 24
    uint32_t compression;   // 0
    uint32_t sizeImage;     // stride * height
    int32_t xPelsPerMeter;
    int32_t yPelsPerMeter;
    uint32_t clrUsed;       // 2 for black and white, 256 for grey, 0 for colour
    uint32_t clrImportant;
};
static_assert(sizeof(PmBitmapInfoHeader) == 40);

struct PmImageHeader {
    int32_t type;          // PmImageType
    int32_t width;         // pixels
    int32_t stride;        // bytes per row, a multiple of 4
    int32_t height;        // rows
    int32_t xdpi;
    int32_t ydpi;
    PmBitmapInfoHeader bmi; // byte 24
    uint8_t palette[256][4]; // B, G, R, 0; black and white: 0 black, 1 white
    // byte 1088: the rows, the bottom row first
};
static_assert(offsetof(PmImageHeader, bmi) == 24);
static_assert(sizeof(PmImageHeader) == 1088);

enum : uint32_t {
    PM_IMAGE_RELEASE_INPUT = 8, // an operation that returns a new image releases its input
};

struct PmImage {
    PmImageHeader* header; // first word
    uint32_t flags;        // second word: PM_IMAGE_RELEASE_INPUT
    uint32_t reserved;
};

// Rows start right after the header; row 0 of the picture (its top) is the last row stored.
inline uint8_t* pm_image_bits(const PmImage* image) {
    return reinterpret_cast<uint8_t*>(image->header) + sizeof(PmImageHeader);
}
inline uint8_t* pm_image_row(const PmImage* image, int32_t topDownRow) {
    const PmImageHeader* h = image->header;
    return pm_image_bits(image) + static_cast<size_t>(h->height - 1 - topDownRow) * h->stride;
}
inline int32_t pm_image_bits_per_pixel(int32_t type) {
    return type == PM_IMAGE_BW ? 1 : type == PM_IMAGE_GREY ? 8 : 24;
}
inline int32_t pm_image_stride(int32_t type, int32_t width) {
    return ((width * pm_image_bits_per_pixel(type) + 31) / 32) * 4;
}

} // extern "C"
