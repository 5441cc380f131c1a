// Convolution with a 3 x 3 or 5 x 5 kernel, and the saturation and lightness adjustment.
//
// Convolution: each output sample is the kernel-weighted sum of the samples around it, divided
// by the kernel's scale and clipped to 0..255. Beyond the picture's edge the edge pixels
// repeat, so a smoothing kernel neither darkens nor lightens the border. Black and white images
// pass through unchanged: a kernel over one-bit pixels means nothing.
//
// The sum runs as whole-row multiply-adds, one per non-zero coefficient, each reading its
// source row shifted by the coefficient's column: the compiler turns those into vector code.
// Only the few samples within the kernel's reach of the left and right edges need the repeated
// edge pixels; they are summed one by one. The usual kernels (small coefficients, such as the
// deskew filter's sharpening cross) keep every partial sum within 16 bits, which doubles the
// samples per vector instruction; a power-of-two scale divides by a rounding shift. Rows are
// summed in chunks that stay in the first-level cache.
//
// Saturation moves each colour away from (or towards) its own luminance: the amount s
// (-100 .. 100) scales that distance by (100 + s)/100, so -100 gives grey and 100 doubles it.
// Lightness a (-100 .. 100) then takes each level a percent of the way to white (a > 0) or to
// black (a < 0). Grey images take the lightness only.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "components/imagelib/ops.h"

namespace pm::il {

namespace {

// One non-zero coefficient: the source row (kernel row) it reads and its column shift.
struct Tap {
    int32_t row;
    int32_t shift; // in samples
    int32_t weight;
};

struct Kernel {
    std::vector<Tap> taps;
    int32_t reach = 0;   // columns the kernel reaches to either side
    int32_t scale = 1;   // the divisor
    int32_t shift = -1;  // log2 of a power-of-two scale, else -1
    bool narrow = false; // every partial sum, and the rounding, fits 16 bits
};

// The sample's sum where the kernel reaches past the left or right edge: the edge repeats.
int32_t edge_sum(const Kernel& k, const uint8_t* const* rows, int32_t i, int32_t ch, int32_t w) {
    const int32_t x = i / ch, c = i % ch;
    int32_t v = 0;
    for (const Tap& t : k.taps) {
        const int32_t sx = std::clamp(x + t.shift / ch, 0, w - 1);
        v += t.weight * rows[t.row][sx * ch + c];
    }
    return v;
}

uint8_t finish(const Kernel& k, int32_t sum) {
    if (k.shift >= 0) {
        // floor(sum / scale + 1/2), what the division below gives for a power of two.
        const int32_t v = (sum + (k.scale >> 1)) >> k.shift;
        return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
    const float v = static_cast<float>(sum) * (1.0f / static_cast<float>(k.scale));
    return static_cast<uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f));
}

// The common case: a few taps, 16-bit sums, a shift. All taps in one pass, no sums stored.
template <int N>
PM_TEMPLATE_CLONES void fused_interior(const Kernel& k, const uint8_t* const* rows, int32_t lo,
                                       int32_t hi, uint8_t* __restrict dst) {
    const uint8_t* src[N];
    int16_t w[N];
    for (int t = 0; t < N; ++t) {
        src[t] = rows[k.taps[t].row] + k.taps[t].shift;
        w[t] = static_cast<int16_t>(k.taps[t].weight);
    }
    const int16_t half = static_cast<int16_t>(k.scale >> 1);
    const int32_t shift = k.shift;
    for (int32_t i = lo; i < hi; ++i) {
        int16_t v = half;
        for (int t = 0; t < N; ++t)
            v = static_cast<int16_t>(v + w[t] * src[t][i]);
        v = static_cast<int16_t>(v >> shift);
        dst[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
}

// Any kernel: one whole-row multiply-add per tap into sums of type Sum, in cache-sized chunks.
template <typename Sum>
void chunked_interior(const Kernel& k, const uint8_t* const* rows, int32_t lo, int32_t hi, Sum* acc,
                      uint8_t* dst) {
    constexpr int32_t kChunk = 2048;
    for (int32_t c0 = lo; c0 < hi; c0 += kChunk) {
        const int32_t c1 = std::min(hi, c0 + kChunk);
        for (size_t t = 0; t < k.taps.size(); ++t) {
            const uint8_t* s = rows[k.taps[t].row] + k.taps[t].shift;
            const Sum w = static_cast<Sum>(k.taps[t].weight);
            if (t == 0)
                for (int32_t i = c0; i < c1; ++i)
                    acc[i - c0] = static_cast<Sum>(w * s[i]);
            else
                for (int32_t i = c0; i < c1; ++i)
                    acc[i - c0] = static_cast<Sum>(acc[i - c0] + w * s[i]);
        }
        if (k.shift >= 0) {
            const int32_t half = k.scale >> 1;
            for (int32_t i = c0; i < c1; ++i) {
                const int32_t v = (static_cast<int32_t>(acc[i - c0]) + half) >> k.shift;
                dst[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        } else {
            for (int32_t i = c0; i < c1; ++i)
                dst[i] = finish(k, acc[i - c0]);
        }
    }
}

void convolve_row(const Kernel& k, const uint8_t* const* rows, int32_t w, int32_t ch,
                  std::vector<int32_t>& scratch, uint8_t* dst) {
    const int32_t samples = w * ch;
    // Interior samples: every tap's shifted read stays on the row.
    const int32_t lo = std::min(k.reach * ch, samples);
    const int32_t hi = std::max(lo, samples - k.reach * ch);
    if (k.narrow && k.shift >= 0 && k.taps.size() <= 9) {
        switch (k.taps.size()) {
        case 1:
            fused_interior<1>(k, rows, lo, hi, dst);
            break;
        case 2:
            fused_interior<2>(k, rows, lo, hi, dst);
            break;
        case 3:
            fused_interior<3>(k, rows, lo, hi, dst);
            break;
        case 4:
            fused_interior<4>(k, rows, lo, hi, dst);
            break;
        case 5:
            fused_interior<5>(k, rows, lo, hi, dst);
            break;
        case 6:
            fused_interior<6>(k, rows, lo, hi, dst);
            break;
        case 7:
            fused_interior<7>(k, rows, lo, hi, dst);
            break;
        case 8:
            fused_interior<8>(k, rows, lo, hi, dst);
            break;
        default:
            fused_interior<9>(k, rows, lo, hi, dst);
            break;
        }
    } else if (k.narrow) {
        chunked_interior(k, rows, lo, hi, reinterpret_cast<int16_t*>(scratch.data()), dst);
    } else {
        chunked_interior(k, rows, lo, hi, scratch.data(), dst);
    }
    for (int32_t i = 0; i < lo; ++i)
        dst[i] = finish(k, edge_sum(k, rows, i, ch, w));
    for (int32_t i = hi; i < samples; ++i)
        dst[i] = finish(k, edge_sum(k, rows, i, ch, w));
}

} // namespace

PmImage* convolve(const PmImage* image, const PmFilterRecord& filter, const Progress& progress) {
    const PmImageHeader* h = image->header;
    if (h->type == PM_IMAGE_BW)
        return copy_rect(image, nullptr);
    const int32_t size = filter.size5x5 ? 5 : 3, radius = size / 2;
    const int32_t ch = h->type == PM_IMAGE_COLOUR ? 3 : 1;
    Kernel k;
    int64_t magnitude = 0; // the largest sum of magnitudes a sample can see
    for (int32_t ky = 0; ky < size; ++ky)
        for (int32_t kx = 0; kx < size; ++kx)
            if (const int32_t c = filter.coefficients[ky][kx]) {
                k.taps.push_back({ky, (kx - radius) * ch, c});
                magnitude += std::abs(static_cast<int64_t>(c)) * 255;
                k.reach = std::max(k.reach, std::abs(kx - radius));
            }
    if (k.taps.empty())
        k.taps.push_back({radius, 0, 0});
    k.scale = filter.scale == 0 ? 1 : filter.scale;
    if (k.scale > 0 && (k.scale & (k.scale - 1)) == 0)
        for (k.shift = 0; (1 << k.shift) < k.scale;)
            ++k.shift;
    // Sums that could leave 32 bits would wrap: such a kernel is refused.
    if (magnitude + std::abs(static_cast<int64_t>(k.scale)) > std::numeric_limits<int32_t>::max())
        return nullptr;
    k.narrow = magnitude + (k.scale >> 1) <= std::numeric_limits<int16_t>::max();
    PmImage* out = image_create(h->type, h->width, h->height, h->xdpi, h->ydpi);
    if (!out)
        return nullptr;
    const int64_t work =
        static_cast<int64_t>(h->width) * ch * h->height * static_cast<int64_t>(k.taps.size());
    const bool done = run_bands(h->height, work, progress, [&](int32_t first, int32_t end) {
        std::vector<int32_t> scratch(2048);
        const uint8_t* rows[5];
        for (int32_t y = first; y < end; ++y) {
            for (int32_t ky = 0; ky < size; ++ky)
                rows[ky] = row(image, std::clamp(y + ky - radius, 0, h->height - 1));
            convolve_row(k, rows, h->width, ch, scratch, row(out, y));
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
