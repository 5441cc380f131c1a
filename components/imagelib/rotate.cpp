// Rotation by any angle.
//
// Positive angles turn the picture clockwise as it is seen on screen. Quarter turns and the
// half turn are exact pixel moves (the quarter turns copy in 64 x 64 tiles so that both the
// rows read and the rows written stay in cache). Any other angle maps every output pixel back
// into the input and interpolates bilinearly between the four pixels around that point; the
// canvas grows to the bounding box of the turned picture, and what the picture does not cover
// takes the fill colour. Pixels on the picture's border blend with the fill colour, which gives
// clean edges instead of stair steps.
//
// Along an output row the source point moves by a constant step, so it is advanced by adding
// that step in 32.32 fixed point (exact enough over a million pixels); each row starts from a
// freshly computed point, so errors never carry from row to row. Each row is first narrowed to
// the span whose four neighbours all lie on the picture, so the bulk runs without checks. At
// the small angles of a deskew that span is cut into runs in which the neighbours come from two
// fixed source rows, one column further per pixel: the weights are then simple functions of
// the position in the run, and the loop becomes vector code (described at run_pixels). At
// larger angles each pixel finds its neighbours on its own, its colour channels spread into
// 16-bit lanes of one 64-bit word, which does the work of twelve multiplications in four.
//
// Black and white is turned through grey (threshold at the middle), so thin strokes keep their
// weight at small angles.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "components/imagelib/ops.h"

namespace pm::il {
namespace {

constexpr int kTile = 64;

inline uint64_t spread(const uint8_t* p) {
    return p[0] | static_cast<uint64_t>(p[1]) << 16 | static_cast<uint64_t>(p[2]) << 32;
}

bool bit_at(const uint8_t* rowStart, int32_t x) {
    return (rowStart[x >> 3] >> (7 - (x & 7))) & 1;
}

void set_bit(uint8_t* rowStart, int32_t x) {
    rowStart[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
}

// Quarter and half turns. `quarter` is 1 (90 clockwise), 2 or 3. Along an output row the
// source walks a column (quarter turns) or a row backwards (half turn) with a fixed step.
template <int Pixel>
void turn_rows(const PmImage* image, PmImage* out, int quarter, int32_t first, int32_t end) {
    const PmImageHeader* h = image->header;
    const int32_t ow = out->header->width;
    const ptrdiff_t stride = h->stride;
    const uint8_t* bits = pm_image_bits(image);
    // Rows are stored bottom-up: picture row r starts at bits + (height - 1 - r) * stride.
    auto start = [&](int32_t y, ptrdiff_t& step) -> const uint8_t* {
        switch (quarter) {
        case 1:
            step = stride;
            return bits + ptrdiff_t(y) * Pixel; // source (y, h-1-x)
        case 2:
            step = -Pixel;
            return pm_image_row(image, h->height - 1 - y) + ptrdiff_t(h->width - 1) * Pixel;
        default:
            step = -stride;
            return pm_image_row(image, 0) + ptrdiff_t(h->width - 1 - y) * Pixel;
        }
    };
    for (int32_t x0 = 0; x0 < ow; x0 += kTile) { // tiles keep the source lines in cache
        const int32_t x1 = std::min(ow, x0 + kTile);
        for (int32_t y = first; y < end; ++y) {
            ptrdiff_t step;
            const uint8_t* src = start(y, step) + step * x0;
            uint8_t* dst = row(out, y) + ptrdiff_t(x0) * Pixel;
            for (int32_t x = x0; x < x1; ++x, src += step, dst += Pixel)
                for (int c = 0; c < Pixel; ++c)
                    dst[c] = src[c];
        }
    }
}

PmImage* turn(const PmImage* image, int quarter, const Progress& progress) {
    const PmImageHeader* h = image->header;
    const int32_t w = h->width, ht = h->height;
    const bool swap = quarter != 2;
    PmImage* out = image_create(h->type, swap ? ht : w, swap ? w : ht, swap ? h->ydpi : h->xdpi,
                                swap ? h->xdpi : h->ydpi);
    if (!out)
        return nullptr;
    const int32_t ow = out->header->width, oh = out->header->height;
    const int64_t work = static_cast<int64_t>(h->stride) * ht;
    const bool done = run_bands(oh, work, progress, [&](int32_t first, int32_t end) {
        if (h->type == PM_IMAGE_COLOUR) {
            turn_rows<3>(image, out, quarter, first, end);
            return;
        }
        if (h->type == PM_IMAGE_GREY) {
            turn_rows<1>(image, out, quarter, first, end);
            return;
        }
        for (int32_t y = first; y < end; ++y) {
            uint8_t* dst = row(out, y);
            for (int32_t x = 0; x < ow; ++x) {
                const int32_t sx = quarter == 1 ? y : quarter == 2 ? w - 1 - x : w - 1 - y;
                const int32_t sy = quarter == 1 ? ht - 1 - x : quarter == 2 ? ht - 1 - y : x;
                if (bit_at(row(image, sy), sx))
                    set_bit(dst, x);
            }
        }
    });
    if (!done) {
        image_free(out);
        return nullptr;
    }
    return out;
}

struct Sampler {
    const PmImage* image;
    int32_t w, h, channels;
    uint8_t fill[3]; // B, G, R (grey: first)
    ptrdiff_t step;  // bytes from a row to the one below it
    const uint8_t* top;

    const uint8_t* at(int32_t x, int32_t y) const { return top + y * step + x * channels; }

    // Near the border: neighbours outside the picture count as the fill colour.
    void edge(int64_t u, int64_t v, uint8_t* dst) const {
        const int32_t x = static_cast<int32_t>(u >> 32), y = static_cast<int32_t>(v >> 32);
        const int32_t fx = static_cast<int32_t>((u >> 24) & 255),
                      fy = static_cast<int32_t>((v >> 24) & 255);
        const int32_t wx[2] = {256 - fx, fx}, wy[2] = {256 - fy, fy};
        int32_t sum[3] = {};
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) {
                const int32_t px = x + i, py = y + j;
                const bool inside = px >= 0 && px < w && py >= 0 && py < h;
                const uint8_t* p = inside ? at(px, py) : fill;
                for (int c = 0; c < channels; ++c)
                    sum[c] += wx[i] * wy[j] * p[c];
            }
        for (int c = 0; c < channels; ++c)
            dst[c] = static_cast<uint8_t>((sum[c] + 32768) >> 16);
    }
};

// Narrows [first, end) to the x for which 0 <= start + x * step < limit. The values grow or
// shrink steadily with x, so the x that qualify form one run; floating point finds it, and
// exact integer checks settle its ends.
void inside_range(int64_t start, int64_t step, int64_t limit, int32_t n, int32_t& first,
                  int32_t& end) {
    auto inside = [&](int64_t x) {
        const int64_t value = start + x * step;
        return value >= 0 && value < limit;
    };
    int32_t a = 0, b = n;
    if (step == 0) {
        if (!inside(0))
            a = b = 0;
    } else {
        double x0 = -double(start) / double(step),
               x1 = (double(limit) - double(start)) / double(step);
        if (x0 > x1)
            std::swap(x0, x1);
        a = static_cast<int32_t>(std::clamp(std::ceil(x0) - 1, 0.0, double(n)));
        b = static_cast<int32_t>(std::clamp(std::floor(x1) + 2, 0.0, double(n)));
        while (a < b && !inside(a))
            ++a;
        while (b > a && !inside(b - 1))
            --b;
    }
    first = std::max(first, a);
    end = std::max(first, std::min(end, b));
}

// The bulk of a row: all four neighbours lie inside the picture, no checks needed.
template <int Channels>
void interior(const Sampler& sm, int64_t u, int64_t v, int64_t du, int64_t dv, uint8_t* dst,
              int32_t count) {
    for (int32_t i = 0; i < count; ++i, u += du, v += dv, dst += Channels) {
        const int32_t sx = static_cast<int32_t>(u >> 32), sy = static_cast<int32_t>(v >> 32);
        const uint32_t fx = static_cast<uint32_t>(u >> 24) & 255;
        const uint32_t fy = static_cast<uint32_t>(v >> 24) & 255;
        const uint8_t* p = sm.at(sx, sy);
        const uint8_t* q = p + sm.step;
        // Weights in 1/256, summing to exactly 256.
        const uint32_t w11 = (fx * fy + 128) >> 8;
        const uint32_t w10 = fy - w11, w01 = fx - w11;
        const uint32_t w00 = 256 - fx - fy + w11;
        if constexpr (Channels == 3) {
            const uint64_t sum = spread(p) * w00 + spread(p + 3) * w01 + spread(q) * w10 +
                                 spread(q + 3) * w11 + 0x0000008000800080ull;
            dst[0] = static_cast<uint8_t>(sum >> 8);
            dst[1] = static_cast<uint8_t>(sum >> 24);
            dst[2] = static_cast<uint8_t>(sum >> 40);
        } else {
            dst[0] = static_cast<uint8_t>(
                (p[0] * w00 + p[1] * w01 + q[0] * w10 + q[1] * w11 + 128) >> 8);
        }
    }
}

// Small angles: along a row the source point moves by nearly one pixel across and a little
// down, so it crosses into the next source row only every 1/|sin| pixels and skips or repeats a
// column only every 1/(1 - cos). Between those events (a run) the four neighbours of output
// pixel k are fixed pixels of two source rows, k columns on, and the fractions are the run's
// first ones plus k times their steps in 32-bit wrapping arithmetic, which gives the very
// weights of the pixel-by-pixel loop. Such a loop has no lookups that depend on the data, so it
// becomes vector code; every product and their sum fit 16 bits (weights sum to 256).
template <int Channels>
PM_TEMPLATE_CLONES void run_pixels(const uint8_t* __restrict p, const uint8_t* __restrict q,
                                   uint32_t eu, uint32_t stepU, uint32_t ev, uint32_t stepV,
                                   int32_t n, uint8_t* __restrict dst) {
    for (int32_t k = 0; k < n; ++k) {
        const uint32_t fx = (eu + static_cast<uint32_t>(k) * stepU) >> 24;
        const uint32_t fy = (ev + static_cast<uint32_t>(k) * stepV) >> 24;
        const uint16_t w11 = static_cast<uint16_t>((fx * fy + 128) >> 8);
        const uint16_t w10 = static_cast<uint16_t>(fy - w11), w01 = static_cast<uint16_t>(fx - w11);
        const uint16_t w00 = static_cast<uint16_t>(256 - fx - fy + w11);
        for (int c = 0; c < Channels; ++c) {
            const int32_t i = k * Channels + c;
            const uint16_t sum = static_cast<uint16_t>(
                static_cast<uint16_t>(p[i] * w00) + static_cast<uint16_t>(p[i + Channels] * w01) +
                static_cast<uint16_t>(q[i] * w10) + static_cast<uint16_t>(q[i + Channels] * w11) +
                128);
            dst[i] = static_cast<uint8_t>(sum >> 8);
        }
    }
}

// Pixels until the fraction starting at `e` and moving by `step` (signed, in 2^-32) leaves
// [0, 2^32): the run's length along one axis.
int64_t run_length(uint32_t e, int64_t step) {
    if (step > 0)
        return ((int64_t(1) << 32) - e + step - 1) / step;
    if (step < 0)
        return int64_t(e) / -step + 1;
    return INT64_MAX;
}

template <int Channels>
PM_TEMPLATE_CLONES void interior_runs(const Sampler& sm, int64_t u, int64_t v, int64_t du,
                                      int64_t dv, uint8_t* dst, int32_t count) {
    const int64_t slip = du - (int64_t(1) << 32); // drift of the column against one per pixel
    for (int32_t i = 0; i < count;) {
        const int32_t sx = static_cast<int32_t>(u >> 32), sy = static_cast<int32_t>(v >> 32);
        const uint32_t eu = static_cast<uint32_t>(u), ev = static_cast<uint32_t>(v);
        const int32_t n = static_cast<int32_t>(
            std::min<int64_t>({run_length(eu, slip), run_length(ev, dv), count - i}));
        const uint8_t* p = sm.at(sx, sy);
        run_pixels<Channels>(p, p + sm.step, eu, static_cast<uint32_t>(slip), ev,
                             static_cast<uint32_t>(dv), n, dst);
        i += n;
        u += n * du;
        v += n * dv;
        dst += ptrdiff_t(n) * Channels;
    }
}

PmImage* rotate_any(const PmImage* image, double radians, const uint8_t fill[3],
                    const Progress& progress) {
    const PmImageHeader* h = image->header;
    const double c = std::cos(radians), s = std::sin(radians);
    const double bw = std::abs(c) * h->width + std::abs(s) * h->height;
    const double bh = std::abs(s) * h->width + std::abs(c) * h->height;
    const int32_t ow = static_cast<int32_t>(std::ceil(bw - 1e-6));
    const int32_t oh = static_cast<int32_t>(std::ceil(bh - 1e-6));
    if (ow > kMaxImageSide || oh > kMaxImageSide)
        return nullptr;
    PmImage* out =
        image_create_unfilled(h->type, ow, oh, h->xdpi, h->ydpi); // every pixel set below
    if (!out)
        return nullptr;
    Sampler sm{image, h->width, h->height, h->type == PM_IMAGE_COLOUR ? 3 : 1, {}, 0, nullptr};
    std::memcpy(sm.fill, fill, 3);
    sm.top = row(image, 0);
    sm.step = -static_cast<ptrdiff_t>(h->stride);
    constexpr double kFixed = 4294967296.0; // 2^32
    const int64_t du = std::llround(c * kFixed), dv = std::llround(-s * kFixed);
    const int64_t maxU = static_cast<int64_t>(h->width - 1) << 32;
    const int64_t maxV = static_cast<int64_t>(h->height - 1) << 32;
    const int64_t lowEdge = -(int64_t(1) << 32);
    const int64_t highU = static_cast<int64_t>(h->width) << 32;
    const int64_t highV = static_cast<int64_t>(h->height) << 32;

    // Runs pay where they are long: turns within about 7 degrees of upright.
    constexpr int64_t kShortestRun = 8;
    const bool runs = std::llabs(dv) * kShortestRun < (int64_t(1) << 32) &&
                      std::llabs(du - (int64_t(1) << 32)) * kShortestRun < (int64_t(1) << 32);
    const int64_t work = static_cast<int64_t>(ow) * oh * sm.channels * 4;
    const bool done = run_bands(oh, work, progress, [&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y) {
            // Inverse mapping of the centre of output pixel (0, y) into input pixel units.
            const double dx = 0.5 - ow / 2.0, dy = y + 0.5 - oh / 2.0;
            int64_t u = std::llround((h->width / 2.0 + c * dx + s * dy - 0.5) * kFixed);
            int64_t v = std::llround((h->height / 2.0 - s * dx + c * dy - 0.5) * kFixed);
            uint8_t* dst = row(out, y);
            const int32_t ch = sm.channels;
            // Outside [inner, innerEnd) a pixel may be on the border or off the picture.
            int32_t inner = 0, innerEnd = ow;
            inside_range(u, du, maxU, ow, inner, innerEnd);
            inside_range(v, dv, maxV, ow, inner, innerEnd);
            auto outer = [&](int32_t from, int32_t to) {
                int64_t pu = u + from * du, pv = v + from * dv;
                for (int32_t x = from; x < to; ++x, pu += du, pv += dv) {
                    if (pu > lowEdge && pu < highU && pv > lowEdge && pv < highV)
                        sm.edge(pu, pv, dst + ptrdiff_t(x) * ch);
                    else
                        for (int32_t c = 0; c < ch; ++c)
                            dst[ptrdiff_t(x) * ch + c] = sm.fill[c];
                }
            };
            outer(0, inner);
            outer(innerEnd, ow);
            int64_t pu = u + inner * du, pv = v + inner * dv;
            uint8_t* at = dst + ptrdiff_t(inner) * ch;
            const int32_t n = innerEnd - inner;
            if (runs && ch == 3)
                interior_runs<3>(sm, pu, pv, du, dv, at, n);
            else if (runs)
                interior_runs<1>(sm, pu, pv, du, dv, at, n);
            else if (ch == 3)
                interior<3>(sm, pu, pv, du, dv, at, n);
            else
                interior<1>(sm, pu, pv, du, dv, at, n);
        }
    });
    if (!done) {
        image_free(out);
        return nullptr;
    }
    return out;
}

} // namespace

PmImage* rotate(const PmImage* image, double degrees, const PmFillColour& colour,
                const Progress& progress) {
    if (!std::isfinite(degrees))
        return nullptr;
    double turned = std::fmod(degrees, 360.0);
    if (turned < 0)
        turned += 360.0;
    const double quarters = turned / 90.0;
    const double nearest = std::round(quarters);
    if (std::abs(quarters - nearest) < 1e-9) {
        const int q = static_cast<int>(nearest) % 4;
        return q == 0 ? copy_rect(image, nullptr) : turn(image, q, progress);
    }
    const PmImageHeader* h = image->header;
    const uint8_t bgr[3] = {colour.blue, colour.green, colour.red};
    const double radians = turned * std::numbers::pi / 180.0;
    if (h->type == PM_IMAGE_COLOUR)
        return rotate_any(image, radians, bgr, progress);
    const uint8_t grey[3] = {grey_of(bgr, 3), 0, 0};
    if (h->type == PM_IMAGE_GREY)
        return rotate_any(image, radians, grey, progress);
    PmImage* expanded = convert_type(image, PM_IMAGE_GREY, 3, 128);
    PmImage* turnedGrey = expanded ? rotate_any(expanded, radians, grey, progress) : nullptr;
    image_free(expanded);
    PmImage* out = turnedGrey ? convert_type(turnedGrey, PM_IMAGE_BW, 3, 128) : nullptr;
    image_free(turnedGrey);
    return out;
}

} // namespace pm::il
