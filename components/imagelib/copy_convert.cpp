// Copy of a rectangle and conversion between the three image types.
//
// Conversions to grey take one channel or the luminance (0.299 R + 0.587 G + 0.114 B in 8-bit
// fixed point); black and white is a threshold on that grey value, white at or above it.
// Widening conversions (black and white or grey to something richer) lose nothing.
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "components/imagelib/ops.h"

namespace pm::il {
namespace {

// Rows are independent: every operation here runs over row bands.
template <class Fn> void for_rows(const PmImage* out, int64_t work, Fn&& fn) {
    run_bands(out->header->height, work, Progress{}, [&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y)
            fn(y);
    });
}

void clear_tail_bits(uint8_t* rowStart, int32_t width) {
    if (width % 8)
        rowStart[(width - 1) / 8] &= static_cast<uint8_t>(0xFF00 >> (width % 8));
}

void pack_row(const uint8_t* grey, uint8_t* bits, int32_t width, int32_t threshold) {
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        uint8_t b = 0;
        for (int i = 0; i < 8; ++i)
            b = static_cast<uint8_t>(b << 1 | (grey[x + i] >= threshold));
        bits[x >> 3] = b;
    }
    if (x < width) {
        uint8_t b = 0;
        for (int i = 0; i < 8; ++i)
            b = static_cast<uint8_t>(b << 1 | (x + i < width && grey[x + i] >= threshold));
        bits[x >> 3] = b;
    }
}

void unpack_row(const uint8_t* bits, uint8_t* out, int32_t width, int32_t channels) {
    for (int32_t x = 0; x < width; ++x) {
        const uint8_t v = (bits[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
        for (int32_t c = 0; c < channels; ++c)
            out[x * channels + c] = v;
    }
}

void colour_to_grey_row(const uint8_t* bgr, uint8_t* grey, int32_t width, int32_t method) {
    switch (method) {
    case 0:
    case 1:
    case 2: {
        const int32_t channel = 2 - method;
        for (int32_t x = 0; x < width; ++x)
            grey[x] = bgr[3 * x + channel];
        break;
    }
    default:
        for (int32_t x = 0; x < width; ++x)
            grey[x] = static_cast<uint8_t>(
                (bgr[3 * x + 2] * 77 + bgr[3 * x + 1] * 150 + bgr[3 * x] * 29 + 128) >> 8);
        break;
    }
}

// The rectangle clipped to the image; false when nothing of it is left.
bool clip(const PmImageHeader* h, const PmRect* rect, int32_t& left, int32_t& top, int32_t& right,
          int32_t& bottom) {
    left = 0, top = 0, right = h->width, bottom = h->height;
    if (!rect)
        return true;
    if (rect->right <= rect->left || rect->bottom <= rect->top)
        return false;
    left = std::max(rect->left, 0);
    top = std::max(rect->top, 0);
    right = std::min(rect->right, h->width);
    bottom = std::min(rect->bottom, h->height);
    return right > left && bottom > top; // else wholly outside the image
}

} // namespace

PmImage* copy_rect(const PmImage* image, const PmRect* rect) {
    const PmImageHeader* h = image->header;
    int32_t left, top, right, bottom;
    if (!clip(h, rect, left, top, right, bottom))
        return nullptr;
    PmImage* out = image_create_unfilled(h->type, right - left, bottom - top, h->xdpi, h->ydpi);
    if (!out)
        return nullptr;
    std::memcpy(out->header->palette, h->palette, sizeof h->palette);
    const int32_t width = right - left;
    const size_t bytes = image_row_bytes(h->type, width);
    const int64_t work = static_cast<int64_t>(bytes) * (bottom - top);
    if (h->type != PM_IMAGE_BW) {
        const size_t pixel = h->type == PM_IMAGE_COLOUR ? 3 : 1;
        for_rows(out, work, [&](int32_t y) {
            std::memcpy(row(out, y), row(image, top + y) + left * pixel, bytes);
        });
        return out;
    }
    const int32_t shift = left & 7;
    const size_t first = static_cast<size_t>(left >> 3);
    const size_t available = static_cast<size_t>(h->stride) - first; // source bytes from `first`
    for_rows(out, work, [&](int32_t y) {
        const uint8_t* src = row(image, top + y) + first;
        uint8_t* dst = row(out, y);
        if (shift == 0) {
            std::memcpy(dst, src, bytes);
        } else {
            for (size_t i = 0; i < bytes; ++i) {
                const uint8_t next = i + 1 < available ? src[i + 1] : 0;
                dst[i] = static_cast<uint8_t>(src[i] << shift | next >> (8 - shift));
            }
        }
        clear_tail_bits(dst, width);
    });
    return out;
}

PmImage* copy_rect_consuming(PmImage* image, const PmRect* rect) {
    const PmImageHeader* h = image->header;
    int32_t left, top, right, bottom;
    if (h->type == PM_IMAGE_BW || !clip(h, rect, left, top, right, bottom))
        return copy_rect(image, rect);
    PmImage* out = image_create_unfilled(h->type, right - left, bottom - top, h->xdpi, h->ydpi);
    if (!out)
        return nullptr;
    std::memcpy(out->header->palette, h->palette, sizeof h->palette);
    const size_t bytes = image_row_bytes(h->type, right - left);
    const size_t offset = static_cast<size_t>(left) * (h->type == PM_IMAGE_COLOUR ? 3 : 1);
    // Rows lie bottom-up: going up the picture walks up the memory, and everything below the
    // next row to read is done with. It is handed back in whole 2 MiB steps, the size of the
    // huge pages such a block is mapped with, so none of them is split.
    constexpr uintptr_t kStep = uintptr_t(2) << 20;
    const uint8_t* bits = pm_image_bits(image);
    uintptr_t kept = (reinterpret_cast<uintptr_t>(bits) + kStep - 1) & ~(kStep - 1);
    for (int32_t y = bottom - 1; y >= top; --y) {
        std::memcpy(row(out, y - top), row(image, y) + offset, bytes);
        if (y == top)
            break;
        const uintptr_t done = reinterpret_cast<uintptr_t>(row(image, y - 1)) & ~(kStep - 1);
        if (done > kept) {
            ::madvise(reinterpret_cast<void*>(kept), done - kept, MADV_DONTNEED);
            kept = done;
        }
    }
    return out;
}

PmImage* convert_type(const PmImage* image, int32_t target, int32_t method, int32_t threshold) {
    const PmImageHeader* h = image->header;
    if (target != PM_IMAGE_BW && target != PM_IMAGE_GREY && target != PM_IMAGE_COLOUR)
        return nullptr;
    if (method < 0 || method > 3)
        method = 3;
    threshold = std::clamp(threshold, 0, 256);
    if (target == h->type)
        return copy_rect(image, nullptr);
    PmImage* out = image_create(target, h->width, h->height, h->xdpi, h->ydpi);
    if (!out)
        return nullptr;
    const int32_t w = h->width;
    const int64_t work = static_cast<int64_t>(w) * h->height * 3;
    if (h->type == PM_IMAGE_COLOUR && target == PM_IMAGE_GREY) {
        for_rows(out, work,
                 [&](int32_t y) { colour_to_grey_row(row(image, y), row(out, y), w, method); });
    } else if (h->type == PM_IMAGE_GREY && target == PM_IMAGE_BW) {
        for_rows(out, work, [&](int32_t y) { pack_row(row(image, y), row(out, y), w, threshold); });
    } else if (h->type == PM_IMAGE_COLOUR && target == PM_IMAGE_BW) {
        for_rows(out, work, [&](int32_t y) {
            uint8_t grey[4096];
            const uint8_t* src = row(image, y);
            uint8_t* dst = row(out, y);
            for (int32_t x = 0; x < w; x += 4096) { // a multiple of 8: whole bytes per chunk
                const int32_t n = std::min(4096, w - x);
                colour_to_grey_row(src + 3 * x, grey, n, method);
                pack_row(grey, dst + x / 8, n, threshold);
            }
        });
    } else if (h->type == PM_IMAGE_GREY && target == PM_IMAGE_COLOUR) {
        for_rows(out, work, [&](int32_t y) {
            const uint8_t* src = row(image, y);
            uint8_t* dst = row(out, y);
            for (int32_t x = 0; x < w; ++x)
                dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = src[x];
        });
    } else { // from black and white
        const int32_t channels = target == PM_IMAGE_COLOUR ? 3 : 1;
        for_rows(out, work,
                 [&](int32_t y) { unpack_row(row(image, y), row(out, y), w, channels); });
    }
    return out;
}

} // namespace pm::il
