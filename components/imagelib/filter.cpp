// Convolution with a 3 x 3 or 5 x 5 kernel, and the saturation and lightness adjustment.
//
// Convolution: each output sample is the kernel-weighted sum of the samples around it, divided
// by the kernel's scale and clipped to 0..255. Beyond the picture's edge the edge pixels
// repeat, so a smoothing kernel neither darkens nor lightens the border. Each source row is
// first copied with its repeated edges into a padded row; the sum then runs as whole-row
// multiply-adds, one per kernel coefficient, which the compiler turns into vector code.
// Black and white images pass through unchanged: a kernel over one-bit pixels means nothing.
//
// Saturation moves each colour away from (or towards) its own luminance: the amount s
// (-100 .. 100) scales that distance by (100 + s)/100, so -100 gives grey and 100 doubles it.
// Lightness a (-100 .. 100) then takes each level a percent of the way to white (a > 0) or to
// black (a < 0). Grey images take the lightness only.
#include <algorithm>
#include <cstring>
#include <vector>

#include "components/imagelib/ops.h"

namespace pm::il {

PmImage* convolve(const PmImage* image, const PmFilterRecord& filter, const Progress& progress) {
    const PmImageHeader* h = image->header;
    if (h->type == PM_IMAGE_BW)
        return copy_rect(image, nullptr);
    PmImage* out = image_create(h->type, h->width, h->height, h->xdpi, h->ydpi);
    if (!out)
        return nullptr;
    const int32_t size = filter.size5x5 ? 5 : 3, radius = size / 2;
    const int32_t ch = h->type == PM_IMAGE_COLOUR ? 3 : 1;
    const int32_t w = h->width;
    const size_t samples = static_cast<size_t>(w) * ch;
    const size_t padded = static_cast<size_t>(w + 2 * radius) * ch;
    const float inverse = 1.0f / static_cast<float>(filter.scale == 0 ? 1 : filter.scale);
    const int64_t work = static_cast<int64_t>(samples) * h->height * size;
    const bool done = run_bands(h->height, work, progress, [&](int32_t first, int32_t end) {
        std::vector<uint8_t> line(padded);
        std::vector<int32_t> sum(samples);
        for (int32_t y = first; y < end; ++y) {
            std::fill(sum.begin(), sum.end(), 0);
            for (int32_t ky = 0; ky < size; ++ky) {
                const int32_t* k = filter.coefficients[ky];
                if (std::all_of(k, k + size, [](int32_t v) { return v == 0; }))
                    continue;
                const int32_t sy = std::clamp(y + ky - radius, 0, h->height - 1);
                const uint8_t* src = row(image, sy);
                std::memcpy(line.data() + radius * ch, src, samples);
                for (int32_t r = 0; r < radius; ++r) {
                    std::memcpy(line.data() + r * ch, src, ch);
                    std::memcpy(line.data() + (radius + w + r) * ch, src + (w - 1) * ch, ch);
                }
                for (int32_t kx = 0; kx < size; ++kx) {
                    const int32_t weight = k[kx];
                    if (weight == 0)
                        continue;
                    const uint8_t* s = line.data() + kx * ch;
                    int32_t* acc = sum.data();
                    for (size_t i = 0; i < samples; ++i)
                        acc[i] += weight * s[i];
                }
            }
            uint8_t* dst = row(out, y);
            for (size_t i = 0; i < samples; ++i) {
                const float v = static_cast<float>(sum[i]) * inverse;
                dst[i] = static_cast<uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f));
            }
        }
    });
    if (!done) {
        image_free(out);
        return nullptr;
    }
    return out;
}

PmImage* adjust_saturation(const PmImage* image, int32_t saturation, int32_t lightness,
                           const Progress& progress) {
    const PmImageHeader* h = image->header;
    if (h->type == PM_IMAGE_BW)
        return copy_rect(image, nullptr);
    saturation = std::clamp(saturation, -100, 100);
    lightness = std::clamp(lightness, -100, 100);
    uint8_t light[256];
    for (int32_t i = 0; i < 256; ++i)
        light[i] = static_cast<uint8_t>(lightness >= 0 ? i + ((255 - i) * lightness + 50) / 100
                                                       : (i * (100 + lightness) + 50) / 100);
    PmImage* out = image_create(h->type, h->width, h->height, h->xdpi, h->ydpi);
    if (!out)
        return nullptr;
    const int32_t w = h->width;
    const int32_t factor = (100 + saturation) * 256 / 100; // distance scale in 1/256
    const bool colour = h->type == PM_IMAGE_COLOUR;
    const int64_t work = static_cast<int64_t>(h->stride) * h->height * 2;
    const bool done = run_bands(h->height, work, progress, [&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y) {
            const uint8_t* s = row(image, y);
            uint8_t* d = row(out, y);
            if (!colour) {
                for (int32_t x = 0; x < w; ++x)
                    d[x] = light[s[x]];
                continue;
            }
            for (int32_t x = 0; x < w; ++x, s += 3, d += 3) {
                const int32_t l = grey_of(s, 3);
                for (int c = 0; c < 3; ++c)
                    d[c] = light[clamp_byte(l + (((s[c] - l) * factor + 128) >> 8))];
            }
        }
    });
    if (!done) {
        image_free(out);
        return nullptr;
    }
    return out;
}

} // namespace pm::il
