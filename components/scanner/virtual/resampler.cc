#include "components/scanner/virtual/resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pm::scanner {

AxisTaps makeAxisTaps(double start, double step, uint32_t outputCount, uint32_t glassSize) {
    AxisTaps taps;
    taps.first.resize(outputCount);
    taps.offset.resize(outputCount);
    taps.count.resize(outputCount);
    const double last = double(glassSize);
    for (uint32_t i = 0; i < outputCount; ++i) {
        taps.offset[i] = uint32_t(taps.weights.size());
        if (step >= 1.0) {
            double a = std::clamp(start + i * step, 0.0, last);
            double b = std::clamp(start + (i + 1) * step, 0.0, last);
            if (b - a < 1e-9) { // a strip past the glass's edge sees the edge pixel
                uint32_t k = uint32_t(std::min(std::floor(a), last - 1));
                taps.first[i] = k;
                taps.weights.push_back(1.0f);
            } else {
                uint32_t k0 = uint32_t(std::floor(a));
                uint32_t k1 = std::min(uint32_t(std::ceil(b)), glassSize);
                taps.first[i] = k0;
                for (uint32_t k = k0; k < k1; ++k) {
                    double overlap = std::min(b, k + 1.0) - std::max(a, double(k));
                    taps.weights.push_back(float(std::max(overlap, 0.0) / (b - a)));
                }
            }
        } else {
            double centre = start + (i + 0.5) * step - 0.5;
            double k = std::floor(centre);
            double f = centre - k;
            if (k < 0) {
                k = 0;
                f = 0;
            }
            if (k >= last - 1) {
                taps.first[i] = glassSize - 1;
                taps.weights.push_back(1.0f);
            } else {
                taps.first[i] = uint32_t(k);
                taps.weights.push_back(float(1.0 - f));
                taps.weights.push_back(float(f));
            }
        }
        taps.count[i] = uint32_t(taps.weights.size()) - taps.offset[i];
        taps.widest = std::max(taps.widest, taps.count[i]);
    }
    return taps;
}

GlassResampler::GlassResampler(std::shared_ptr<const Glass> glass, double left, double top,
                               double stepX, double stepY, uint32_t width, uint32_t lines)
    : glass_(std::move(glass)), width_(width),
      across_(makeAxisTaps(left, stepX, width, glass_->width)),
      down_(makeAxisTaps(top, stepY, lines, glass_->height)) {
    size_t slots = down_.widest + 1;
    window_.assign(slots, std::vector<float>(size_t(width_) * 3));
    windowRow_.assign(slots, -1);
}

const float* GlassResampler::filteredRow(uint32_t glassY) {
    size_t slot = glassY % window_.size();
    std::vector<float>& out = window_[slot];
    if (windowRow_[slot] == glassY)
        return out.data();
    const uint8_t* src = glass_->row(glassY);
    for (uint32_t x = 0; x < width_; ++x) {
        const uint8_t* p = src + size_t(across_.first[x]) * 3;
        const float* w = across_.weights.data() + across_.offset[x];
        float r = 0, g = 0, b = 0;
        for (uint32_t t = 0; t < across_.count[x]; ++t, p += 3) {
            r += w[t] * p[0];
            g += w[t] * p[1];
            b += w[t] * p[2];
        }
        out[x * 3] = r;
        out[x * 3 + 1] = g;
        out[x * 3 + 2] = b;
    }
    windowRow_[slot] = glassY;
    return out.data();
}

void GlassResampler::line(uint32_t y, float* rgb) {
    const size_t n = size_t(width_) * 3;
    const float* w = down_.weights.data() + down_.offset[y];
    if (down_.count[y] == 1) {
        std::memcpy(rgb, filteredRow(down_.first[y]), n * sizeof(float));
        return;
    }
    std::fill(rgb, rgb + n, 0.0f);
    for (uint32_t t = 0; t < down_.count[y]; ++t) {
        const float* row = filteredRow(down_.first[y] + t);
        const float weight = w[t];
        for (size_t i = 0; i < n; ++i)
            rgb[i] += weight * row[i];
    }
}

} // namespace pm::scanner
