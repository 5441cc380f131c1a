// Text lines are the strongest straight structure on a printed page. The print is the dark
// class of Otsu's threshold less whatever is too thick to be a stroke (a morphological
// opening finds that), so a dark lid or a picture does not outweigh the lines. Shearing the dark
// pixels by a trial angle and counting them per row gives a profile that is sharpest - sharp peaks
// on lines, empty gaps between them - when the angle matches the lines; the score is the sum
// of squared differences between neighbouring rows, which rewards sharp line edges more than
// a plain variance does. The search runs coarse to fine and ends with a parabola through the
// best three scores. Each pixel is split between its two nearest rows so that the score
// changes smoothly with the angle.
#include "components/karst/text_skew.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace karst {
namespace {

constexpr double kDistinct = 1.2;

struct Ink {
    float x, y;
};

double score(const std::vector<Ink>& ink, double angle, int height, int width,
             std::vector<double>& rows) {
    const double t = std::tan(angle);
    const int pad = static_cast<int>(std::ceil(std::fabs(t) * width)) + 2;
    rows.assign(static_cast<size_t>(height + 2 * pad), 0.0);
    for (const Ink& p : ink) {
        const double r = p.y - p.x * t + pad;
        const int i = static_cast<int>(r);
        const double f = r - i;
        rows[i] += 1 - f;
        rows[i + 1] += f;
    }
    double sum = 0;
    for (size_t i = 1; i < rows.size(); ++i) {
        const double d = rows[i] - rows[i - 1];
        sum += d * d;
    }
    return sum;
}

// Min (erode) or max (dilate) of 0/1 values over a square of side 2r + 1, separably, beyond
// the picture the border pixel repeating. Counts over a sliding window make each pixel cost
// the same whatever the size: all ones erode to one, any one dilates to one.
std::vector<uint8_t> square_filter(const std::vector<uint8_t>& in, int w, int h, int r,
                                   bool erode) {
    const int need = erode ? 2 * r + 1 : 1;
    std::vector<uint8_t> tmp(in.size()), out(in.size());
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = &in[static_cast<size_t>(y) * w];
        uint8_t* dst = &tmp[static_cast<size_t>(y) * w];
        const auto at = [&](int x) { return row[std::clamp(x, 0, w - 1)]; };
        int count = 0;
        for (int d = -r; d <= r; ++d)
            count += at(d);
        for (int x = 0; x < w; ++x) {
            dst[x] = count >= need;
            count += at(x + r + 1) - at(x - r);
        }
    }
    std::vector<int> counts(w, 0);
    const auto line = [&](int y) { return &tmp[static_cast<size_t>(std::clamp(y, 0, h - 1)) * w]; };
    for (int d = -r; d <= r; ++d) {
        const uint8_t* src = line(d);
        for (int x = 0; x < w; ++x)
            counts[x] += src[x];
    }
    for (int y = 0; y < h; ++y) {
        uint8_t* dst = &out[static_cast<size_t>(y) * w];
        for (int x = 0; x < w; ++x)
            dst[x] = counts[x] >= need;
        const uint8_t* enter = line(y + r + 1);
        const uint8_t* leave = line(y - r);
        for (int x = 0; x < w; ++x)
            counts[x] += enter[x] - leave[x];
    }
    return out;
}

// Otsu's threshold over the pixels of the region.
int otsu(const std::array<uint64_t, 256>& hist) {
    uint64_t total = 0;
    double sumAll = 0;
    for (int i = 0; i < 256; ++i) {
        total += hist[i];
        sumAll += static_cast<double>(i) * hist[i];
    }
    double sumLow = 0, bestVar = -1;
    uint64_t low = 0;
    int best = 128;
    for (int t = 0; t < 256; ++t) {
        low += hist[t];
        sumLow += static_cast<double>(t) * hist[t];
        if (low == 0 || low == total)
            continue;
        const double ml = sumLow / low, mh = (sumAll - sumLow) / (total - low);
        const double var = static_cast<double>(low) * (total - low) * (ml - mh) * (ml - mh);
        if (var > bestVar) {
            bestVar = var;
            best = t;
        }
    }
    return best;
}

} // namespace

bool text_skew(const Picture& p, const std::vector<uint8_t>& inside, double dpi, double& slopeAngle,
               double* strength) {
    std::vector<uint8_t> grey(static_cast<size_t>(p.width) * p.height);
    std::array<uint64_t, 256> hist{};
    for (size_t i = 0; i < grey.size(); ++i) {
        const uint8_t* px = p.pixels.data() + i * p.channels;
        grey[i] = p.channels == 3
                      ? static_cast<uint8_t>((px[0] * 77 + px[1] * 150 + px[2] * 29) >> 8)
                      : px[0];
        if (inside[i])
            ++hist[grey[i]];
    }
    const int threshold = otsu(hist);
    std::vector<uint8_t> dark(grey.size());
    for (size_t i = 0; i < grey.size(); ++i)
        dark[i] = inside[i] && grey[i] <= threshold;
    // Print is thin; what survives an opening wider than a stroke is lid, a picture or a
    // shadow, and is left out.
    const int r = std::max(1, static_cast<int>(std::lround(0.017 * (dpi > 0 ? dpi : 150))));
    const std::vector<uint8_t> solid =
        square_filter(square_filter(dark, p.width, p.height, r, true), p.width, p.height, r, false);
    std::vector<Ink> ink;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const size_t i = static_cast<size_t>(y) * p.width + x;
            if (dark[i] && !solid[i])
                ink.push_back({x + 0.5f, y + 0.5f});
        }
    if (ink.size() < 500)
        return false;

    const double degree = std::numbers::pi / 180;
    std::vector<double> rows;
    // The coarse search needs only a sample of the print.
    std::vector<Ink> sample;
    const size_t stride = std::max<size_t>(1, ink.size() / 60000);
    for (size_t i = 0; i < ink.size(); i += stride)
        sample.push_back(ink[i]);
    double best = 0, bestScore = -1;
    std::vector<double> scores;
    for (double a = -10; a <= 10.0001; a += 0.25) {
        const double s = score(sample, a * degree, p.height, p.width, rows);
        scores.push_back(s);
        if (s > bestScore) {
            bestScore = s;
            best = a;
        }
    }
    // Without lines (a photograph, a blank page) no angle stands out from the rest.
    std::nth_element(scores.begin(), scores.begin() + scores.size() / 2, scores.end());
    const double median = scores[scores.size() / 2];
    if (bestScore < kDistinct * median)
        return false;
    if (strength)
        *strength = median > 0 ? bestScore / median : 1e9;
    const double step = 0.02;
    std::vector<double> fine;
    for (int i = -15; i <= 15; ++i)
        fine.push_back(score(ink, (best + i * step) * degree, p.height, p.width, rows));
    const int top = static_cast<int>(std::max_element(fine.begin(), fine.end()) - fine.begin());
    double offset = 0;
    if (top > 0 && top + 1 < static_cast<int>(fine.size())) {
        const double l = fine[top - 1], c = fine[top], r = fine[top + 1];
        const double denom = l - 2 * c + r;
        if (denom < 0)
            offset = 0.5 * (l - r) / denom;
    }
    slopeAngle = (best + (top - 15 + offset) * step) * degree;
    return true;
}

} // namespace karst
