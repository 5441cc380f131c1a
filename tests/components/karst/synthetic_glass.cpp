/*
 * Draws scans of a page lying on a scanner's glass, together with the page's true corners and
 * visible box, so that detection can be measured against them. make_glass places the page, takes
 * the box from its corners, then turns each pixel back into page coordinates to choose between
 * print and lid colour, and adds dust and noise before storing it. Random values are hashes of the
 * seed and a position, not a running generator, so a recipe draws the same picture whatever the
 * order of sampling. The range functions build the background lists handed to detection, and
 * make_halftone draws a bare dot screen.
 */
#include "synthetic_glass.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "components/imagelib/image_record.h"

namespace karst_test {
namespace {

// The splitmix64 step used as a stateless hash: neighbouring keys give unrelated values, and equal
// keys give equal ones.
uint64_t mix(uint64_t x) {
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// Keeps the top 53 bits, as many as a double holds exactly, and scales by 2^-53, so the result is
// at least 0 and below 1.
double uniform(uint64_t key) {
    return (mix(key) >> 11) * (1.0 / 9007199254740992.0);
}

// Roughly normal, unit deviation (sum of four uniforms).
double gaussian(uint64_t key) {
    // One hash supplies four 16-bit uniforms. Their sum has mean 2 and deviation sqrt(4/12) =
    // 0.57735, so the result stays within about 3.46 either way.
    const uint64_t r = mix(key);
    double s = 0;
    for (int i = 0; i < 4; ++i)
        s += ((r >> (16 * i)) & 0xffff) / 65536.0;
    return (s - 2.0) / 0.57735;
}

// Channels on the 0 to 255 scale, left unrounded and unclamped until store().
struct Rgb {
    double r, g, b;
};

// The lid tests expect this paper back from detection, 244 as a grey value, so a change here must
// be made there too.
const Rgb kPaper{247, 244, 236};
const Rgb kInk{38, 36, 42};
const Rgb kPictureInk{40, 60, 125};

// Print at a point of the page, inches from its top-left corner.
Rgb page_content(double x, double y, double pageW, double pageH, bool picture, bool bleed,
                 uint32_t seed) {
    const double margin = 0.6;
    // Tested before the margin so that the dark block runs right to the page's left edge, where it
    // is close to the dark lid's colour.
    if (bleed && x < 2.0 && y > 3.0 && y < 4.5)
        return {18, 18, 22};
    if (x < margin || x > pageW - margin || y < margin || y > pageH - margin)
        return kPaper;
    const double px0 = margin, py0 = 2.4, pw = 3.2, ph = 2.3;
    if (picture && x >= px0 && x < px0 + pw && y >= py0 && y < py0 + ph) {
        // 120-line screen at 45 degrees over a smooth picture.
        const double tone = halftone_tone(x - px0, y - py0);
        const double lpi = 120, c = std::sqrt(0.5);
        const double u = (x * c + y * c) * lpi, v = (-x * c + y * c) * lpi;
        // Offsets from the centre of the screen cell, from -0.5 up to 0.5.
        const double du = u - std::floor(u) - 0.5, dv = v - std::floor(v) - 0.5;
        // The dot's area in a unit cell is the ink share: tone 0.5 gives radius 0.399. Above
        // radius 0.5, for tones under about 0.215, the cell's edges clip the dot.
        const double radius = std::sqrt((1 - tone) / std::numbers::pi);
        return du * du + dv * dv < radius * radius ? kPictureInk : kPaper;
    }
    // Keeps text off the full width beside the picture and 0.15 inch above and below it.
    if (picture && y >= py0 - 0.15 && y < py0 + ph + 0.15)
        return kPaper;
    // Text: lines of words made of letter strokes.
    const double lineStep = 0.19;
    // At y = 1.0 the line is 0.4 / 0.19 = 2, and the point lies 0.02 inch into it. The top 0.12
    // inch of a line holds print, the rest is spacing.
    const int line = static_cast<int>((y - margin) / lineStep);
    const double inLine = y - margin - line * lineStep;
    if (inLine > 0.12)
        return kPaper;
    // Every ninth line stops two inches short, like the end of a paragraph.
    const double lineEnd = pageW - margin - (line % 9 == 8 ? 2.0 : 0.0);
    if (x > lineEnd)
        return kPaper;
    double wx = margin;
    for (int word = 0; wx < lineEnd; ++word) {
        // Words on a line stay far below 1000, so line and word together give distinct keys.
        // Lengths run from 0.15 to 0.70 inch.
        const uint64_t key = (static_cast<uint64_t>(seed) << 40) ^ (line * 1000 + word);
        const double len = 0.15 + 0.55 * uniform(key);
        if (x < wx)
            return kPaper;
        if (x < wx + len) {
            const double lx = std::fmod(x - wx, 0.07);
            const int letter = static_cast<int>((x - wx) / 0.07);
            // About three letters in ten have a stem reaching the top of the line; the others
            // start 0.04 inch lower.
            const bool tall = uniform(key * 31 + letter) < 0.3;
            if (lx < 0.016 && (inLine > 0.04 || tall))
                return kInk;
            // Two bars, near the top and the foot of the small letters, give a line of print its
            // straight horizontal edges.
            if (inLine > 0.04 && (inLine < 0.055 || inLine > 0.105) && lx < 0.05)
                return kInk;
            return kPaper;
        }
        wx += len + 0.06;
    }
    return kPaper;
}

// Takes inches on the glass. The shading drifts by up to +6 across and -4 down, which keeps the
// dark and light lids inside the ranges of lid_ranges.
Rgb lid_colour(Lid lid, double gx, double gy) {
    const double shade = 6 * (gx / 8.5) - 4 * (gy / 11.7);
    switch (lid) {
    case Lid::Dark:
        return {28 + shade, 30 + shade, 34 + shade};
    case Lid::Light:
        return {205 + shade, 208 + shade, 200 + shade};
    case Lid::Grey:
        return {128 + shade, 130 + shade, 126 + shade};
    case Lid::Pattern:
        break;
    }
    // A gingham cloth: red and blue-grey bands crossing every 0.4 inch over a beige ground.
    const bool across = std::fmod(gx + 17, 0.8) < 0.4, down = std::fmod(gy + 17, 0.8) < 0.4;
    const Rgb ground{186, 160, 120}, red{170, 48, 44}, blue{70, 92, 140}, both{96, 44, 70};
    const Rgb c = across && down ? both : across ? red : down ? blue : ground;
    return {c.r + shade, c.g + shade, c.b + shade};
}

// Colour rows are stored blue, green, red. The two-level case sets bits for light pixels and never
// clears one, so the row must start as zeros; x = 10 sets 0x20 in byte 1.
void store(PmImage* image, int x, int y, Rgb c) {
    const auto byte = [](double v) {
        return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
    };
    uint8_t* row = pm_image_row(image, y);
    switch (image->header->type) {
    case PM_IMAGE_COLOUR:
        row[3 * x] = byte(c.b);
        row[3 * x + 1] = byte(c.g);
        row[3 * x + 2] = byte(c.r);
        break;
    case PM_IMAGE_GREY:
        row[x] = byte(0.299 * c.r + 0.587 * c.g + 0.114 * c.b);
        break;
    default:
        if (0.299 * c.r + 0.587 * c.g + 0.114 * c.b >= 128)
            row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        break;
    }
}

// The bounding box of the page's corners and of the points where its sides cross the glass's
// edges, counting only points on the glass.
void visible_box(Glass& g, int w, int h) {
    std::vector<std::pair<double, double>> points;
    const auto on = [&](double x, double y) { return x >= 0 && x <= w && y >= 0 && y <= h; };
    for (int i = 0; i < 4; ++i) {
        const double* a = g.corners[i];
        const double* b = g.corners[(i + 1) % 4];
        if (on(a[0], a[1]))
            points.emplace_back(a[0], a[1]);
        // A negative product means the side's ends lie strictly on opposite sides of the glass
        // edge, so the division below cannot be by zero.
        for (double x : {0.0, static_cast<double>(w)})
            if ((a[0] - x) * (b[0] - x) < 0) {
                const double y = a[1] + (b[1] - a[1]) * (x - a[0]) / (b[0] - a[0]);
                if (on(x, y))
                    points.emplace_back(x, y);
            }
        for (double y : {0.0, static_cast<double>(h)})
            if ((a[1] - y) * (b[1] - y) < 0) {
                const double x = a[0] + (b[0] - a[0]) * (y - a[1]) / (b[1] - a[1]);
                if (on(x, y))
                    points.emplace_back(x, y);
            }
    }
    // Glass corners covered by the page.
    for (double x : {0.0, static_cast<double>(w)})
        for (double y : {0.0, static_cast<double>(h)}) {
            bool inside = true;
            for (int i = 0; i < 4; ++i) {
                const double* a = g.corners[i];
                const double* b = g.corners[(i + 1) % 4];
                // With the corners listed clockwise on screen, a point inside has no negative
                // cross product with a side. When the page covers the whole glass, these glass
                // corners are the only points found.
                inside = inside && (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]) >= 0;
            }
            if (inside)
                points.emplace_back(x, y);
        }
    // A page wholly off the glass adds no points and leaves left greater than right.
    g.left = g.top = 1e300;
    g.right = g.bottom = -1e300;
    for (const auto& [x, y] : points) {
        g.left = std::min(g.left, x);
        g.right = std::max(g.right, x);
        g.top = std::min(g.top, y);
        g.bottom = std::max(g.bottom, y);
    }
}

} // namespace

// Tone is the share of light, 1 - tone the share of ink. It swings at most 0.45 around 0.5; the
// clamp holds it there against rounding, so the dot radius stays real.
double halftone_tone(double x, double y) {
    const double t =
        0.5 + 0.3 * std::sin(x * 2.1) * std::cos(y * 1.7) + 0.15 * std::sin(x * 0.9 + y);
    return std::clamp(t, 0.05, 0.95);
}

// The caller takes over the image in the result and must free it. Recipe lengths are inches and
// angles are degrees.
Glass make_glass(const GlassRecipe& s) {
    Glass g;
    const int w = static_cast<int>(std::lround(s.glassWidth * s.dpi));
    const int h = static_cast<int>(std::lround(s.glassHeight * s.dpi));
    g.image = pm::image_create(s.type, w, h, s.dpi, s.dpi);
    const double a = s.skew * std::numbers::pi / 180;
    const double ca = std::cos(a), sa = std::sin(a);
    const double cx = s.centreX * s.dpi, cy = s.centreY * s.dpi;
    const double hw = s.pageWidth * s.dpi / 2, hh = s.pageHeight * s.dpi / 2;
    // The page is turned counter-clockwise on screen by the skew: its x axis points along
    // (cos, -sin) on the glass, its y axis along (sin, cos).
    const double local[4][2] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
    // Corners run top-left, top-right, bottom-right, bottom-left of the unturned page; visible_box
    // relies on that order.
    for (int i = 0; i < 4; ++i) {
        g.corners[i][0] = cx + local[i][0] * ca + local[i][1] * sa;
        g.corners[i][1] = cy - local[i][0] * sa + local[i][1] * ca;
    }
    visible_box(g, w, h);
    const double dpi = s.dpi;
    const double shadowWidth = 0.03 * dpi;
    const double t = s.textSkew * std::numbers::pi / 180;
    const double ct = std::cos(t), st = std::sin(t);
    // Colour at a glass point in pixels. The rotation here undoes the one that placed the corners,
    // giving px and py from the page's centre along its own axes.
    const auto sample = [&](double x, double y) -> Rgb {
        const double dx = x - cx, dy = y - cy;
        const double px = dx * ca - dy * sa, py = dx * sa + dy * ca;
        if (std::fabs(px) <= hw && std::fabs(py) <= hh) {
            // The print turned about the page's centre.
            const double qx = px * ct - py * st, qy = px * st + py * ct;
            if (s.spread) {
                // Each half a page of its own; the paper darkens into the fold between them.
                const double half = s.pageWidth / 2, u = (qx + hw) / dpi;
                const double v = (qy + hh) / dpi;
                // The right half adds one to the seed so that its words differ from the left
                // half's.
                Rgb c = page_content(u < half ? u : u - half, v, half, s.pageHeight, s.picture,
                                     s.bleed, s.seed + (u < half ? 0 : 1));
                const double fold = std::fabs(u - half);
                if (fold < 0.3) {
                    // Brightness is 0.7 at the fold, 0.85 at 0.15 inch and full from 0.3 inch. A
                    // spread returns here, so aged has no effect on it.
                    const double k = 0.7 + 0.3 * fold / 0.3;
                    c = {c.r * k, c.g * k, c.b * k};
                }
                return c;
            }
            const Rgb c = page_content((qx + hw) / dpi, (qy + hh) / dpi, s.pageWidth, s.pageHeight,
                                       s.picture, s.bleed, s.seed);
            if (s.aged <= 0)
                return c;
            const auto near = [&](double d) { return std::max(0.0, 1 - d / dpi / s.aged); };
            // Browning fades to nothing over s.aged inches from each side. The left side weighs
            // 1.6, making it the gutter: brightness there falls to 1 - 0.28 * 2.56 = 0.28, against
            // 0.72 at the other sides.
            const double side =
                std::max({near(qx + hw) * 1.6, near(hw - qx), near(qy + hh), near(hh - qy)});
            const double k = 1 - 0.28 * side * side;
            return {c.r * k, c.g * k * (1 - 0.06 * side), c.b * k * (1 - 0.16 * side)};
        }
        Rgb c = lid_colour(s.lid, x / dpi, y / dpi);
        if (s.lid == Lid::Light || s.lid == Lid::Grey) {
            // The page's thickness throws a shadow on the lid along its right and lower sides.
            const double ox = px - hw, oy = py - hh;
            // The shadow takes off 45 levels at the page and under 1 at four widths, so its
            // cut-off does not show. Comparing py with hh + ox splits the corner along its
            // diagonal, and the two shadows never add up.
            if (ox > 0 && ox < 4 * shadowWidth && std::fabs(py) < hh + ox) {
                const double k = 45 * std::exp(-ox / shadowWidth);
                c = {c.r - k, c.g - k, c.b - k};
            } else if (oy > 0 && oy < 4 * shadowWidth && std::fabs(px) < hw + oy) {
                const double k = 45 * std::exp(-oy / shadowWidth);
                c = {c.r - k, c.g - k, c.b - k};
            }
        }
        return c;
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double xc = x + 0.5, yc = y + 0.5;
            const double dx = xc - cx, dy = yc - cy;
            const double px = dx * ca - dy * sa, py = dx * sa + dy * ca;
            const double edge =
                std::min(std::fabs(std::fabs(px) - hw), std::fabs(std::fabs(py) - hh));
            Rgb c{0, 0, 0};
            // A pixel's half diagonal is 0.71, so each pixel crossed by a side is averaged over 64
            // samples. This blends the edge smoothly and lets the true side lie between pixels.
            if (edge < 1.0) {
                constexpr int n = 8;
                for (int i = 0; i < n; ++i)
                    for (int j = 0; j < n; ++j) {
                        const Rgb v = sample(x + (j + 0.5) / n, y + (i + 0.5) / n);
                        c = {c.r + v.r / (n * n), c.g + v.g / (n * n), c.b + v.b / (n * n)};
                    }
            } else {
                c = sample(xc, yc);
            }
            // Row and column fill separate bits, so no two pixels of an image share a key.
            const uint64_t key =
                (static_cast<uint64_t>(s.seed) << 48) ^ (static_cast<uint64_t>(y) << 24) ^ x;
            // About two lid pixels in 10,000 become specks that contrast with the lid. The xor
            // keeps this draw apart from the noise draws.
            if (uniform(key ^ 0x5555) < 2e-4 && !(std::fabs(px) <= hw && std::fabs(py) <= hh)) {
                // Dust on the lid.
                c = s.lid == Lid::Dark ? Rgb{200, 200, 200} : Rgb{60, 60, 60};
            }
            c = {c.r + s.noise * gaussian(key * 3), c.g + s.noise * gaussian(key * 3 + 1),
                 c.b + s.noise * gaussian(key * 3 + 2)};
            store(g.image, x, y, c);
        }
    return g;
}

// Unturned, the page spans 1.2 to 7.2 inches across and 1.4 to 10.4 down, with all four sides on
// the glass.
GlassRecipe a4_recipe(int dpi, double skew, Lid lid) {
    GlassRecipe s;
    s.dpi = dpi;
    s.glassWidth = 8.27;
    s.glassHeight = 11.69;
    s.pageWidth = 6.0;
    s.pageHeight = 9.0;
    s.centreX = 4.2;
    s.centreY = 5.9;
    s.skew = skew;
    s.lid = lid;
    return s;
}

// The page must exceed the glass by enough for its skew as well. At 1.42 degrees a glass corner
// lies 2.32 inches across from the page's centre, within the 2.5 of a 5 inch page.
void fill_the_glass(GlassRecipe& recipe, double pageWidth, double pageHeight) {
    recipe.glassWidth = 4.5;
    recipe.glassHeight = 6.0;
    recipe.centreX = 2.25;
    recipe.centreY = 3.0;
    recipe.pageWidth = pageWidth;
    recipe.pageHeight = pageHeight;
}

// Any lid but Dark gets the light range, so the list suits the dark and light lids alone.
PmBackgroundList lid_ranges(Lid lid, int type) {
    PmBackgroundList list{};
    list.count = 1;
    PmBackgroundEntry& e = list.entries[0];
    const uint8_t lo[3] = {uint8_t(lid == Lid::Dark ? 0 : 175), uint8_t(lid == Lid::Dark ? 0 : 178),
                           uint8_t(lid == Lid::Dark ? 0 : 170)};
    const uint8_t hi[3] = {uint8_t(lid == Lid::Dark ? 75 : 230),
                           uint8_t(lid == Lid::Dark ? 75 : 233),
                           uint8_t(lid == Lid::Dark ? 80 : 226)};
    for (int c = 0; c < 3; ++c) {
        e.minimum[c] = lo[c];
        e.maximum[c] = hi[c];
    }
    if (type != PM_IMAGE_COLOUR) {
        // As the program turns a colour range into grey values.
        const uint8_t gl = static_cast<uint8_t>((lo[0] * 59 + lo[1] * 30 + lo[2] * 11) / 100);
        // Integer division drops the fraction: the light range becomes 175 to 230, the dark one 0
        // to 75.
        const uint8_t gh = static_cast<uint8_t>((hi[0] * 59 + hi[1] * 30 + hi[2] * 11) / 100);
        for (int c = 0; c < 3; ++c) {
            e.minimum[c] = gl;
            e.maximum[c] = gh;
        }
    }
    return list;
}

// The minimum stays 0 from the initialiser. The dark lid, 40 at its brightest before noise, falls
// in the range, while the light and grey lids do not.
PmBackgroundList installed_lid_ranges(int type) {
    PmBackgroundList list{};
    list.count = 1;
    PmBackgroundEntry& e = list.entries[0];
    // 72 in every channel is 72 as a grey value too.
    (void)type;
    for (int c = 0; c < 3; ++c)
        e.maximum[c] = 72;
    return list;
}

// Draws the same 45 degree screen as the page's picture, at a chosen pitch. The caller owns the
// image returned.
PmImage* make_halftone(int width, int height, int dpi, double lpi, int type) {
    PmImage* image = pm::image_create(type, width, height, dpi, dpi);
    const double c = std::sqrt(0.5);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double xi = (x + 0.5) / dpi, yi = (y + 0.5) / dpi;
            // Area coverage of the dot within the pixel, by 4 x 4 sampling.
            double ink = 0;
            // At 300 dpi and 120 lines a cell is 2.5 pixels wide, so a single sample per pixel
            // would lose the dot's shape. Four inked samples of 16 give 255 * 0.75, stored as 191.
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j) {
                    const double sx = (x + (j + 0.5) / 4) / dpi, sy = (y + (i + 0.5) / 4) / dpi;
                    const double u = (sx * c + sy * c) * lpi, v = (-sx * c + sy * c) * lpi;
                    const double du = u - std::floor(u) - 0.5, dv = v - std::floor(v) - 0.5;
                    const double radius = std::sqrt((1 - halftone_tone(xi, yi)) / std::numbers::pi);
                    ink += du * du + dv * dv < radius * radius ? 1.0 / 16 : 0.0;
                }
            const double level = 255 * (1 - ink);
            store(image, x, y, {level, level, level});
        }
    return image;
}

} // namespace karst_test
