/*
 * Turns glass pixels into scan lines in two fixed-point passes. The constructor either finds that
 * lines can be handed out as they lie in the glass, in which case it builds no tables and
 * glassLine() is the one to call, or has makeAxisTaps() work out pixels and weights for each
 * direction. line() then combines rows that filteredRow() has filtered across and kept in a small
 * window. Successive calls share that window and the scratch buffers, so one object cannot serve
 * two threads at once.
 */
#include "components/scanner/virtual/resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pm::scanner {
namespace {

constexpr int32_t kOne = 1 << kWeightBits;

// Weights in 1/kOne summing to exactly kOne; the rounding goes to the largest weight.
void quantise(const std::vector<double>& w, AxisTaps& taps) {
    double total = 0;
    for (double v : w)
        total += v;
    int32_t sum = 0;
    size_t largest = 0;
    const size_t at = taps.weights.size();
    for (size_t i = 0; i < w.size(); ++i) {
        // Dividing by the total lets a strip cut short by the glass's edge still count in full.
        // The weights must not be empty or add up to zero.
        const int32_t q = int32_t(std::lround(w[i] / total * kOne));
        taps.weights.push_back(q);
        sum += q;
        if (w[i] > w[largest])
            largest = i;
    }
    // Three equal weights give 5461 each, 16383 together, so the first becomes 5462. With an exact
    // sum a flat area keeps its level, and full white stays at 65280, inside 16 bits.
    taps.weights[at + largest] += kOne - sum;
}

} // namespace

AxisTaps makeAxisTaps(double start, double step, uint32_t outputCount, uint32_t glassSize) {
    AxisTaps taps;
    taps.first.resize(outputCount);
    taps.offset.resize(outputCount);
    taps.count.resize(outputCount);
    const double last = double(glassSize);
    std::vector<double> w;
    for (uint32_t i = 0; i < outputCount; ++i) {
        taps.offset[i] = uint32_t(taps.weights.size());
        w.clear();
        if (step >= 1.0) {
            // Start 0 and step 2.5 give output pixel 1 the strip 2.5 to 5: glass pixels 2, 3 and 4
            // with overlaps 0.5, 1 and 1, which quantise() turns into 3277, 6553 and 6554.
            double a = std::clamp(start + i * step, 0.0, last);
            double b = std::clamp(start + (i + 1) * step, 0.0, last);
            if (b - a < 1e-9) { // a strip past the glass's edge sees the edge pixel
                taps.first[i] = uint32_t(std::min(std::floor(a), last - 1));
                w.push_back(1.0);
            } else {
                uint32_t k0 = uint32_t(std::floor(a));
                uint32_t k1 = std::min(uint32_t(std::ceil(b)), glassSize);
                taps.first[i] = k0;
                for (uint32_t k = k0; k < k1; ++k)
                    w.push_back(std::max(std::min(b, k + 1.0) - std::max(a, double(k)), 0.0));
                // Rounding can leave b a hair above a whole number; ceil() then adds a pixel that
                // contributes nothing but would raise the count.
                while (w.size() > 1 && w.back() < 1e-9) // an empty overlap at the end
                    w.pop_back();
            }
        } else {
            // The last 0.5 moves from edge coordinates to pixel centres. Start 0 and step 0.5 put
            // output pixel 1 at 0.25, so glass pixels 0 and 1 weigh 12288 and 4096; output pixel 0
            // falls at -0.25 and takes glass pixel 0 alone.
            double centre = start + (i + 0.5) * step - 0.5;
            double k = std::floor(centre);
            double f = centre - k;
            if (k < 0) {
                k = 0;
                f = 0;
            }
            // From here on there is no right-hand neighbour to blend with, so the last pixel
            // stands alone.
            if (k >= last - 1) {
                taps.first[i] = glassSize - 1;
                w.push_back(1.0);
            } else {
                taps.first[i] = uint32_t(k);
                w.push_back(1.0 - f);
                // A zero weight is left out so that the count stays 1 and line() can simply copy
                // the row.
                if (f > 0)
                    w.push_back(f);
            }
        }
        quantise(w, taps);
        taps.count[i] = uint32_t(taps.weights.size()) - taps.offset[i];
        taps.widest = std::max(taps.widest, taps.count[i]);
    }
    return taps;
}

GlassResampler::GlassResampler(std::shared_ptr<const Glass> glass, double left, double top,
                               double stepX, double stepY, uint32_t width, uint32_t lines,
                               bool grey, GreyWeights weights)
    : glass_(std::move(glass)), width_(width), channels_(grey ? 1 : 3), greyWeights_(weights) {
    // At the glass's own resolution the sensor's elements are the glass's pixels: the area
    // starts at the nearest one, and every line is a run of the glass's own pixels.
    if (stepX == 1.0)
        left = std::round(left);
    if (stepY == 1.0)
        top = std::round(top);
    if (stepX == 1.0 && stepY == 1.0 && left >= 0 && top >= 0) {
        left_ = uint32_t(left);
        top_ = uint32_t(top);
        // The sums are 64-bit so that they cannot wrap. An area reaching past the glass takes the
        // filtered path instead, where the edge pixels are repeated.
        exact_ =
            uint64_t(left_) + width <= glass_->width && uint64_t(top_) + lines <= glass_->height;
    }
    if (exact_)
        return;
    across_ = makeAxisTaps(left, stepX, width, glass_->width);
    down_ = makeAxisTaps(top, stepY, lines, glass_->height);
    glassFirst_ = glass_->width;
    for (uint32_t x = 0; x < width; ++x) {
        glassFirst_ = std::min(glassFirst_, across_.first[x]);
        glassEnd_ = std::max(glassEnd_, across_.first[x] + across_.count[x]);
    }
    if (grey)
        greyRow_.resize(glass_->width);
    // The rows one line needs are consecutive and number at most widest, so no two of them share a
    // slot.
    const size_t slots = down_.widest + 1;
    window_.assign(slots, std::vector<uint16_t>(size_t(width_) * channels_));
    // -1 matches no row number, so a slot is filled before its first use.
    windowRow_.assign(slots, -1);
    sums_.resize(size_t(width_) * channels_);
}

const uint8_t* GlassResampler::glassLine(uint32_t y) const {
    return glass_->row(top_ + y) + size_t(left_) * 3;
}

const uint16_t* GlassResampler::filteredRow(uint32_t glassY) {
    const size_t slot = glassY % window_.size();
    std::vector<uint16_t>& out = window_[slot];
    if (windowRow_[slot] == glassY)
        return out.data();
    const uint8_t* src = glass_->row(glassY);
    const uint32_t* first = across_.first.data();
    const uint32_t* offset = across_.offset.data();
    const uint32_t* count = across_.count.data();
    const int32_t* weights = across_.weights.data();
    if (channels_ == 3) {
        for (uint32_t x = 0; x < width_; ++x) {
            const uint8_t* p = src + size_t(first[x]) * 3;
            const int32_t* w = weights + offset[x];
            // The largest sum is 255 * 16384 = 4177920, which the shift by 6 brings to 65280.
            int32_t r = 0, g = 0, b = 0;
            for (uint32_t t = 0; t < count[x]; ++t, p += 3) {
                r += w[t] * p[0];
                g += w[t] * p[1];
                b += w[t] * p[2];
            }
            // Levels times 256 from weights times 2^14.
            out[x * 3] = uint16_t((r + 32) >> 6);
            out[x * 3 + 1] = uint16_t((g + 32) >> 6);
            out[x * 3 + 2] = uint16_t((b + 32) >> 6);
        }
    } else {
        const GreyWeights& k = greyWeights_;
        uint16_t* grey = greyRow_.data();
        for (uint32_t x = glassFirst_; x < glassEnd_; ++x) {
            const uint8_t* p = src + size_t(x) * 3;
            // With weights summing to 65536, white gives 255 * 65536, and the shift by 8 leaves
            // 65280.
            grey[x] = uint16_t((k.red * p[0] + k.green * p[1] + k.blue * p[2] + 128) >> 8);
        }
        for (uint32_t x = 0; x < width_; ++x) {
            const uint16_t* p = grey + first[x];
            const int32_t* w = weights + offset[x];
            uint32_t v = 0;
            for (uint32_t t = 0; t < count[x]; ++t)
                v += uint32_t(w[t]) * p[t];
            out[x] = uint16_t((v + kOne / 2) >> kWeightBits);
        }
    }
    windowRow_[slot] = glassY;
    return out.data();
}

void GlassResampler::line(uint32_t y, uint16_t* values) {
    const size_t n = size_t(width_) * channels_;
    const int32_t* w = down_.weights.data() + down_.offset[y];
    // A single tap weighs exactly kOne, so the filtered row already is the result.
    if (down_.count[y] == 1) {
        std::memcpy(values, filteredRow(down_.first[y]), n * sizeof(uint16_t));
        return;
    }
    uint32_t* sum = sums_.data();
    // Starting from half of kOne makes the final shift round to nearest instead of down. The
    // largest total, 65280 * 16384 plus this half, is about 1.07 billion and fits 32 bits.
    std::fill(sum, sum + n, uint32_t(kOne / 2));
    for (uint32_t t = 0; t < down_.count[y]; ++t) {
        const uint16_t* row = filteredRow(down_.first[y] + t);
        const uint32_t weight = uint32_t(w[t]);
        for (size_t i = 0; i < n; ++i)
            sum[i] += weight * row[i];
    }
    for (size_t i = 0; i < n; ++i)
        values[i] = uint16_t(sum[i] >> kWeightBits);
}

} // namespace pm::scanner
