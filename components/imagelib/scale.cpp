// Scaling to a pixel size and resampling to a resolution.
//
// The scaler is separable: each output pixel is a weighted sum over a run of input pixels,
// first along the row, then down the column. The weights depend on the direction of the change
// along each axis on its own. Shrinking uses area averaging: an output pixel covers an interval
// of the input, and each input pixel counts with the length of its overlap, so every input
// pixel contributes exactly once and fine detail (text, halftone) averages to the right grey
// instead of aliasing. Enlarging uses bilinear interpolation between the two nearest input
// pixel centres, the centres of both grids lined up.
//
// Weights are 14-bit fixed point summing to exactly 1. The horizontal pass keeps 8 extra bits
// (16-bit intermediates), the vertical pass rounds once at the end. Horizontally scaled rows
// live in a small ring, as each output row needs only a few consecutive input rows, so a page
// needs a few rows of scratch instead of a second page.
//
// Black and white goes through grey and back (threshold at the middle), which keeps thin lines
// when shrinking better than picking pixels would.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "components/imagelib/ops.h"

namespace pm::il {
namespace {

constexpr int32_t kOne = 1 << 14;

struct Taps {
    std::vector<int32_t> first;  // first input index per output index
    std::vector<int32_t> offset; // into weights
    std::vector<int32_t> count;
    std::vector<int32_t> weights;
    int32_t widest = 0;
};

void normalise(std::vector<double>& w, Taps& t, int32_t first) {
    double total = 0;
    for (double v : w)
        total += v;
    t.first.push_back(first);
    t.offset.push_back(static_cast<int32_t>(t.weights.size()));
    t.count.push_back(static_cast<int32_t>(w.size()));
    t.widest = std::max(t.widest, static_cast<int32_t>(w.size()));
    int32_t sum = 0;
    size_t largest = 0;
    for (size_t i = 0; i < w.size(); ++i) {
        const int32_t q = static_cast<int32_t>(std::lround(w[i] / total * kOne));
        t.weights.push_back(q);
        sum += q;
        if (w[i] > w[largest])
            largest = i;
    }
    t.weights[t.offset.back() + largest] += kOne - sum; // rounding goes to the largest weight
}

Taps make_taps(int32_t in, int32_t out) {
    Taps t;
    std::vector<double> w;
    const double scale = static_cast<double>(in) / out;
    for (int32_t j = 0; j < out; ++j) {
        w.clear();
        if (out < in) {
            const double a = j * scale, b = (j + 1) * scale;
            const int32_t first = static_cast<int32_t>(std::floor(a));
            const int32_t last = std::min(in - 1, static_cast<int32_t>(std::ceil(b)) - 1);
            for (int32_t i = first; i <= last; ++i)
                w.push_back(std::max(0.0, std::min<double>(b, i + 1) - std::max<double>(a, i)));
            while (w.size() > 1 && w.back() < 1e-9) // an empty overlap at the end
                w.pop_back();
            normalise(w, t, first);
        } else {
            const double src = std::clamp((j + 0.5) * scale - 0.5, 0.0, in - 1.0);
            const int32_t first = std::min(static_cast<int32_t>(src), in - 1);
            const double f = src - first;
            w.push_back(1.0 - f);
            if (first + 1 < in)
                w.push_back(f);
            normalise(w, t, first);
        }
    }
    return t;
}

// One row along the horizontal taps; values come out times 256.
void scale_row(const uint8_t* src, uint16_t* dst, const Taps& t, int32_t channels, int32_t width) {
    for (int32_t x = 0; x < width; ++x) {
        const uint8_t* s = src + static_cast<size_t>(t.first[x]) * channels;
        const int32_t* w = t.weights.data() + t.offset[x];
        const int32_t n = t.count[x];
        if (channels == 3) {
            int32_t b = 0, g = 0, r = 0;
            for (int32_t k = 0; k < n; ++k, s += 3) {
                b += w[k] * s[0];
                g += w[k] * s[1];
                r += w[k] * s[2];
            }
            dst[3 * x] = static_cast<uint16_t>((b + 32) >> 6);
            dst[3 * x + 1] = static_cast<uint16_t>((g + 32) >> 6);
            dst[3 * x + 2] = static_cast<uint16_t>((r + 32) >> 6);
        } else {
            int32_t v = 0;
            for (int32_t k = 0; k < n; ++k)
                v += w[k] * s[k];
            dst[x] = static_cast<uint16_t>((v + 32) >> 6);
        }
    }
}

PmImage* scale_bytes(const PmImage* image, int32_t width, int32_t height,
                     const Progress& progress) {
    const PmImageHeader* h = image->header;
    const int32_t channels = h->type == PM_IMAGE_COLOUR ? 3 : 1;
    const Taps across = make_taps(h->width, width);
    const Taps down = make_taps(h->height, height);
    PmImage* out = image_create(h->type, width, height, h->xdpi, h->ydpi);
    if (!out)
        return nullptr;
    const size_t samples = static_cast<size_t>(width) * channels;
    const int32_t ring = down.widest + 1;
    const int64_t work =
        (static_cast<int64_t>(h->width) * h->height + int64_t(width) * height) * channels;
    const bool finished = run_bands(height, work, progress, [&](int32_t firstRow, int32_t endRow) {
        std::vector<uint16_t> rows(samples * ring);
        std::vector<int32_t> held(ring, -1);
        std::vector<int32_t> sum(samples);
        for (int32_t y = firstRow; y < endRow; ++y) {
            std::fill(sum.begin(), sum.end(), 0);
            const int32_t* w = down.weights.data() + down.offset[y];
            for (int32_t k = 0; k < down.count[y]; ++k) {
                const int32_t source = down.first[y] + k;
                const int32_t slot = source % ring;
                uint16_t* scaled = rows.data() + samples * slot;
                if (held[slot] != source) {
                    scale_row(row(image, source), scaled, across, channels, width);
                    held[slot] = source;
                }
                const int32_t weight = w[k];
                for (size_t i = 0; i < samples; ++i)
                    sum[i] += weight * scaled[i];
            }
            uint8_t* dst = row(out, y);
            for (size_t i = 0; i < samples; ++i)
                dst[i] = static_cast<uint8_t>((sum[i] + (1 << 21)) >> 22);
        }
    });
    if (!finished) {
        image_free(out);
        return nullptr;
    }
    return out;
}

} // namespace

PmImage* scale_to(const PmImage* image, int32_t width, int32_t height, const Progress& progress) {
    const PmImageHeader* h = image->header;
    if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide)
        return nullptr;
    PmImage* out;
    if (width == h->width && height == h->height) {
        out = copy_rect(image, nullptr);
    } else if (h->type == PM_IMAGE_BW) {
        PmImage* grey = convert_type(image, PM_IMAGE_GREY, 3, 128);
        PmImage* scaled = grey ? scale_bytes(grey, width, height, progress) : nullptr;
        image_free(grey);
        out = scaled ? convert_type(scaled, PM_IMAGE_BW, 3, 128) : nullptr;
        image_free(scaled);
    } else {
        out = scale_bytes(image, width, height, progress);
    }
    if (!out)
        return nullptr;
    // The picture keeps its size on paper: the resolution follows the pixel count.
    image_set_resolution(out, static_cast<int32_t>(std::lround(double(h->xdpi) * width / h->width)),
                         static_cast<int32_t>(std::lround(double(h->ydpi) * height / h->height)));
    return out;
}

PmImage* resample_to(const PmImage* image, int32_t xdpi, int32_t ydpi, const Progress& progress) {
    const PmImageHeader* h = image->header;
    if (xdpi <= 0 || ydpi <= 0 || h->xdpi <= 0 || h->ydpi <= 0)
        return nullptr;
    const double w = std::round(double(h->width) * xdpi / h->xdpi);
    const double ht = std::round(double(h->height) * ydpi / h->ydpi);
    if (w > kMaxImageSide || ht > kMaxImageSide)
        return nullptr;
    PmImage* out = scale_to(image, std::max(1, static_cast<int32_t>(w)),
                            std::max(1, static_cast<int32_t>(ht)), progress);
    if (out)
        image_set_resolution(out, xdpi, ydpi);
    return out;
}

} // namespace pm::il
