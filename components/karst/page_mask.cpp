#include "components/karst/page_mask.h"

#include <algorithm>

namespace karst {
namespace {

enum : uint8_t { kOther = 0, kLid = 1, kOutside = 2, kCounted = 3, kPage = 4 };

// A pixel counts as lid when most of its 3 x 3 neighbourhood is in the lid's ranges, so
// scanner noise neither punches holes in the lid nor grows specks on it.
std::vector<uint8_t> classify(const Picture& p, const BackgroundRanges& ranges) {
    const int w = p.width, h = p.height;
    std::vector<uint8_t> raw(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            raw[static_cast<size_t>(y) * w + x] = ranges.contains(p.at(x, y)) ? 1 : 0;
    std::vector<uint8_t> rowSums(raw.size());
    for (int y = 0; y < h; ++y) {
        const uint8_t* r = &raw[static_cast<size_t>(y) * w];
        uint8_t* s = &rowSums[static_cast<size_t>(y) * w];
        for (int x = 0; x < w; ++x)
            s[x] = static_cast<uint8_t>(r[x] + (x > 0 ? r[x - 1] : 0) + (x + 1 < w ? r[x + 1] : 0));
    }
    std::vector<uint8_t> state(raw.size());
    for (int y = 0; y < h; ++y) {
        const int ny = 1 + (y > 0) + (y + 1 < h);
        for (int x = 0; x < w; ++x) {
            const int nx = 1 + (x > 0) + (x + 1 < w);
            int count = rowSums[static_cast<size_t>(y) * w + x];
            if (y > 0)
                count += rowSums[static_cast<size_t>(y - 1) * w + x];
            if (y + 1 < h)
                count += rowSums[static_cast<size_t>(y + 1) * w + x];
            state[static_cast<size_t>(y) * w + x] = 2 * count > nx * ny ? kLid : kOther;
        }
    }
    return state;
}

// Flood fill over 4-neighbours: every pixel reachable from the seeds through pixels whose
// state is `from` becomes `to`. Returns the number of pixels changed.
size_t flood(std::vector<uint8_t>& state, int w, int h, std::vector<int>& stack, uint8_t from,
             uint8_t to) {
    size_t changed = 0;
    while (!stack.empty()) {
        const int i = stack.back();
        stack.pop_back();
        ++changed;
        const int x = i % w, y = i / w;
        const auto visit = [&](int j) {
            if (state[j] == from) {
                state[j] = to;
                stack.push_back(j);
            }
        };
        if (x > 0)
            visit(i - 1);
        if (x + 1 < w)
            visit(i + 1);
        if (y > 0)
            visit(i - w);
        if (y + 1 < h)
            visit(i + w);
    }
    return changed;
}

} // namespace

bool BackgroundRanges::contains(const uint8_t* pixel) const {
    for (size_t i = 0; i < low.size(); ++i) {
        bool in = true;
        for (int c = 0; c < channels && in; ++c)
            in = pixel[c] >= low[i][c] && pixel[c] <= high[i][c];
        if (in)
            return true;
    }
    return false;
}

BackgroundRanges make_ranges(const PmBackgroundList* list, bool colour) {
    BackgroundRanges r;
    r.channels = colour ? 3 : 1;
    if (!list)
        return r;
    const uint32_t count = std::min<uint32_t>(list->count, 5);
    for (uint32_t i = 0; i < count; ++i) {
        const PmBackgroundEntry& e = list->entries[i];
        std::array<uint8_t, 3> lo{e.minimum[0], e.minimum[1], e.minimum[2]};
        std::array<uint8_t, 3> hi{e.maximum[0], e.maximum[1], e.maximum[2]};
        if (!colour) {
            lo[0] = std::min({lo[0], lo[1], lo[2]});
            hi[0] = std::max({hi[0], hi[1], hi[2]});
        }
        r.low.push_back(lo);
        r.high.push_back(hi);
    }
    return r;
}

PageRegion find_page_region(const Picture& p, const BackgroundRanges& ranges) {
    const int w = p.width, h = p.height;
    PageRegion region;
    if (w <= 0 || h <= 0)
        return region;
    std::vector<uint8_t> state = ranges.empty()
                                     ? std::vector<uint8_t>(static_cast<size_t>(w) * h, kOther)
                                     : classify(p, ranges);

    // The lid seen from the border; lid colours inside the page (print) stay page.
    std::vector<int> stack;
    const auto seed = [&](int x, int y) {
        const int i = y * w + x;
        if (state[i] == kLid) {
            state[i] = kOutside;
            stack.push_back(i);
        }
    };
    for (int x = 0; x < w; ++x) {
        seed(x, 0);
        seed(x, h - 1);
    }
    for (int y = 0; y < h; ++y) {
        seed(0, y);
        seed(w - 1, y);
    }
    flood(state, w, h, stack, kLid, kOutside);
    for (auto& s : state)
        if (s == kLid)
            s = kOther;

    // The largest connected rest is the page; dust and the lid's own blemishes are smaller.
    size_t bestSize = 0;
    int bestSeed = -1;
    for (int i = 0; i < w * h; ++i) {
        if (state[i] != kOther)
            continue;
        state[i] = kCounted;
        stack.push_back(i);
        const size_t size = flood(state, w, h, stack, kOther, kCounted);
        if (size > bestSize) {
            bestSize = size;
            bestSeed = i;
        }
    }
    if (bestSeed < 0)
        return region;
    state[bestSeed] = kPage;
    stack.push_back(bestSeed);
    flood(state, w, h, stack, kCounted, kPage);

    region.found = true;
    region.left = w;
    region.top = h;
    region.inside.assign(state.size(), 0);
    for (int y = 0; y < h; ++y) {
        int first = -1, last = -1;
        for (int x = 0; x < w; ++x) {
            if (state[static_cast<size_t>(y) * w + x] != kPage)
                continue;
            region.inside[static_cast<size_t>(y) * w + x] = 1;
            if (first < 0)
                first = x;
            last = x;
        }
        if (first < 0)
            continue;
        region.left = std::min(region.left, first);
        region.right = std::max(region.right, last + 1);
        region.top = std::min(region.top, y);
        region.bottom = y + 1;
        for (double dy : {0.0, 1.0}) {
            region.outline.push_back({static_cast<double>(first), y + dy});
            region.outline.push_back({static_cast<double>(last + 1), y + dy});
        }
    }
    return region;
}

} // namespace karst
