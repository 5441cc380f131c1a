#include "components/scanner/virtual/scan_session.h"

#include <algorithm>
#include <cmath>

namespace pm::scanner {

int32_t computeFrame(const PmScanParams& p, const ScannerLimits& limits, Frame& frame) {
    if (p.colourMode > 2)
        return PM_SCAN_BAD_ARGUMENT;
    const auto mode = static_cast<ColourMode>(p.colourMode);
    const uint32_t xdpi = p.xdpi, ydpi = p.ydpi;
    const double left = p.left, top = p.top, width = p.width, height = p.height;
    if (p.bitsPerPixel != bitsForMode(mode) || xdpi < limits.lowestDpi ||
        xdpi > limits.highestDpi || ydpi < limits.lowestDpi || ydpi > limits.highestDpi)
        return PM_SCAN_BAD_ARGUMENT;
    // Thousandths of an inch turned into doubles can land a hair below zero.
    constexpr double slack = 1e-6;
    if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(width) ||
        !std::isfinite(height) || left < -slack || top < -slack || width <= 0 || height <= 0 ||
        left >= limits.glassWidthInches || top >= limits.glassHeightInches)
        return PM_SCAN_BAD_ARGUMENT;
    Frame f;
    f.mode = mode;
    f.xdpi = xdpi;
    f.ydpi = ydpi;
    f.left = std::max(left, 0.0);
    f.top = std::max(top, 0.0);
    const double w = std::min(width, limits.glassWidthInches - f.left);
    const double h = std::min(height, limits.glassHeightInches - f.top);
    const double pixels = std::floor(w * xdpi + 0.5), lines = std::floor(h * ydpi + 0.5);
    if (pixels < 1 || lines < 1)
        return PM_SCAN_BAD_ARGUMENT;
    f.pixels = uint32_t(pixels);
    f.lines = uint32_t(lines);
    f.bytesPerLine = uint32_t(storedBytesPerLine(mode, f.pixels));
    frame = f;
    return 0;
}

ScanSession::ScanSession(const Frame& frame, std::shared_ptr<const Glass> glass, double glassDpi,
                         const SensorSettings& sensor, std::vector<uint16_t> tone)
    : frame_(frame),
      resampler_(std::move(glass), frame.left * glassDpi, frame.top * glassDpi,
                 glassDpi / frame.xdpi, glassDpi / frame.ydpi, frame.pixels, frame.lines),
      sensor_(sensor), tone_(std::move(tone)), maxLevel_((1u << sensor.inputBitDepth) - 1),
      levelScale_(float(maxLevel_) / 255.0f), rgb_(size_t(frame.pixels) * 3), grey_(frame.pixels) {}

// The sensor's level for a glass value, through the tone table, cut to the top 8 bits.
uint8_t ScanSession::level(float value, uint32_t channel) const {
    uint32_t l = uint32_t(std::clamp(value, 0.0f, 255.0f) * levelScale_ + 0.5f);
    if (!tone_.empty())
        l = std::min<uint32_t>(tone_[size_t(channel) * (maxLevel_ + 1) + l], maxLevel_);
    return uint8_t(l >> (sensor_.inputBitDepth - 8));
}

void ScanSession::makeLine(uint8_t* out) {
    resampler_.line(next_++, rgb_.data());
    const uint32_t n = frame_.pixels;
    if (frame_.mode == ColourMode::Colour) {
        std::fill(out + size_t(n) * 3, out + frame_.bytesPerLine, 0);
        for (uint32_t x = 0; x < n; ++x) {
            out[x * 3] = level(rgb_[x * 3 + 2], 2);
            out[x * 3 + 1] = level(rgb_[x * 3 + 1], 1);
            out[x * 3 + 2] = level(rgb_[x * 3], 0);
        }
        return;
    }
    for (uint32_t x = 0; x < n; ++x) {
        const float* p = &rgb_[x * 3];
        float g = sensor_.sensorKind == 1   ? p[0]
                  : sensor_.sensorKind == 2 ? p[1]
                  : sensor_.sensorKind == 3 ? p[2]
                                            : 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
        grey_[x] = level(g, 0);
    }
    if (frame_.mode == ColourMode::Grey) {
        std::copy(grey_.begin(), grey_.end(), out);
        std::fill(out + n, out + frame_.bytesPerLine, 0);
    } else {
        packBlackWhite(grey_.data(), n, sensor_.threshold, out, frame_.bytesPerLine);
    }
}

void ScanSession::readLines(uint8_t* destination, uint32_t count) {
    count = std::min(count, remaining());
    for (uint32_t k = 0; k < count; ++k)
        makeLine(lineSlot(destination, count, k, frame_.bytesPerLine));
}

} // namespace pm::scanner
