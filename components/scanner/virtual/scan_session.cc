/*
 * Checks a requested area against the scanner's limits, then turns glass pixels into output lines
 * one at a time. computeFrame comes first, and its Frame sizes the buffers and level tables that
 * the ScanSession constructor builds. After that readLines calls makeLine, which takes the next
 * line number from next_, gets samples straight from a glass line or through the resampler, and
 * maps them to bytes. Colour leaves as blue, green, red and grey as one byte a pixel, while black
 * and white is packed from a grey line. Lines are made strictly in order, with no way back.
 */
#include "components/scanner/virtual/scan_session.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pm::scanner {

// The result is built in a local Frame and copied out last, so the caller's frame is untouched on
// an error.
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
    // NaN needs the isfinite tests: every comparison after them is false for it and would let it
    // through.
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
    // The start is clamped before the size is cut. On glass 8.5 inches wide, left 1 and width 8
    // leave 7.5 inches, which is 2250 pixels at 300 dpi.
    const double w = std::min(width, limits.glassWidthInches - f.left);
    const double h = std::min(height, limits.glassHeightInches - f.top);
    // Rounds half up. A width of 0.001 inch at 300 dpi gives 0.3, so 0 pixels, and is refused.
    const double pixels = std::floor(w * xdpi + 0.5), lines = std::floor(h * ydpi + 0.5);
    if (pixels < 1 || lines < 1)
        return PM_SCAN_BAD_ARGUMENT;
    f.pixels = uint32_t(pixels);
    f.lines = uint32_t(lines);
    f.bytesPerLine = uint32_t(storedBytesPerLine(mode, f.pixels));
    frame = f;
    return 0;
}

namespace {

// A single-channel weight of 65536 takes level 255 to (65536 * 255 + 128) >> 8 = 65280, the last
// index of a levels table.
GreyWeights greyWeights(uint32_t sensorKind) {
    switch (sensorKind) {
    case 1:
        return {65536, 0, 0};
    case 2:
        return {0, 65536, 0};
    case 3:
        return {0, 0, 65536};
    default:
        return {};
    }
}

// Red, green, blue to blue, green, red. Where the compiler offers vector shuffles, five pixels
// go per 16-byte shuffle (the 16th byte written is the next step's first), built for AVX2 too
// where the processor has it.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target_clones("avx2", "default")))
#endif
void swapRedBlue(const uint8_t* src, uint8_t* out, uint32_t n) {
    uint32_t x = 0;
#if defined(__GNUC__)
    typedef uint8_t Bytes __attribute__((vector_size(16)));
    // Each step reads and writes 16 bytes but advances 15, so a sixth pixel must exist to hold the
    // extra byte. With n = 6 the vector step does five pixels and the loop below rewrites the last
    // one.
    for (; x + 6 <= n; x += 5) {
        Bytes v;
        std::memcpy(&v, src + size_t(x) * 3, 16);
#if defined(__clang__)
        v = __builtin_shufflevector(v, v, 2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
#else
        v = __builtin_shuffle(v, Bytes{2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15});
#endif
        std::memcpy(out + size_t(x) * 3, &v, 16);
    }
#endif
    for (; x < n; ++x) {
        out[x * 3] = src[x * 3 + 2];
        out[x * 3 + 1] = src[x * 3 + 1];
        out[x * 3 + 2] = src[x * 3];
    }
}

// Grey at 16 sensor bits without a tone table: the level table holds (v * 257 + 128) >> 16 for
// a glass level v times 256, so it is computed instead of looked up, over whole vectors of
// pixels.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target_clones("avx2", "default")))
#endif
void plainGrey(const uint8_t* src, uint8_t* grey, size_t n, GreyWeights k) {
    for (size_t x = 0; x < n; ++x) {
        const uint32_t v =
            (k.red * src[3 * x] + k.green * src[3 * x + 1] + k.blue * src[3 * x + 2] + 128) >> 8;
        grey[x] = uint8_t((v * 257 + 128) >> 16);
    }
}

} // namespace

// makeLevels asks resampler_.exact() and reads sensor_, so it can only run once the members are
// built.
ScanSession::ScanSession(const Frame& frame, std::shared_ptr<const Glass> glass, double glassDpi,
                         const SensorSettings& sensor, const std::vector<uint16_t>& tone)
    : frame_(frame), sensor_(sensor),
      resampler_(std::move(glass), frame.left * glassDpi, frame.top * glassDpi,
                 glassDpi / frame.xdpi, glassDpi / frame.ydpi, frame.pixels, frame.lines,
                 frame.mode != ColourMode::Colour, greyWeights(sensor.sensorKind)) {
    makeLevels(tone);
    const bool colour = frame.mode == ColourMode::Colour;
    // Exact colour lines are read directly from the glass and need no sample buffer.
    if (!(colour && resampler_.exact()))
        values_.resize(size_t(frame.pixels) * (colour ? 3 : 1));
    if (frame.mode == ColourMode::BlackWhite)
        grey_.resize(frame.pixels);
}

// The sensor's level for a glass level, through the tone table, cut to the top 8 bits. The
// glass level comes in 1/256 steps; the tables are made once per scan so that a line costs one
// lookup per sample.
void ScanSession::makeLevels(const std::vector<uint16_t>& tone) {
    const uint32_t depth = sensor_.inputBitDepth;
    const uint32_t maxLevel = (1u << depth) - 1;
    const float levelScale = float(maxLevel) / 255.0f; // sensor levels per glass level
    // `fixed` is a glass level times 256. At depth 16 without a tone table, level 128 becomes 128
    // * 257 = 32896, and the top 8 bits give 128 again.
    const auto level = [&](uint32_t channel, uint32_t fixed) {
        const float value = float(fixed) / 256.0f;
        uint32_t l = uint32_t(value * levelScale + 0.5f);
        // A tone entry may exceed the sensor's range. At depth 12 an entry of 5000 would shift to
        // 312 and wrap to 56, so it is held at 4095, which gives 255.
        if (!tone.empty())
            l = std::min<uint32_t>(tone[size_t(channel) * (maxLevel + 1) + l], maxLevel);
        return uint8_t(l >> (depth - 8));
    };
    const bool colour = frame_.mode == ColourMode::Colour;
    const uint32_t channels = colour ? 3 : 1;
    identity_ = true;
    for (uint32_t c = 0; c < channels; ++c)
        for (uint32_t v = 0; v < 256; ++v) {
            bytes_[c][v] = level(c, v << 8);
            identity_ = identity_ && bytes_[c][v] == v;
        }
    if (colour && resampler_.exact())
        return; // whole glass levels only
    // Stays true only if every entry equals the formula in plainGrey, so makeLine can swap the
    // lookup for the computation without changing a byte.
    plainGrey_ = !colour;
    for (uint32_t c = 0; c < channels; ++c) {
        levels_[c].resize(kLevelsTimes256);
        for (uint32_t v = 0; v < kLevelsTimes256; ++v) {
            levels_[c][v] = level(c, v);
            plainGrey_ = plainGrey_ && levels_[c][v] == ((v * 257 + 128) >> 16);
        }
    }
}

void ScanSession::makeLine(uint8_t* out) {
    const uint32_t y = next_++;
    const uint32_t n = frame_.pixels;
    if (frame_.mode == ColourMode::Colour) {
        // The padding is cleared first because the loops below advance `out`.
        std::fill(out + size_t(n) * 3, out + frame_.bytesPerLine, 0);
        if (resampler_.exact()) {
            const uint8_t* src = resampler_.glassLine(y);
            if (identity_) {
                swapRedBlue(src, out, n);
            } else {
                for (uint32_t x = 0; x < n; ++x, src += 3, out += 3) {
                    // Tables are numbered red, green, blue, while the output starts with blue.
                    out[0] = bytes_[2][src[2]];
                    out[1] = bytes_[1][src[1]];
                    out[2] = bytes_[0][src[0]];
                }
            }
            return;
        }
        resampler_.line(y, values_.data());
        const uint16_t* v = values_.data();
        const uint8_t *red = levels_[0].data(), *green = levels_[1].data(),
                      *blue = levels_[2].data();
        for (uint32_t x = 0; x < n; ++x, v += 3, out += 3) {
            out[0] = blue[v[2]];
            out[1] = green[v[1]];
            out[2] = red[v[0]];
        }
        return;
    }
    // Grey is written in place; black and white needs a full grey line elsewhere before it can be
    // packed into `out`.
    uint8_t* grey = frame_.mode == ColourMode::Grey ? out : grey_.data();
    const uint8_t* level = levels_[0].data();
    if (resampler_.exact()) {
        // The resampler is bypassed here, so the weights it was constructed with have to be
        // applied by hand.
        const GreyWeights k = greyWeights(sensor_.sensorKind);
        const uint8_t* src = resampler_.glassLine(y);
        if (plainGrey_) {
            plainGrey(src, grey, n, k);
        } else {
            for (uint32_t x = 0; x < n; ++x, src += 3)
                grey[x] = level[(k.red * src[0] + k.green * src[1] + k.blue * src[2] + 128) >> 8];
        }
    } else {
        resampler_.line(y, values_.data());
        for (uint32_t x = 0; x < n; ++x)
            grey[x] = level[values_[x]];
    }
    if (frame_.mode == ColourMode::Grey)
        std::fill(out + n, out + frame_.bytesPerLine, 0);
    else
        packBlackWhite(grey, n, sensor_.threshold, out, frame_.bytesPerLine);
}

void ScanSession::readLines(uint8_t* destination, uint32_t count) {
    // The cut comes before the loop because each slot depends on the final count: asking for 100
    // lines with 40 left fills a block of 40.
    count = std::min(count, remaining());
    for (uint32_t k = 0; k < count; ++k)
        makeLine(lineSlot(destination, count, k, frame_.bytesPerLine));
}

} // namespace pm::scanner
