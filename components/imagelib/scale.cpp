// Scaling to a pixel size and resampling to a resolution.
//
// The scaler is separable: each output pixel is a weighted sum over a run of input pixels
// along the row and down the column. The weights depend on the direction of the change
// along each axis on its own. Shrinking uses area averaging: an output pixel covers an interval
// of the input, and each input pixel counts with the length of its overlap, so every input
// pixel contributes exactly once and fine detail (text, halftone) averages to the right grey
// instead of aliasing. Enlarging uses bilinear interpolation between the two nearest input
// pixel centres, the centres of both grids lined up.
//
// Weights are 14-bit fixed point summing to exactly 1; between the passes a level is kept
// times 256 (16 bits), and the second pass rounds once at the end. When shrinking down the
// page, each output row first sums its input rows (whole-row multiply-adds, vector code) and
// then runs across once; when enlarging, input rows are scaled across once each and kept in a
// small ring, as each output row needs only a few consecutive input rows. Either way a page
// needs a few rows of scratch instead of a second page. The pass across gives every output
// pixel the same number of taps (zero weights fill in), so its loop unrolls.
//
// Shrinking by a power of two each way (a page halved or quartered for analysis) is the
// block's mean: plain 16-bit column sums and a rounding shift, the very values the weights
// give there.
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

// The taps again with the same count for every output index, the widest count, padded with
// zero weights and moved left where they would run past the last input index: a loop over a
// known count of taps unrolls and keeps its sums in registers.
struct FixedTaps {
    int32_t count = 0;
    std::vector<int32_t> first;
    std::vector<int32_t> weights; // count per output index
};

FixedTaps fix_taps(const Taps& t, int32_t in) {
    FixedTaps f;
    f.count = std::min(t.widest, in);
    const size_t outputs = t.first.size();
    f.first.resize(outputs);
    f.weights.assign(outputs * f.count, 0);
    for (size_t j = 0; j < outputs; ++j) {
        const int32_t first = std::min(t.first[j], in - f.count);
        f.first[j] = first;
        for (int32_t k = 0; k < t.count[j]; ++k)
            f.weights[j * f.count + (t.first[j] + k - first)] = t.weights[t.offset[j] + k];
    }
    return f;
}

// One row along the horizontal taps: bytes in, levels times 256 out (Shift 6), or levels
// times 256 in, bytes out (Shift 22).
template <int Count, int Channels, int Shift, typename In, typename Out>
void scale_row_fixed(const In* src, const FixedTaps& t, int32_t width, Out* dst) {
    const int32_t* w = t.weights.data();
    for (int32_t x = 0; x < width; ++x, w += Count, dst += Channels) {
        const In* s = src + static_cast<size_t>(t.first[x]) * Channels;
        for (int c = 0; c < Channels; ++c) {
            int32_t v = 1 << (Shift - 1);
            for (int k = 0; k < Count; ++k)
                v += w[k] * s[k * Channels + c];
            dst[c] = static_cast<Out>(v >> Shift);
        }
    }
}

template <int Channels, int Shift, typename In, typename Out>
void scale_row_any(const In* src, const FixedTaps& t, int32_t width, Out* dst) {
    const int32_t* w = t.weights.data();
    for (int32_t x = 0; x < width; ++x, w += t.count, dst += Channels) {
        const In* s = src + static_cast<size_t>(t.first[x]) * Channels;
        for (int c = 0; c < Channels; ++c) {
            int32_t v = 1 << (Shift - 1);
            for (int k = 0; k < t.count; ++k)
                v += w[k] * s[k * Channels + c];
            dst[c] = static_cast<Out>(v >> Shift);
        }
    }
}

template <int Channels, int Shift, typename In, typename Out>
void scale_row_channels(const In* src, const FixedTaps& t, int32_t width, Out* dst) {
    switch (t.count) {
    case 1:
        return scale_row_fixed<1, Channels, Shift>(src, t, width, dst);
    case 2:
        return scale_row_fixed<2, Channels, Shift>(src, t, width, dst);
    case 3:
        return scale_row_fixed<3, Channels, Shift>(src, t, width, dst);
    case 4:
        return scale_row_fixed<4, Channels, Shift>(src, t, width, dst);
    default:
        return scale_row_any<Channels, Shift>(src, t, width, dst);
    }
}

template <int Shift, typename In, typename Out>
void scale_row(const In* src, const FixedTaps& t, int32_t channels, int32_t width, Out* dst) {
    if (channels == 3)
        scale_row_channels<3, Shift>(src, t, width, dst);
    else
        scale_row_channels<1, Shift>(src, t, width, dst);
}

// Weighted sums of whole rows: bytes in, levels times 256 out.
PM_VECTOR_CLONES void sum_byte_rows(const uint8_t* const* rows, const int32_t* weights,
                                    int32_t count, size_t samples, uint32_t* sum, uint16_t* out) {
    std::fill(sum, sum + samples, 32u);
    for (int32_t k = 0; k < count; ++k) {
        const uint8_t* r = rows[k];
        const uint32_t w = static_cast<uint32_t>(weights[k]);
        for (size_t i = 0; i < samples; ++i)
            sum[i] += w * r[i];
    }
    for (size_t i = 0; i < samples; ++i)
        out[i] = static_cast<uint16_t>(sum[i] >> 6);
}

// Weighted sums of whole rows: levels times 256 in, bytes out.
PM_VECTOR_CLONES void sum_level_rows(const uint16_t* const* rows, const int32_t* weights,
                                     int32_t count, size_t samples, uint32_t* sum, uint8_t* out) {
    std::fill(sum, sum + samples, 1u << 21);
    for (int32_t k = 0; k < count; ++k) {
        const uint16_t* r = rows[k];
        const uint32_t w = static_cast<uint32_t>(weights[k]);
        for (size_t i = 0; i < samples; ++i)
            sum[i] += w * r[i];
    }
    for (size_t i = 0; i < samples; ++i)
        out[i] = static_cast<uint8_t>(sum[i] >> 22);
}

// Shrinking down the page: each output row sums its input rows first, so the horizontal pass
// runs once per output row.
void rows_down_first(const PmImage* image, PmImage* out, const FixedTaps& across, const Taps& down,
                     int32_t channels, int32_t first, int32_t end) {
    const size_t inSamples = static_cast<size_t>(image->header->width) * channels;
    std::vector<uint32_t> sum(inSamples);
    std::vector<uint16_t> levels(inSamples);
    std::vector<const uint8_t*> rows(down.widest);
    for (int32_t y = first; y < end; ++y) {
        for (int32_t k = 0; k < down.count[y]; ++k)
            rows[k] = row(image, down.first[y] + k);
        sum_byte_rows(rows.data(), down.weights.data() + down.offset[y], down.count[y], inSamples,
                      sum.data(), levels.data());
        scale_row<22>(levels.data(), across, channels, out->header->width, row(out, y));
    }
}

// Enlarging down the page: input rows scaled across once each, kept in a small ring.
void rows_across_first(const PmImage* image, PmImage* out, const FixedTaps& across,
                       const Taps& down, int32_t channels, int32_t first, int32_t end) {
    const int32_t width = out->header->width;
    const size_t samples = static_cast<size_t>(width) * channels;
    const int32_t ring = down.widest + 1;
    std::vector<uint16_t> scaled(samples * ring);
    std::vector<int32_t> held(ring, -1);
    std::vector<uint32_t> sum(samples);
    std::vector<const uint16_t*> rows(down.widest);
    for (int32_t y = first; y < end; ++y) {
        for (int32_t k = 0; k < down.count[y]; ++k) {
            const int32_t source = down.first[y] + k;
            const int32_t slot = source % ring;
            uint16_t* r = scaled.data() + samples * slot;
            if (held[slot] != source) {
                scale_row<6>(row(image, source), across, channels, width, r);
                held[slot] = source;
            }
            rows[k] = r;
        }
        sum_level_rows(rows.data(), down.weights.data() + down.offset[y], down.count[y], samples,
                       sum.data(), row(out, y));
    }
}

// Shrinking by a power of two each way: each output pixel is the rounded mean of its block,
// what the weights above give exactly there, with plain sums and a shift.
PM_VECTOR_CLONES void sum_column_block(const PmImage* image, int32_t y0, int32_t rows,
                                       size_t samples, uint16_t* sums) {
    std::fill(sums, sums + samples, uint16_t{0});
    for (int32_t k = 0; k < rows; ++k) {
        const uint8_t* r = row(image, y0 + k);
        for (size_t i = 0; i < samples; ++i)
            sums[i] = static_cast<uint16_t>(sums[i] + r[i]);
    }
}

template <int Channels, int Fx>
void block_means(const uint16_t* sums, int32_t shift, int32_t width, uint8_t* dst) {
    const uint32_t half = (1u << shift) >> 1;
    for (int32_t x = 0; x < width; ++x, dst += Channels, sums += Fx * Channels)
        for (int c = 0; c < Channels; ++c) {
            uint32_t t = half;
            for (int32_t k = 0; k < Fx; ++k)
                t += sums[k * Channels + c];
            dst[c] = static_cast<uint8_t>(t >> shift);
        }
}

template <int Channels>
void block_means(const uint16_t* sums, int32_t fx, int32_t shift, int32_t width, uint8_t* dst) {
    switch (fx) {
    case 1:
        return block_means<Channels, 1>(sums, shift, width, dst);
    case 2:
        return block_means<Channels, 2>(sums, shift, width, dst);
    case 4:
        return block_means<Channels, 4>(sums, shift, width, dst);
    case 8:
        return block_means<Channels, 8>(sums, shift, width, dst);
    default:
        return block_means<Channels, 16>(sums, shift, width, dst);
    }
}

void rows_by_blocks(const PmImage* image, PmImage* out, int32_t fx, int32_t fy, int32_t channels,
                    int32_t first, int32_t end) {
    const size_t samples = static_cast<size_t>(image->header->width) * channels;
    std::vector<uint16_t> sums(samples);
    int32_t shift = 0;
    while ((1 << shift) < fx * fy)
        ++shift;
    for (int32_t y = first; y < end; ++y) {
        sum_column_block(image, y * fy, fy, samples, sums.data());
        if (channels == 3)
            block_means<3>(sums.data(), fx, shift, out->header->width, row(out, y));
        else
            block_means<1>(sums.data(), fx, shift, out->header->width, row(out, y));
    }
}

// A power of two that the size divides exactly into `to`, or 0.
int32_t power_of_two_factor(int32_t from, int32_t to) {
    if (from % to != 0)
        return 0;
    const int32_t f = from / to;
    return f <= 16 && (f & (f - 1)) == 0 ? f : 0;
}

PmImage* scale_bytes(const PmImage* image, int32_t width, int32_t height,
                     const Progress& progress) {
    const PmImageHeader* h = image->header;
    const int32_t channels = h->type == PM_IMAGE_COLOUR ? 3 : 1;
    const FixedTaps across = fix_taps(make_taps(h->width, width), h->width);
    const Taps down = make_taps(h->height, height);
    PmImage* out = image_create(h->type, width, height, h->xdpi, h->ydpi);
    if (!out)
        return nullptr;
    const bool downFirst = height < h->height;
    const int32_t fx = power_of_two_factor(h->width, width);
    const int32_t fy = power_of_two_factor(h->height, height);
    const int64_t work =
        (static_cast<int64_t>(h->width) * h->height + int64_t(width) * height) * channels;
    const bool finished = run_bands(height, work, progress, [&](int32_t first, int32_t end) {
        if (fx && fy)
            rows_by_blocks(image, out, fx, fy, channels, first, end);
        else if (downFirst)
            rows_down_first(image, out, across, down, channels, first, end);
        else
            rows_across_first(image, out, across, down, channels, first, end);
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
