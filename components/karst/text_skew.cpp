// Text lines are the strongest straight structure on a printed page. The print is the dark
// class of Otsu's threshold less whatever is too thick to be a stroke (a morphological
// opening finds that), so a dark lid or a picture does not outweigh the lines. Shearing the dark
// pixels by a trial angle and counting them per row gives a profile that is sharpest - sharp peaks
// on lines, empty gaps between them - when the angle matches the lines; the score is the sum
// of squared differences between neighbouring rows, which rewards sharp line edges more than
// a plain variance does. The search runs coarse to fine and ends with a parabola through the
// best three scores. A page turned a quarter has its lines running down; they are searched
// for as well when the lines across are not plain.
//
// Each pixel is split between its two nearest rows so that the score changes smoothly with the
// angle. How sharply a pixel lands still depends on where it falls between rows, and near an angle
// of zero all pixels fall at nearly the same place: a straight page scored below angles half a
// pixel over its width either side, and a small picture was turned by a tenth of a degree. Within a
// few pixels over the print's width of zero the angle is therefore searched again with a score that
// does not depend on that place: each pixel spread by a quadratic B-spline, which gives it the same
// spread wherever it falls, the profile smoothed by (1 2 1) / 4, which removes what still differs
// at the finest scale, and the score taken with the pixels where they are and moved by half a row,
// which cancels the rest. Further out the pixels fall at every place along a line and the sharper
// score is the better witness: smoothing lets a picture's broad shading outvote the print's edges.
#include "components/karst/text_skew.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace karst {
namespace {

constexpr double kDistinct = 1.2;
// Lines across this distinct need no look at lines running down.
constexpr double kPlainLines = 6;
// Lines running down win when their best angle stands out this many times more.
constexpr double kClearlyStronger = 1.5;

struct Ink {
    float x, y;
};

// The profile's score at an angle: each pixel split between its two nearest rows, the sum of
// squared differences between neighbouring rows.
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

// The same that does not depend on where the pixels fall between rows (see above): each pixel
// spread over three rows by a quadratic B-spline, the profile smoothed by (1 2 1) / 4, the sum
// taken once with the pixels where they are and once moved by half a row.
double even_score(const std::vector<Ink>& ink, double angle, int height, int width,
                  std::vector<double>& rows, std::vector<double>& moved) {
    const double t = std::tan(angle);
    const int pad = static_cast<int>(std::ceil(std::fabs(t) * width)) + 4;
    rows.assign(static_cast<size_t>(height + 2 * pad), 0.0);
    moved.assign(rows.size(), 0.0);
    const auto spread = [](std::vector<double>& into, double r) {
        const int i = static_cast<int>(std::lround(r));
        const double d = r - i;
        into[i - 1] += 0.5 * (0.5 - d) * (0.5 - d);
        into[i] += 0.75 - d * d;
        into[i + 1] += 0.5 * (0.5 + d) * (0.5 + d);
    };
    for (const Ink& p : ink) {
        const double r = p.y - p.x * t + pad;
        spread(rows, r);
        spread(moved, r + 0.5);
    }
    double sum = 0;
    for (const std::vector<double>* profile : {&rows, &moved}) {
        const std::vector<double>& v = *profile;
        double before = 0;
        for (size_t i = 1; i + 1 < v.size(); ++i) {
            const double smoothed = 0.25 * v[i - 1] + 0.5 * v[i] + 0.25 * v[i + 1];
            if (i > 1)
                sum += (smoothed - before) * (smoothed - before);
            before = smoothed;
        }
    }
    return sum;
}

// The peak of scores at equal steps, in steps from the first: a parabola through the best and
// its neighbours.
double peak(const std::vector<double>& scores) {
    const int n = static_cast<int>(scores.size());
    const int top =
        static_cast<int>(std::max_element(scores.begin(), scores.end()) - scores.begin());
    if (top == 0 || top + 1 == n)
        return top;
    const double l = scores[top - 1], c = scores[top], r = scores[top + 1];
    const double denom = l - 2 * c + r;
    return denom < 0 ? top + 0.5 * (l - r) / denom : top;
}

// Min (erode) or max (dilate) of 0/1 values over a square of side 2r + 1, separably, beyond
// the picture the border pixel repeating. Counts over a sliding window make each pixel cost
// the same whatever the size: all ones erode to one, any one dilates to one. Down the columns
// first into the result, then along each of its rows in place, so no third picture is needed.
std::vector<uint8_t> square_filter(const std::vector<uint8_t>& in, int w, int h, int r,
                                   bool erode) {
    const int need = erode ? 2 * r + 1 : 1;
    std::vector<uint8_t> out(in.size());
    std::vector<int> counts(w, 0);
    const auto line = [&](int y) { return &in[static_cast<size_t>(std::clamp(y, 0, h - 1)) * w]; };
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
    std::vector<uint8_t> row(w);
    for (int y = 0; y < h; ++y) {
        uint8_t* dst = &out[static_cast<size_t>(y) * w];
        std::copy(dst, dst + w, row.begin());
        const auto at = [&](int x) { return row[std::clamp(x, 0, w - 1)]; };
        int count = 0;
        for (int d = -r; d <= r; ++d)
            count += at(d);
        for (int x = 0; x < w; ++x) {
            dst[x] = count >= need;
            count += at(x + r + 1) - at(x - r);
        }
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

// The best angle (degrees) of a coarse search over a sample of the print, and how far its score
// stands above the median angle's.
struct Coarse {
    double angle = 0, strength = 0;
};

Coarse coarse_search(const std::vector<Ink>& sample, int height, int width,
                     std::vector<double>& rows) {
    const double degree = std::numbers::pi / 180;
    Coarse c;
    double bestScore = -1;
    std::vector<double> scores;
    for (double a = -10; a <= 10.0001; a += 0.25) {
        const double s = score(sample, a * degree, height, width, rows);
        scores.push_back(s);
        if (s > bestScore) {
            bestScore = s;
            c.angle = a;
        }
    }
    std::nth_element(scores.begin(), scores.begin() + scores.size() / 2, scores.end());
    const double median = scores[scores.size() / 2];
    c.strength = median > 0 ? bestScore / median : 1e9;
    return c;
}

// The angle (degrees) near a coarse one to a hundredth of a degree, the score's peak.
double fine_search(const std::vector<Ink>& ink, double coarse, int height, int width,
                   std::vector<double>& rows) {
    const double degree = std::numbers::pi / 180;
    const double step = 0.02;
    const int steps = 15;
    std::vector<double> sharp;
    for (int i = -steps; i <= steps; ++i)
        sharp.push_back(score(ink, (coarse + i * step) * degree, height, width, rows));
    double angle = coarse + (peak(sharp) - steps) * step;
    // Where pixels fall alike between rows (see above): within three pixels over the print's
    // width, at steps of one; a sample of the print is enough to tell a pixel.
    float left = static_cast<float>(width), right = 0;
    for (const Ink& p : ink) {
        left = std::min(left, p.x);
        right = std::max(right, p.x);
    }
    const double pixel = std::atan(1 / std::max(1.0f, right - left)) / degree;
    if (std::fabs(angle) < 3 * pixel) {
        std::vector<Ink> part;
        const size_t every = std::max<size_t>(1, ink.size() / 100000);
        for (size_t i = 0; i < ink.size(); i += every)
            part.push_back(ink[i]);
        std::vector<double> even, moved;
        for (int i = -3; i <= 3; ++i)
            even.push_back(even_score(part, i * pixel * degree, height, width, rows, moved));
        const double top = peak(even);
        if (top > 0 && top < 6)
            angle = (top - 3) * pixel;
    }
    return angle;
}

std::vector<Ink> transposed(const std::vector<Ink>& ink) {
    std::vector<Ink> out;
    out.reserve(ink.size());
    for (const Ink& p : ink)
        out.push_back({p.y, p.x});
    return out;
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
    std::vector<uint8_t> dark = std::move(grey); // the grey levels are not needed after this
    for (size_t i = 0; i < dark.size(); ++i)
        dark[i] = inside[i] && dark[i] <= threshold;
    // Print is thin; what survives an opening wider than a stroke is lid, a picture or a
    // shadow, and is left out.
    const int r = std::max(1, static_cast<int>(std::lround(0.017 * (dpi > 0 ? dpi : 150))));
    const std::vector<uint8_t> solid =
        square_filter(square_filter(dark, p.width, p.height, r, true), p.width, p.height, r, false);
    // Counted first: a vector grown by doubling would hold up to three times the print's size.
    size_t inkCount = 0;
    for (size_t i = 0; i < dark.size(); ++i)
        inkCount += dark[i] && !solid[i];
    std::vector<Ink> ink;
    ink.reserve(inkCount);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const size_t i = static_cast<size_t>(y) * p.width + x;
            if (dark[i] && !solid[i])
                ink.push_back({x + 0.5f, y + 0.5f});
        }
    if (ink.size() < 500)
        return false;

    std::vector<double> rows;
    // The coarse search needs only a sample of the print.
    std::vector<Ink> sample;
    const size_t stride = std::max<size_t>(1, ink.size() / 60000);
    for (size_t i = 0; i < ink.size(); i += stride)
        sample.push_back(ink[i]);
    Coarse found = coarse_search(sample, p.height, p.width, rows);
    // A page turned a quarter (a photographed title page, a table set sideways) has its lines
    // running down; across them the rows show at best a weak, false structure. When the lines
    // across are not plain, the lines down are tried too and win when clearly stronger.
    bool down = false;
    if (found.strength < kPlainLines) {
        const Coarse columns = coarse_search(transposed(sample), p.width, p.height, rows);
        if (columns.strength > kClearlyStronger * found.strength) {
            found = columns;
            down = true;
        }
    }
    // Without lines (a photograph, a blank page) no angle stands out from the rest.
    if (found.strength < kDistinct)
        return false;
    if (strength)
        *strength = found.strength;
    // Lines running down turn the other way in their own axes (x and y swapped).
    const double degree = std::numbers::pi / 180;
    slopeAngle = down ? -fine_search(transposed(ink), found.angle, p.width, p.height, rows) * degree
                      : fine_search(ink, found.angle, p.height, p.width, rows) * degree;
    return true;
}

} // namespace karst
