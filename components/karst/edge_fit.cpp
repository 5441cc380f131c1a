// Each side of the page is measured along short profiles across the guessed line: a column
// for the top and bottom sides, a row for the left and right. A pixel's colour is projected
// on the line from the lid colour to the paper colour and scaled between the lid and paper
// levels found next to that profile, giving 0 on the lid and 1 on paper; a pixel the edge
// crosses gets the share of it the paper covers. Summing those values over
// a window that spans the edge therefore gives the edge's position to a fraction of a
// pixel, without assuming a shape for the blur. Profiles that do not run from lid to paper
// (print touching the edge, a shadow, dust) are dropped here or by the robust line fit.
#include "components/karst/edge_fit.h"

#include <algorithm>
#include <cmath>

namespace karst {
namespace {

constexpr int kHalfSum = 3; // the sum runs over 2 * 3 + 1 pixels around the crossing

bool horizontal(Side s) {
    return s == Side::Top || s == Side::Bottom;
}
// +1 when the lid lies at smaller coordinates (top, left).
int inward(Side s) {
    return s == Side::Top || s == Side::Left ? 1 : -1;
}

struct Profile {
    int first = 0; // pixel index of scan position 0
    int step = 1;  // +1 or -1
    int count = 0;
};

// The profile through `along` (a pixel index along the side), centred on the guess.
bool make_profile(const PixelReader& r, Side side, const SideLine& g, int along, int window,
                  Profile& p) {
    const double across = g.c0 + g.c1 * (along + 0.5);
    const int centre = static_cast<int>(std::floor(across));
    const int limit = horizontal(side) ? r.height() : r.width();
    p.step = inward(side);
    p.count = 2 * (window + kHalfSum) + 1;
    p.first = centre - p.step * (window + kHalfSum);
    const int last = p.first + p.step * (p.count - 1);
    return std::min(p.first, last) >= 0 && std::max(p.first, last) < limit;
}

void read_at(const PixelReader& r, Side side, int along, int across, float out[3]) {
    if (horizontal(side))
        r.read(along, across, out);
    else
        r.read(across, along, out);
}

float median(std::vector<float>& v) {
    const size_t mid = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + mid, v.end());
    return v[mid];
}

// The profiles' range along the side, inside the image: a turned rectangle around the page can
// reach past the image's corners.
int first_along(const SideLine& g) {
    return std::max(0, static_cast<int>(std::ceil(g.from)));
}
int last_along(const PixelReader& r, Side side, const SideLine& g) {
    const int limit = horizontal(side) ? r.width() : r.height();
    return std::min(limit, static_cast<int>(std::floor(g.to)));
}

// Spacing of the profiles: about 1500 per side are plenty for the fit.
int profile_step(const SideLine& g) {
    return std::max(1, static_cast<int>((g.to - g.from) / 1500));
}

} // namespace

// A page turned clockwise on screen by a small angle a has top and bottom sides of slope
// tan a and left and right sides with x falling by tan a per row.
double SideFit::tilt() const {
    return horizontal(side) ? std::atan(line.c1) : -std::atan(line.c1);
}

EdgeContrast measure_contrast(const PixelReader& r, Side side, const SideLine& g, int window) {
    EdgeContrast c;
    const int channels = r.channels();
    std::vector<float> lid[3], paper[3];
    for (int along = first_along(g); along < last_along(r, side, g); along += profile_step(g)) {
        Profile p;
        if (!make_profile(r, side, g, along, window, p))
            continue;
        for (int k = 0; k < kHalfSum; ++k) {
            float v[3];
            read_at(r, side, along, p.first + p.step * k, v);
            for (int ch = 0; ch < channels; ++ch)
                lid[ch].push_back(v[ch]);
            read_at(r, side, along, p.first + p.step * (p.count - 1 - k), v);
            for (int ch = 0; ch < channels; ++ch)
                paper[ch].push_back(v[ch]);
        }
    }
    if (lid[0].size() < 30)
        return c;
    double distance = 0;
    for (int ch = 0; ch < channels; ++ch) {
        c.lid[ch] = median(lid[ch]);
        c.paper[ch] = median(paper[ch]);
        distance += (c.paper[ch] - c.lid[ch]) * (c.paper[ch] - c.lid[ch]);
    }
    // Below a few levels of difference the noise decides where the edge seems to be.
    c.ok = distance >= 8.0 * 8.0;
    return c;
}

SideFit fit_side(const PixelReader& r, Side side, const SideLine& g, int window, int levelDistance,
                 const EdgeContrast& contrast) {
    SideFit fit;
    fit.side = side;
    if (!contrast.ok)
        return fit;
    const int channels = r.channels();
    float dir[3] = {0, 0, 0};
    double norm = 0;
    for (int ch = 0; ch < channels; ++ch) {
        dir[ch] = contrast.paper[ch] - contrast.lid[ch];
        norm += dir[ch] * dir[ch];
    }
    for (int ch = 0; ch < channels; ++ch)
        dir[ch] = static_cast<float>(dir[ch] / norm);
    const int limit = horizontal(side) ? r.height() : r.width();
    const auto project = [&](int along, int across) {
        float v[3];
        read_at(r, side, along, across, v);
        float t = 0;
        for (int ch = 0; ch < channels; ++ch)
            t += (v[ch] - contrast.lid[ch]) * dir[ch];
        return t;
    };

    // Every profile with its own lid and paper levels, read levelDistance pixels beyond the
    // window on either side.
    struct Sampled {
        int along;
        Profile p;
        float lid, paper;
    };
    std::vector<Sampled> profiles;
    std::vector<float> values;
    for (int along = first_along(g); along < last_along(r, side, g); along += profile_step(g)) {
        Profile p;
        if (!make_profile(r, side, g, along, window, p))
            continue;
        const int centre = p.first + p.step * (window + kHalfSum);
        const int outer = centre - p.step * (levelDistance + kHalfSum);
        const int inner = centre + p.step * (levelDistance + kHalfSum);
        if (std::min(outer, inner) < 0 || std::max(outer, inner) >= limit)
            continue;
        float lid = 0, paper = 0;
        for (int k = 0; k < kHalfSum; ++k) {
            lid += project(along, outer + p.step * k);
            paper += project(along, inner - p.step * k);
        }
        profiles.push_back({along, p, lid / kHalfSum, paper / kHalfSum});
        for (int k = 0; k < p.count; ++k)
            values.push_back(project(along, p.first + p.step * k));
    }

    // Lid and paper levels drift along a side (uneven light, a tinted lid): each profile is
    // scaled between the median levels of its neighbours, which dust or print next to one
    // profile do not move.
    // The window slides along the side kept sorted, one value in and one out per profile.
    constexpr int kNeighbours = 20;
    const int n = static_cast<int>(profiles.size());
    const auto local = [&](float Sampled::*level) {
        std::vector<float> medians(n), window;
        int lo = 0, hi = -1; // the window holds profiles lo .. hi
        for (int i = 0; i < n; ++i) {
            for (; hi < std::min(n - 1, i + kNeighbours); ++hi) {
                const float v = profiles[hi + 1].*level;
                window.insert(std::upper_bound(window.begin(), window.end(), v), v);
            }
            for (; lo < i - kNeighbours; ++lo)
                window.erase(std::lower_bound(window.begin(), window.end(), profiles[lo].*level));
            medians[i] = window[window.size() / 2];
        }
        return medians;
    };
    const std::vector<float> lids = local(&Sampled::lid), papers = local(&Sampled::paper);

    std::vector<Point> te;
    std::vector<float> s;
    for (int i = 0; i < n; ++i) {
        const Profile& p = profiles[i].p;
        const float lid = lids[i];
        const float range = papers[i] - lid;
        if (range < 0.5f)
            continue;
        s.resize(p.count);
        const float* t = &values[static_cast<size_t>(i) * p.count];
        for (int k = 0; k < p.count; ++k)
            s[k] = std::clamp((t[k] - lid) / range, 0.0f, 1.0f);
        int k = kHalfSum;
        while (k < p.count - kHalfSum && s[k] < 0.5f)
            ++k;
        if (k >= p.count - kHalfSum || s[k - kHalfSum] > 0.3f || s[k + kHalfSum] < 0.7f)
            continue;
        double sum = 0;
        for (int m = k - kHalfSum; m <= k + kHalfSum; ++m)
            sum += s[m];
        // Scan position q covers [q, q + 1); lid fills the window up to the edge.
        const double edge = (k + kHalfSum + 1) - sum;
        const double across = p.step > 0 ? p.first + edge : p.first + 1 - edge;
        te.push_back({profiles[i].along + 0.5, across});
    }
    const LineFit line = robust_line_fit(te, 0.05);
    if (!line.ok || static_cast<int>(line.inliers.size()) < std::max(20, n / 5))
        return fit;
    fit.ok = true;
    fit.line = {line.a, line.b, g.from, g.to};
    fit.sigma = line.sigma;
    fit.spread = line.spread;
    for (int i : line.inliers)
        fit.points.push_back(te[i]);
    return fit;
}

} // namespace karst
