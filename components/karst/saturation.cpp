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
            const int32_t grey = (s[0] * 1868 + s[1] * 9617 + s[2] * 4899 + 8192) >> 14;
            for (int c = 0; c < 3; ++c) {
                const int32_t v = grey + ((k * (s[c] - grey) + (1 << 11)) >> 12);
                d[c] = static_cast<uint8_t>(std::clamp(v, 0, 255));
            }
        }
    }
    return out;
}

} // namespace karst
