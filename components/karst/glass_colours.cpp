// A scanner's lid may be black, grey or white, or the page may lie on a patterned cloth; the
// installation lists only the lid it ships with. The glass itself tells the rest: the paper is
// the light majority of the picture's middle (print is dark and covers far less of a page than
// paper does), and the lid is what the border ring shows apart from paper. A lid of one colour
// becomes a range around that colour; a pattern becomes "whatever is not paper", so that every
// colour of the pattern counts as lid while the print, enclosed by paper, stays on the page.
#include "components/karst/glass_colours.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace karst {
namespace {

int luma(const uint8_t* p, int channels) {
    return channels == 3 ? (p[0] * 77 + p[1] * 150 + p[2] * 29) >> 8 : p[0];
}

int distance(const uint8_t* p, const std::array<uint8_t, 3>& c, int channels) {
    int d = 0;
    for (int i = 0; i < channels; ++i)
        d = std::max(d, std::abs(p[i] - c[i]));
    return d;
}

template <typename T> T median_of(std::vector<T>& v) {
    const size_t mid = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + mid, v.end());
    return v[mid];
}

// Calls `fn` for the pixels of the border ring, a band of about a hundredth of the picture.
template <typename Fn> void for_ring(const Picture& p, Fn fn) {
    const int band = std::max(2, std::min(p.width, p.height) / 100);
    const int step = std::max(1, std::max(p.width, p.height) / 1000);
    for (int y = 0; y < p.height; ++y) {
        if (y < band || y >= p.height - band) {
            for (int x = 0; x < p.width; x += step)
                fn(p.at(x, y));
        } else if (y % step == 0) {
            for (int x = 0; x < band; ++x) {
                fn(p.at(x, y));
                fn(p.at(p.width - 1 - x, y));
            }
        }
    }
}

// Per-channel medians of the pixels, and the spread (largest channel distance) about them that
// holds three quarters of them, a robust measure of noise and shading.
void centre_and_spread(const std::vector<const uint8_t*>& pixels, int channels,
                       std::array<uint8_t, 3>& centre, int& spread) {
    std::vector<uint8_t> values(pixels.size());
    for (int c = 0; c < channels; ++c) {
        for (size_t i = 0; i < pixels.size(); ++i)
            values[i] = pixels[i][c];
        centre[c] = median_of(values);
    }
    std::vector<int> d(pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i)
        d[i] = distance(pixels[i], centre, channels);
    const size_t q = d.size() * 3 / 4;
    std::nth_element(d.begin(), d.begin() + q, d.end());
    spread = d[q];
}

} // namespace

GlassColours glass_colours(const Picture& p) {
    GlassColours g;
    g.channels = p.channels;
    if (p.width < 4 || p.height < 4)
        return g;
    // The paper: the lightest third of the middle quarter of the picture.
    std::vector<const uint8_t*> middle;
    const int step = std::max(1, std::min(p.width, p.height) / 300);
    for (int y = p.height / 4; y < p.height * 3 / 4; y += step)
        for (int x = p.width / 4; x < p.width * 3 / 4; x += step)
            middle.push_back(p.at(x, y));
    if (middle.empty())
        return g;
    std::vector<int> lumas(middle.size());
    for (size_t i = 0; i < middle.size(); ++i)
        lumas[i] = luma(middle[i], p.channels);
    std::vector<int> sorted = lumas;
    const size_t cut = sorted.size() * 2 / 3;
    std::nth_element(sorted.begin(), sorted.begin() + cut, sorted.end());
    const int light = sorted[cut];
    std::vector<const uint8_t*> paper;
    for (size_t i = 0; i < middle.size(); ++i)
        if (lumas[i] >= light)
            paper.push_back(middle[i]);
    int paperSpread = 0;
    centre_and_spread(paper, p.channels, g.paper, paperSpread);
    // Twice the spread of the light third covers the paper's noise and uneven light; a lid
    // within a dozen levels of the paper cannot be told from it by colour at all.
    g.paperTolerance = std::clamp(2 * paperSpread + 6, 12, 32);

    std::vector<const uint8_t*> other;
    size_t ring = 0, paperLike = 0;
    for_ring(p, [&](const uint8_t* px) {
        ++ring;
        if (distance(px, g.paper, p.channels) <= g.paperTolerance)
            ++paperLike;
        else
            other.push_back(px);
    });
    g.ringPaper = ring ? static_cast<double>(paperLike) / ring : 1.0;
    if (other.size() < 50 || other.size() * 20 < ring)
        return g;
    g.lidSeen = true;
    int lidSpread = 0;
    centre_and_spread(other, p.channels, g.lid, lidSpread);
    // One colour: its spread is noise and shading, and its range stays clear of the paper.
    const int gap = distance(g.lid.data(), g.paper, p.channels) - g.paperTolerance / 2;
    g.lidTolerance = std::min(std::clamp(2 * lidSpread + 8, 12, 48), gap);
    g.lidUniform = lidSpread <= 24 && g.lidTolerance >= 8;
    return g;
}

double ring_share(const Picture& p, const BackgroundRanges& ranges) {
    if (ranges.empty())
        return 0;
    size_t ring = 0, in = 0;
    for_ring(p, [&](const uint8_t* px) {
        ++ring;
        in += ranges.contains(px);
    });
    return ring ? static_cast<double>(in) / ring : 0;
}

BackgroundRanges lid_ranges_from(const GlassColours& g) {
    BackgroundRanges r;
    r.channels = g.channels;
    const std::array<uint8_t, 3>& centre = g.lidUniform ? g.lid : g.paper;
    const int tolerance = g.lidUniform ? g.lidTolerance : g.paperTolerance;
    std::array<uint8_t, 3> lo{}, hi{};
    for (int c = 0; c < 3; ++c) {
        lo[c] = static_cast<uint8_t>(std::clamp(centre[c] - tolerance, 0, 255));
        hi[c] = static_cast<uint8_t>(std::clamp(centre[c] + tolerance, 0, 255));
    }
    r.low.push_back(lo);
    r.high.push_back(hi);
    r.invert = !g.lidUniform;
    return r;
}

} // namespace karst
