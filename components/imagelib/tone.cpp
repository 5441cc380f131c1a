// Tone tables: building, composing, analysing and applying them.
//
// A tone table maps each input level to an output level, per channel. Its size follows the
// data it is meant for: 256 entries for 8-bit images, 2^n for a scanner delivering n bits, with
// output values in the same range. Every curve below is defined on levels normalised to 0..1
// and sampled at the table's size, so one definition serves all sizes.
//
// What the records mean (the values a scanning user sets, -100 .. 100 unless said otherwise):
// - brightness b: every level moves by b/200 of the full range (100 lifts black to mid-grey),
//   clipped at both ends;
// - contrast k: levels spread away from mid-grey by (100 + k)/100 when k <= 0 (-100 gives flat
//   grey) and by 100/(100 - k) when k > 0 (100 gives a hard threshold at mid-grey);
// - gamma g (a factor, 1.0 neutral): out = in^(1/g), so a larger gamma lightens the mid-tones
//   as a scanner's gamma control does;
// - levels (highlight, midpoint, shadow), highlight and shadow in the table's levels: the
//   shadow becomes black, the highlight white, linearly between; the midpoint (percent, 50
//   neutral) is the point between them that becomes mid-grey.
// A channel's own value adds to the master value (brightness, contrast), multiplies with it
// (gamma) or is followed by it (levels). A one-channel table uses the master value alone.
//
// Analysis: the highlight and shadow ratios are in tenths of a percent (per mille) of the
// pixels. The highlight is the lowest level with no more than that share of pixels above it,
// the shadow the highest level with no more than that share below it; with ratio 0 they are
// the brightest and darkest level present. The master channel is analysed on luminance.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>

#include "components/imagelib/ops.h"

namespace pm::il {
namespace {

uint32_t channel_count(const PmToneTable& t) {
    return t.colourFlag ? 3 : 1;
}

bool valid_shape(const PmToneTable& t) {
    return (t.colourFlag == 0 || t.colourFlag == 1) && t.entries >= 2 && t.entries <= 65536;
}

// Makes sure the entries exist; the library allocates them with malloc when the caller did not.
bool ensure_entries(PmToneTable& t) {
    if (!valid_shape(t))
        return false;
    if (!t.table)
        t.table =
            static_cast<uint16_t*>(std::malloc(sizeof(uint16_t) * t.entries * channel_count(t)));
    return t.table != nullptr;
}

// Samples a curve on 0..1 per channel into the table (channel 0..2 red, green, blue; 3 master).
int32_t fill(PmToneTable& t, const std::function<double(int channel, double x)>& curve) {
    if (!ensure_entries(t))
        return PM_IL_ERROR;
    const uint32_t n = t.entries;
    const double top = n - 1.0;
    for (uint32_t c = 0; c < channel_count(t); ++c) {
        const int channel = t.colourFlag ? static_cast<int>(c) : 3;
        for (uint32_t i = 0; i < n; ++i) {
            const double y = std::clamp(curve(channel, i / top), 0.0, 1.0);
            t.table[c * n + i] = static_cast<uint16_t>(std::lround(y * top));
        }
    }
    return 0;
}

int32_t amount(const PmBrightnessRecord& r, int channel) {
    const int32_t own[3] = {r.red, r.green, r.blue};
    const int64_t sum = static_cast<int64_t>(r.master) + (channel < 3 ? own[channel] : 0);
    return static_cast<int32_t>(std::clamp<int64_t>(sum, -100, 100));
}

double levels_curve(const PmLevelsTriple& l, double x, double top) {
    double shadow = std::clamp<double>(l.shadow, 0, top) / top;
    double highlight = std::clamp<double>(l.highlight, 0, top) / top;
    if (highlight <= shadow)
        highlight = std::min(1.0, shadow + 1.0 / top);
    double t = std::clamp((x - shadow) / (highlight - shadow), 0.0, 1.0);
    if (l.midpoint > 0 && l.midpoint < 100 && l.midpoint != 50)
        t = std::pow(t, std::log(0.5) / std::log(l.midpoint / 100.0));
    return t;
}

// Output of `t` for input level `level` of `t`'s own range, in channel `c` (0..2).
uint32_t lookup(const PmToneTable& t, uint32_t c, uint32_t level) {
    const uint32_t channel = t.colourFlag ? c : 0;
    return std::min<uint32_t>(t.table[channel * t.entries + std::min(level, t.entries - 1)],
                              t.entries - 1);
}

} // namespace

int32_t fill_brightness(const PmBrightnessRecord& r, PmToneTable& t) {
    return fill(t, [&](int c, double x) { return x + amount(r, c) / 200.0; });
}

int32_t fill_contrast(const PmBrightnessRecord& r, PmToneTable& t) {
    return fill(t, [&](int c, double x) {
        const int32_t k = amount(r, c);
        const double factor = k <= 0 ? (100.0 + k) / 100.0 : k >= 100 ? 1e9 : 100.0 / (100.0 - k);
        return (x - 0.5) * factor + 0.5;
    });
}

int32_t fill_gamma(const PmGammaRecord& r, PmToneTable& t) {
    auto usable = [](double g) { return std::isfinite(g) && g > 0 ? g : 1.0; };
    return fill(t, [&](int c, double x) {
        const double own[3] = {r.red, r.green, r.blue};
        const double g = usable(r.master) * (c < 3 ? usable(own[c]) : 1.0);
        return std::pow(x, 1.0 / g);
    });
}

int32_t fill_levels(const PmLevelsRecord& r, PmToneTable& t) {
    const double top = t.entries - 1.0;
    return fill(t, [&](int c, double x) {
        const PmLevelsTriple own[3] = {r.red, r.green, r.blue};
        const double y = c < 3 ? levels_curve(own[c], x, top) : x;
        return levels_curve(r.master, y, top);
    });
}

// target := after(target), keeping target's size; target takes three channels when either has.
// Growing re-allocates the entries with malloc and frees the old ones.
int32_t compose(PmToneTable& target, const PmToneTable& after) {
    if (!valid_shape(target) || !valid_shape(after) || !target.table || !after.table)
        return PM_IL_ERROR;
    const uint32_t n = target.entries, m = after.entries;
    const uint32_t channels = target.colourFlag || after.colourFlag ? 3 : 1;
    auto* result = static_cast<uint16_t*>(std::malloc(sizeof(uint16_t) * n * channels));
    if (!result)
        return PM_IL_NO_MEMORY;
    for (uint32_t c = 0; c < channels; ++c)
        for (uint32_t i = 0; i < n; ++i) {
            const uint64_t v = lookup(target, c, i);
            const uint64_t scaled = (v * (m - 1) + (n - 1) / 2) / (n - 1); // into after's range
            const uint64_t out = lookup(after, c, static_cast<uint32_t>(scaled));
            result[c * n + i] = static_cast<uint16_t>((out * (n - 1) + (m - 1) / 2) / (m - 1));
        }
    if (channels == channel_count(target)) {
        // Same shape: the caller's entries stay where they are (they may not be ours to free).
        std::memcpy(target.table, result, sizeof(uint16_t) * n * channels);
        std::free(result);
    } else {
        // A one-channel table growing to three: its entries were the library's (malloc).
        std::free(target.table);
        target.table = result;
        target.colourFlag = 1;
    }
    return 0;
}

bool lut_from_tone_table(const PmToneTable& t, Lut8& lut) {
    if (!valid_shape(t) || !t.table)
        return false;
    const uint32_t n = t.entries;
    for (int b = 0; b < 3; ++b) { // blue, green, red
        const uint32_t c = 2 - b;
        for (uint32_t i = 0; i < 256; ++i) {
            const uint32_t level = (i * (n - 1) + 127) / 255;
            const uint32_t v = lookup(t, c, level);
            lut.channel[b][i] = static_cast<uint8_t>((v * 255 + (n - 1) / 2) / (n - 1));
        }
    }
    return true;
}

bool gamma_lut(const PmGammaRecord& r, int32_t type, Lut8& lut) {
    PmToneTable t{1, 256, 0, 0, nullptr};
    PmGammaRecord record = r;
    if (type != PM_IMAGE_COLOUR) // grey takes the master value alone
        record.red = record.green = record.blue = 1.0;
    const bool ok = fill_gamma(record, t) == 0 && lut_from_tone_table(t, lut);
    std::free(t.table);
    return ok;
}

PmImage* apply_lut(const PmImage* image, const Lut8& lut, const Progress& progress) {
    const PmImageHeader* h = image->header;
    PmImage* out = image_create(h->type, h->width, h->height, h->xdpi, h->ydpi);
    if (!out)
        return nullptr;
    const int32_t w = h->width;
    const bool same = std::memcmp(lut.channel[0], lut.channel[1], 256) == 0 &&
                      std::memcmp(lut.channel[0], lut.channel[2], 256) == 0;
    bool identity = same;
    for (int i = 0; identity && i < 256; ++i)
        identity = lut.channel[0][i] == i;
    const size_t bytes = image_row_bytes(h->type, w);
    // Grey uses the green curve (the first when all three agree); a colour table on a grey
    // image thus follows the channel closest to luminance.
    const uint8_t* grey = lut.channel[1];
    std::function<void(const uint8_t*, uint8_t*)> apply;
    if (identity) {
        apply = [&](const uint8_t* s, uint8_t* d) { std::memcpy(d, s, bytes); };
    } else if (h->type == PM_IMAGE_BW) {
        const bool black = grey[0] >= 128, white = grey[255] >= 128;
        apply = [&, black, white](const uint8_t* s, uint8_t* d) {
            for (size_t i = 0; i < bytes; ++i)
                d[i] = static_cast<uint8_t>((white ? s[i] : 0) | (black ? ~s[i] : 0));
            if (w % 8)
                d[bytes - 1] &= static_cast<uint8_t>(0xFF00 >> (w % 8));
        };
    } else if (h->type == PM_IMAGE_GREY || same) {
        const uint8_t* table = h->type == PM_IMAGE_GREY ? grey : lut.channel[0];
        apply = [&, table](const uint8_t* s, uint8_t* d) {
            for (size_t i = 0; i < bytes; ++i)
                d[i] = table[s[i]];
        };
    } else {
        apply = [&](const uint8_t* s, uint8_t* d) {
            const uint8_t *b = lut.channel[0], *g = lut.channel[1], *r = lut.channel[2];
            for (int32_t x = 0; x < w; ++x, s += 3, d += 3) {
                d[0] = b[s[0]];
                d[1] = g[s[1]];
                d[2] = r[s[2]];
            }
        };
    }
    const bool done = run_bands(h->height, static_cast<int64_t>(bytes) * h->height, progress,
                                [&](int32_t first, int32_t end) {
                                    for (int32_t y = first; y < end; ++y)
                                        apply(row(image, y), row(out, y));
                                });
    if (!done) {
        image_free(out);
        return nullptr;
    }
    return out;
}

int32_t analyse_levels(const PmImage* image, int32_t highlightRatio, int32_t shadowRatio,
                       PmLevelsRecord& levels) {
    const PmImageHeader* h = image->header;
    uint64_t hist[4][256] = {}; // red, green, blue, master
    std::mutex lock;
    const int32_t w = h->width;
    run_bands(h->height, static_cast<int64_t>(h->stride) * h->height, Progress{},
              [&](int32_t first, int32_t end) {
                  uint32_t local[4][256] = {};
                  for (int32_t y = first; y < end; ++y) {
                      const uint8_t* s = row(image, y);
                      if (h->type == PM_IMAGE_COLOUR) {
                          for (int32_t x = 0; x < w; ++x, s += 3) {
                              ++local[0][s[2]];
                              ++local[1][s[1]];
                              ++local[2][s[0]];
                              ++local[3][grey_of(s, 3)];
                          }
                      } else if (h->type == PM_IMAGE_GREY) {
                          for (int32_t x = 0; x < w; ++x)
                              ++local[3][s[x]];
                      } else {
                          for (int32_t x = 0; x < w; ++x)
                              ++local[3][(s[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0];
                      }
                  }
                  std::lock_guard guard(lock);
                  for (int c = 0; c < 4; ++c)
                      for (int i = 0; i < 256; ++i)
                          hist[c][i] += local[c][i];
              });
    if (h->type != PM_IMAGE_COLOUR)
        for (int c = 0; c < 3; ++c)
            std::memcpy(hist[c], hist[3], sizeof hist[3]);
    const uint64_t pixels = static_cast<uint64_t>(w) * h->height;
    const uint64_t highLimit =
        pixels * static_cast<uint64_t>(std::clamp(highlightRatio, 0, 1000)) / 1000;
    const uint64_t lowLimit =
        pixels * static_cast<uint64_t>(std::clamp(shadowRatio, 0, 1000)) / 1000;
    PmLevelsTriple* triples[4] = {&levels.red, &levels.green, &levels.blue, &levels.master};
    for (int c = 0; c < 4; ++c) {
        int32_t high = 255;
        for (uint64_t above = 0; high > 0 && above + hist[c][high] <= highLimit; --high)
            above += hist[c][high];
        int32_t low = 0;
        for (uint64_t below = 0; low < 255 && below + hist[c][low] <= lowLimit; ++low)
            below += hist[c][low];
        *triples[c] = PmLevelsTriple{high, 50, low};
    }
    return 0;
}

} // namespace pm::il
