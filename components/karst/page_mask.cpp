#include "components/karst/page_mask.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace karst {
namespace {

enum : uint8_t { kOther = 0, kLid = 1, kOutside = 2, kCounted = 3, kPage = 4, kFirstLabel = 5 };

// Per channel, the ranges a level lies in, one bit per range: a pixel lies in a range when the
// tables of all its channels share that bit. `order` maps the row's channels to the ranges'.
struct RangeTables {
    uint8_t bits[3][256] = {};
    RangeTables(const BackgroundRanges& ranges, const int order[3]) {
        for (int c = 0; c < ranges.channels; ++c)
            for (int v = 0; v < 256; ++v)
                for (size_t i = 0; i < ranges.low.size(); ++i)
                    if (v >= ranges.low[i][order[c]] && v <= ranges.high[i][order[c]])
                        bits[c][v] |= static_cast<uint8_t>(1u << i);
    }
};

void mark_lid(const uint8_t* px, int w, int channels, const RangeTables& t, bool invert,
              uint8_t* out) {
    const uint8_t flip = invert ? 1 : 0;
    if (channels == 3) {
        for (int x = 0; x < w; ++x, px += 3)
            out[x] = ((t.bits[0][px[0]] & t.bits[1][px[1]] & t.bits[2][px[2]]) != 0) ^ flip;
    } else {
        for (int x = 0; x < w; ++x)
            out[x] = (t.bits[0][px[x]] != 0) ^ flip;
    }
}

// The sum of each pixel's row neighbourhood (itself and the pixels left and right of it).
void row_sums(const uint8_t* r, int w, uint8_t* s) {
    if (w == 1) {
        s[0] = r[0];
        return;
    }
    s[0] = static_cast<uint8_t>(r[0] + r[1]);
    for (int x = 1; x + 1 < w; ++x)
        s[x] = static_cast<uint8_t>(r[x - 1] + r[x] + r[x + 1]);
    s[w - 1] = static_cast<uint8_t>(r[w - 2] + r[w - 1]);
}

// A pixel counts as lid when most of its 3 x 3 neighbourhood is in the lid's ranges, so
// scanner noise neither punches holes in the lid nor grows specks on it. Without a reduction
// the lid test reads the image's own rows. Rows are tested one ahead of the vote and only their
// neighbourhood sums are kept, three rows of them, so the test needs no page-sized buffer.
std::vector<uint8_t> classify(const PmImage* image, int factor, int w, int h,
                              const BackgroundRanges& ranges) {
    const bool direct = factor == 1 && image->header->type != PM_IMAGE_BW;
    const int rgb[3] = {0, 1, 2}, bgr[3] = {2, 1, 0};
    const RangeTables tables(ranges, direct && ranges.channels == 3 ? bgr : rgb);
    std::unique_ptr<ReducedRows> reduced;
    if (!direct)
        reduced = std::make_unique<ReducedRows>(image, factor);
    std::vector<uint8_t> lid(w);
    std::vector<uint8_t> sums[3];
    for (auto& s : sums)
        s.assign(w, 0);
    // Row y's lid test into its slot of the ring of sums.
    const auto test = [&](int y) {
        const uint8_t* px = direct ? pm_image_row(image, y) : reduced->row(y);
        mark_lid(px, w, ranges.channels, tables, ranges.invert, lid.data());
        row_sums(lid.data(), w, sums[(y + 1) % 3].data());
    };
    std::vector<uint8_t> state(static_cast<size_t>(w) * h);
    if (h > 0)
        test(0);
    for (int y = 0; y < h; ++y) {
        if (y + 1 < h)
            test(y + 1);
        else
            std::fill(sums[(y + 2) % 3].begin(), sums[(y + 2) % 3].end(), 0);
        // Above the first row the ring still holds its zeros.
        const uint8_t* above = sums[y % 3].data();
        const uint8_t* here = sums[(y + 1) % 3].data();
        const uint8_t* below = sums[(y + 2) % 3].data();
        const int ny = 1 + (y > 0) + (y + 1 < h);
        uint8_t* out = &state[static_cast<size_t>(y) * w];
        // Most of the neighbourhood: twice the lid count above the count of pixels.
        for (int x = 0; x < w; ++x)
            out[x] = 2 * (above[x] + here[x] + below[x]) > 3 * ny ? kLid : kOther;
        for (int x : {0, w - 1}) {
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
            return !invert;
    }
    return invert;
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
        s = s == kLid ? static_cast<uint8_t>(kOther) : s;

    // The largest connected rest is the page; dust and the lid's own blemishes are smaller.
    // Each part gets a label of its own while labels last, so the page needs no second fill.
    size_t bestSize = 0;
    int bestX = -1, bestY = -1;
    int nextLabel = kFirstLabel;
    uint8_t best = kCounted;
    for (int y = 0; y < h; ++y) {
        const uint8_t* r = &state[static_cast<size_t>(y) * w];
        for (int x = 0; x < w; ++x) {
            const void* at = std::memchr(r + x, kOther, static_cast<size_t>(w - x));
            if (!at)
                break;
            x = static_cast<int>(static_cast<const uint8_t*>(at) - r);
            const uint8_t label =
                nextLabel <= 255 ? static_cast<uint8_t>(nextLabel++) : uint8_t{kCounted};
            const size_t size = flood(state, w, h, x, y, kOther, label, stack);
            if (size > bestSize) {
                bestSize = size;
                bestX = x;
                bestY = y;
                best = label;
            }
        }
    }
    if (bestX < 0)
        return region;
    if (best == kCounted) { // one of the parts that share a label
        flood(state, w, h, bestX, bestY, kCounted, kPage, stack);
        best = kPage;
    }

    region.found = true;
    region.area = bestSize;
    region.left = w;
    region.top = h;
    for (int y = 0; y < h; ++y) {
        uint8_t* row = &state[static_cast<size_t>(y) * w];
        for (int x = 0; x < w; ++x)
            row[x] = row[x] == best;
        const void* firstAt = std::memchr(row, 1, static_cast<size_t>(w));
        if (!firstAt)
            continue;
        const int first = static_cast<int>(static_cast<const uint8_t*>(firstAt) - row);
        const int last = static_cast<int>(
            static_cast<const uint8_t*>(memrchr(row, 1, static_cast<size_t>(w))) - row);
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
