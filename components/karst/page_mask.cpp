#include "components/karst/page_mask.h"

#include <algorithm>

namespace karst {
namespace {

enum : uint8_t { kOther = 0, kLid = 1, kOutside = 2, kCounted = 3, kPage = 4 };

// A pixel counts as lid when most of its 3 x 3 neighbourhood is in the lid's ranges, so
// scanner noise neither punches holes in the lid nor grows specks on it.
std::vector<uint8_t> classify(const PmImage* image, int factor, int w, int h,
                              const BackgroundRanges& ranges) {
    std::vector<uint8_t> raw(static_cast<size_t>(w) * h);
    {
        ReducedRows rows(image, factor);
        for (int y = 0; y < h; ++y) {
            const uint8_t* px = rows.row(y);
            uint8_t* out = &raw[static_cast<size_t>(y) * w];
            for (int x = 0; x < w; ++x, px += ranges.channels)
                out[x] = ranges.contains(px) ? 1 : 0;
        }
    }
    std::vector<uint8_t> state(raw.size());
    std::vector<uint8_t> sums[3];
    const auto rowSums = [&](int y, std::vector<uint8_t>& s) {
        s.assign(w, 0);
        if (y < 0 || y >= h)
            return;
        const uint8_t* r = &raw[static_cast<size_t>(y) * w];
        for (int x = 0; x < w; ++x)
            s[x] = static_cast<uint8_t>(r[x] + (x > 0 ? r[x - 1] : 0) + (x + 1 < w ? r[x + 1] : 0));
    };
    rowSums(-1, sums[0]);
    rowSums(0, sums[1]);
    for (int y = 0; y < h; ++y) {
        rowSums(y + 1, sums[(y + 2) % 3]);
        const uint8_t* above = sums[y % 3].data();
        const uint8_t* here = sums[(y + 1) % 3].data();
        const uint8_t* below = sums[(y + 2) % 3].data();
        const int ny = 1 + (y > 0) + (y + 1 < h);
        uint8_t* out = &state[static_cast<size_t>(y) * w];
        for (int x = 0; x < w; ++x) {
            const int nx = 1 + (x > 0) + (x + 1 < w);
            out[x] = 2 * (above[x] + here[x] + below[x]) > nx * ny ? kLid : kOther;
        }
    }
    return state;
}

// Scan-line flood fill over 4-neighbours from (x, y): the connected pixels of state `from`
// become `to`. Returns how many changed.
size_t flood(std::vector<uint8_t>& state, int w, int h, int x, int y, uint8_t from, uint8_t to,
             std::vector<std::pair<int, int>>& stack) {
    size_t changed = 0;
    stack.clear();
    stack.emplace_back(x, y);
    while (!stack.empty()) {
        auto [sx, sy] = stack.back();
        stack.pop_back();
        uint8_t* row = &state[static_cast<size_t>(sy) * w];
        if (row[sx] != from)
            continue;
        int l = sx, r = sx;
        while (l > 0 && row[l - 1] == from)
            --l;
        while (r + 1 < w && row[r + 1] == from)
            ++r;
        std::fill(row + l, row + r + 1, to);
        changed += static_cast<size_t>(r - l + 1);
        for (int ny : {sy - 1, sy + 1}) {
            if (ny < 0 || ny >= h)
                continue;
            const uint8_t* next = &state[static_cast<size_t>(ny) * w];
            for (int i = l; i <= r; ++i)
                if (next[i] == from && (i == l || next[i - 1] != from))
                    stack.emplace_back(i, ny);
        }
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

PageRegion find_page_region(const PmImage* image, int factor, const BackgroundRanges& ranges) {
    const int w = (image->header->width + factor - 1) / factor;
    const int h = (image->header->height + factor - 1) / factor;
    PageRegion region;
    region.width = w;
    region.height = h;
    std::vector<uint8_t> state = ranges.empty()
                                     ? std::vector<uint8_t>(static_cast<size_t>(w) * h, kOther)
                                     : classify(image, factor, w, h, ranges);

    // The lid seen from the border; lid colours inside the page (print) stay page.
    std::vector<std::pair<int, int>> stack;
    for (int x = 0; x < w; ++x) {
        flood(state, w, h, x, 0, kLid, kOutside, stack);
        flood(state, w, h, x, h - 1, kLid, kOutside, stack);
    }
    for (int y = 0; y < h; ++y) {
        flood(state, w, h, 0, y, kLid, kOutside, stack);
        flood(state, w, h, w - 1, y, kLid, kOutside, stack);
    }
    for (auto& s : state)
        if (s == kLid)
            s = kOther;

    // The largest connected rest is the page; dust and the lid's own blemishes are smaller.
    size_t bestSize = 0;
    int bestX = -1, bestY = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (state[static_cast<size_t>(y) * w + x] != kOther)
                continue;
            const size_t size = flood(state, w, h, x, y, kOther, kCounted, stack);
            if (size > bestSize) {
                bestSize = size;
                bestX = x;
                bestY = y;
            }
        }
    if (bestX < 0)
        return region;
    flood(state, w, h, bestX, bestY, kCounted, kPage, stack);

    region.found = true;
    region.left = w;
    region.top = h;
    for (int y = 0; y < h; ++y) {
        uint8_t* row = &state[static_cast<size_t>(y) * w];
        int first = -1, last = -1;
        for (int x = 0; x < w; ++x) {
            row[x] = row[x] == kPage;
            if (!row[x])
                continue;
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
    region.inside = std::move(state);
    return region;
}

} // namespace karst
