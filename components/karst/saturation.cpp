/*
 * One pass over the rows pushes each pixel's blue, green and red away from its own grey by a gain
 * that is turned into a fixed-point integer before the loop. Input that the gain cannot change
 * leaves early through a plain row copy.
 */
#include "components/karst/saturation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "components/imagelib/image_record.h"

namespace karst {

PmImage* saturate_image(const PmImage* in, double amount) {
    const PmImageHeader* h = in->header;
    PmImage* out = pm::image_create(h->type, h->width, h->height, h->xdpi, h->ydpi);
    if (!out)
        return nullptr;
    const size_t rowBytes = pm::image_row_bytes(h->type, h->width);
    if (h->type != PM_IMAGE_COLOUR || amount == 0) {
        for (int y = 0; y < h->height; ++y)
            std::memcpy(pm_image_row(out, y), pm_image_row(in, y), rowBytes);
        return out;
    }
    // Fixed point, 1/4096 steps; grey is the luma of the colour (Rec. 601 weights).
    const int32_t k =
        static_cast<int32_t>(std::lround(std::clamp(1.0 + amount, -16.0, 16.0) * 4096));
    for (int y = 0; y < h->height; ++y) {
        const uint8_t* s = pm_image_row(in, y);
        uint8_t* d = pm_image_row(out, y);
        for (int x = 0; x < h->width; ++x, s += 3, d += 3) {
            const int32_t b = s[0], g = s[1], r = s[2];
            const int32_t grey = (b * 1868 + g * 9617 + r * 4899 + 8192) >> 14;
            // The added half step makes the later shift by 12 round to nearest. With b = g = 100,
            // r = 200 and amount 1, grey is 130 and k is 8192: blue becomes 70, and red reaches
            // 270 and is clamped to 255.
            const int32_t base = (grey << 12) + (1 << 11);
            d[0] = static_cast<uint8_t>(std::clamp((base + k * (b - grey)) >> 12, 0, 255));
            d[1] = static_cast<uint8_t>(std::clamp((base + k * (g - grey)) >> 12, 0, 255));
            d[2] = static_cast<uint8_t>(std::clamp((base + k * (r - grey)) >> 12, 0, 255));
        }
    }
    return out;
}

} // namespace karst
