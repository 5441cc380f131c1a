// How the page is found.
//
// A book page lies on the glass under the lid; the lid's colours are known as a few colour
// ranges. The picture is first reduced to about three megapixels and split into lid and the
// rest, with a majority vote over 3 x 3 neighbourhoods against noise. Lid reached from the
// glass border is outside; everything else - paper, and the print on it even where the print
// has the lid's colour - belongs to regions, and the largest region is the page.
//
// The region's outline gives a first rectangle: the rectangle around its convex hull turned
// along the direction that most of the hull's length follows, the image's border left out
// (where a page runs off the glass, the border would otherwise win). Bumps of dust or shadow and
// pixel steps make that rectangle good to a pixel or two and its angle to a few tenths of a degree,
// not better. Each of the four sides is then measured again at full resolution: profiles across the
// side locate the edge to a small fraction of a pixel (edge_fit.cpp), and a line is fitted to those
// positions with outliers dropped; this is done three times, the later times in a narrow window
// around the line before. The sides' angles are averaged, each weighted by how well its line is
// determined, after setting aside a side that disagrees with the others (a torn or curled edge).
// The rectangle is rebuilt from the sides' positions at that common angle; the bounding box of its
// part on the image is the result.
//
// A side that lies beyond the glass, or whose lid is too close in colour to the paper, is not
// measured; the outline bounds the page there.
//
// The lid is taken from the installation's colour list when the glass's border shows those
// colours; otherwise from the glass itself (glass_colours.cpp): a white, grey or patterned lid
// then works as a dark one does. When the border is paper nearly all round, the page fills the
// frame: the whole image is the page, and that is reported so that a turn fills with paper.
// Colours alone cannot tell such a lid from an old page's browned margins, its shading into the
// gutter or the room around a photographed page, so a lid taken from the glass must show a
// straight side: without one the page fills the frame, and a side without one is not cut
// short of the image's border. A cut through print would lose text; a strip of lid left at
// the border loses nothing.
//
// The skew has two witnesses: the page's sides and the text lines (text_skew.cpp). Sides give
// the finer angle and are used when both agree; when they disagree by more than a few
// hundredths of a degree on a page with clear text lines, the text wins, since a reader judges
// a page by its lines (a page cut crooked, a curled or shadowed edge, a weak edge on a
// patterned cloth all mislead the sides). Lines straight within 0.05 degree are left alone:
// turning them by less would only soften the print.
#include "components/karst/page_detect.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "components/karst/edge_fit.h"
#include "components/karst/geometry.h"
#include "components/karst/glass_colours.h"
#include "components/karst/page_mask.h"
#include "components/karst/picture.h"
#include "components/karst/text_skew.h"

namespace karst {
namespace {

constexpr double kReducedPixels = 3.2e6;
constexpr double kDegree = std::numbers::pi / 180;
// Sides and text lines that differ by more than this disagree.
constexpr double kDisagree = 0.04 * kDegree;
// Text lines this close to upright are not turned.
constexpr double kStraightText = 0.05 * kDegree;
// A best text angle this many times the median angle's score is clear text.
constexpr double kClearText = 1.6;
// A side whose edge positions leave its angle this uncertain (radians) is no straight edge.
constexpr double kLooseSide = 0.02 * kDegree;
// The installation's lid colours describe the lid when this much of the border shows them.
constexpr double kListedLidShare = 0.3;
// The page fills the frame when this much of the border is paper.
constexpr double kPaperBorderShare = 0.9;
constexpr Side kSides[4] = {Side::Top, Side::Bottom, Side::Left, Side::Right};

// The guess for one side of a rectangle in full-resolution pixels, leaving out the corners.
SideLine side_line(const RotatedRect& r, Side side, int window) {
    const double c = std::cos(r.angle), s = std::sin(r.angle);
    SideLine line;
    double u0 = r.uMin, u1 = r.uMax, v0 = r.vMin, v1 = r.vMax;
    const auto x = [&](double u, double v) { return u * c - v * s; };
    const auto y = [&](double u, double v) { return u * s + v * c; };
    double from, to;
    switch (side) {
    case Side::Top:
    case Side::Bottom: {
        const double v = side == Side::Top ? v0 : v1;
        line.c0 = v / c;
        line.c1 = s / c;
        from = x(u0, v);
        to = x(u1, v);
        break;
    }
    default: {
        const double u = side == Side::Left ? u0 : u1;
        line.c0 = u / c;
        line.c1 = -s / c;
        from = y(u, v0);
        to = y(u, v1);
        break;
    }
    }
    const double margin = 0.03 * (to - from) + window;
    line.from = from + margin;
    line.to = to - margin;
    return line;
}

// A hull edge that runs along the image's border: where the page leaves the image.
bool along_border(const Point& a, const Point& b, const void* context) {
    const Point& size = *static_cast<const Point*>(context);
    const auto same = [](double u, double v, double edge) {
        return std::fabs(u - edge) < 0.5 && std::fabs(v - edge) < 0.5;
    };
    return same(a.x, b.x, 0) || same(a.y, b.y, 0) || same(a.x, b.x, size.x) ||
           same(a.y, b.y, size.y);
}

struct Weighted {
    double tilt;
    double variance;
};

// The common tilt of the measured sides; a side that disagrees with the weighted median by
// more than its own uncertainty allows is left out.
double combine_tilts(const std::vector<Weighted>& sides) {
    std::vector<size_t> order(sides.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return sides[a].tilt < sides[b].tilt; });
    double total = 0;
    for (const Weighted& w : sides)
        total += 1 / w.variance;
    double acc = 0, median = sides[order[0]].tilt;
    for (size_t i : order) {
        acc += 1 / sides[i].variance;
        if (acc >= total / 2) {
            median = sides[i].tilt;
            break;
        }
    }
    const double floor = 0.1 * std::numbers::pi / 180;
    double sum = 0, weight = 0;
    for (size_t i = 0; i < sides.size(); ++i) {
        if (std::fabs(sides[i].tilt - median) > std::max(floor, 4 * std::sqrt(sides[i].variance)))
            continue;
        sum += sides[i].tilt / sides[i].variance;
        weight += 1 / sides[i].variance;
    }
    return weight > 0 ? sum / weight : median;
}

// The bounding box of the part of a polygon on the image.
PmRect bounding_box(const std::vector<Point>& polygon, int width, int height) {
    const std::vector<Point> seen = clip_to_rect(polygon, 0, 0, width, height);
    if (seen.empty())
        return {0, 0, 0, 0};
    double x0 = seen[0].x, x1 = x0, y0 = seen[0].y, y1 = y0;
    for (const Point& p : seen) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    const auto clampRound = [](double v, int limit) {
        return static_cast<int32_t>(std::clamp(std::lround(v), 0L, static_cast<long>(limit)));
    };
    return {clampRound(x0, width), clampRound(y0, height), clampRound(x1, width),
            clampRound(y1, height)};
}

} // namespace

PageFound detect_page(const PmImage* image, const DetectOptions& options) {
    PageFound result;
    const int width = image->header->width, height = image->header->height;
    if (!options.crop && !options.deskew) {
        result.found = true;
        result.rect = {0, 0, width, height};
        return result;
    }

    const int factor = std::max(1, static_cast<int>(std::ceil(std::sqrt(static_cast<double>(width) *
                                                                        height / kReducedPixels))));
    const Picture picture = reduce_picture(image, factor);
    const GlassColours colours = glass_colours(picture);
    result.lidSeen = colours.lidSeen;
    for (int c = 0; c < 3; ++c) {
        result.paper[c] = colours.paper[colours.channels == 3 ? c : 0];
        result.lid[c] = colours.lid[colours.channels == 3 ? c : 0];
    }
    const double dpi = static_cast<double>(image->header->xdpi) / factor;
    // The text's verdict, wanted whenever a skew is asked for.
    const auto text = [&](const std::vector<uint8_t>& inside, double& tilt, double& strength) {
        return options.deskew && text_skew(picture, inside, dpi, tilt, &strength);
    };

    BackgroundRanges ranges =
        make_ranges(options.background, image->header->type == PM_IMAGE_COLOUR);
    // Nothing outside the page to find: the whole picture is the page, turned by its print.
    const auto fillsFrame = [&] {
        result.found = true;
        result.fillsFrame = true;
        result.rect = {0, 0, width, height};
        result.centreX = width / 2.0;
        result.centreY = height / 2.0;
        result.width = width;
        result.height = height;
        double tilt = 0, strength = 0;
        const std::vector<uint8_t> all(static_cast<size_t>(picture.width) * picture.height, 1);
        if (text(all, tilt, strength) && std::fabs(tilt) >= kStraightText)
            result.angle = -tilt * 180 / std::numbers::pi;
        return result;
    };
    bool lidFromGlass = false;
    if (ranges.empty() || ring_share(picture, ranges) < kListedLidShare) {
        if (colours.ringPaper >= kPaperBorderShare || !colours.lidSeen)
            return fillsFrame();
        ranges = lid_ranges_from(colours);
        lidFromGlass = true;
    }
    const PageRegion region = find_page_region(image, factor, ranges);
    // A lid told only by the glass's own colours may be the paper's shading or the room around
    // a photographed page; only a page of some size with a straight side measured on it is
    // taken for a page lying on a lid (below).
    if (lidFromGlass &&
        (!region.found || region.area * 8 < size_t{1} * region.width * region.height))
        return fillsFrame();
    if (!region.found)
        return result;

    std::vector<Point> outline = region.outline;
    for (Point& p : outline) {
        p.x = std::min<double>(p.x * factor, width);
        p.y = std::min<double>(p.y * factor, height);
    }
    const std::vector<Point> hull = convex_hull(outline);
    if (hull.size() < 3)
        return result;
    const Point size{static_cast<double>(width), static_cast<double>(height)};
    double direction = 0;
    const RotatedRect coarse = dominant_direction(hull, along_border, &size, direction)
                                   ? rect_at(hull, direction)
                                   : min_area_rect(hull);

    // Measure each side: a wide window around the outline's rectangle, then a narrow one.
    const PixelReader reader(image);
    const int wide = 8 + 3 * factor;
    const int narrow = 4;
    SideFit fits[4];
    for (int i = 0; i < 4; ++i) {
        const SideLine guess = side_line(coarse, kSides[i], wide);
        if (guess.to - guess.from < 20)
            continue;
        const EdgeContrast contrast = measure_contrast(reader, kSides[i], guess, wide);
        SideFit first = fit_side(reader, kSides[i], guess, wide, wide, contrast);
        if (!first.ok)
            continue;
        // The narrow window twice: a first line fitted to part of a long side may leave the
        // rest of it outside the window.
        const SideFit second = fit_side(reader, kSides[i], first.line, narrow, wide, contrast);
        fits[i] =
            second.ok ? fit_side(reader, kSides[i], second.line, narrow, wide, contrast) : second;
    }

    std::vector<Weighted> tilts;
    std::vector<int> measured;
    for (int i = 0; i < 4; ++i) {
        if (!fits[i].ok)
            continue;
        const double variance = fits[i].sigma * fits[i].sigma / fits[i].spread;
        // Positions that scatter this much do not follow a straight side: shading, print.
        if (variance > kLooseSide * kLooseSide)
            continue;
        tilts.push_back({fits[i].tilt(), variance});
        measured.push_back(i);
    }
    if (lidFromGlass && measured.empty())
        return fillsFrame();

    double tilt = coarse.angle, textTilt = 0, strength = 0;
    const bool textFound = text(region.inside, textTilt, strength);
    bool byText = false;
    if (!tilts.empty()) {
        tilt = combine_tilts(tilts);
        byText = textFound && strength >= kClearText && std::fabs(textTilt - tilt) > kDisagree;
    } else if (options.deskew) {
        byText = textFound;
        tilt = 0;
    }
    if (byText)
        tilt = std::fabs(textTilt) < kStraightText ? 0.0 : textTilt;
    // Sides and lines that agree on a page already straight: a turn by a few thousandths of a
    // degree would only soften the print (and cost a resampling).
    else if (textFound && std::fabs(textTilt) < kStraightText && std::fabs(tilt) < kStraightText)
        tilt = 0;

    // The rectangle at the common tilt: measured sides from their edge positions, the others
    // from the outline.
    const double c = std::cos(tilt), s = std::sin(tilt);
    double uMin = 1e300, uMax = -1e300, vMin = 1e300, vMax = -1e300;
    for (const Point& p : hull) {
        const double u = p.x * c + p.y * s, v = -p.x * s + p.y * c;
        uMin = std::min(uMin, u);
        uMax = std::max(uMax, u);
        vMin = std::min(vMin, v);
        vMax = std::max(vMax, v);
    }
    double* bound[4] = {&vMin, &vMax, &uMin, &uMax};
    if (lidFromGlass) {
        // The outline follows the glass's colours, which a side without a straight edge need
        // not share with the page: no cut there short of the image's border, rather than a
        // cut through print.
        for (int i = 0; i < 4; ++i) {
            if (std::find(measured.begin(), measured.end(), i) != measured.end())
                continue;
            for (const Point& p : {Point{0, 0}, Point{size.x, 0}, Point{0, size.y}, size}) {
                const double along = i < 2 ? -p.x * s + p.y * c : p.x * c + p.y * s;
                *bound[i] = i % 2 ? std::max(*bound[i], along) : std::min(*bound[i], along);
            }
        }
    }
    for (int i : measured) {
        std::vector<double> offsets;
        const bool horizontalSide = kSides[i] == Side::Top || kSides[i] == Side::Bottom;
        for (const Point& p : fits[i].points) {
            const double x = horizontalSide ? p.x : p.y, y = horizontalSide ? p.y : p.x;
            offsets.push_back(horizontalSide ? -x * s + y * c : x * c + y * s);
        }
        std::nth_element(offsets.begin(), offsets.begin() + offsets.size() / 2, offsets.end());
        *bound[i] = offsets[offsets.size() / 2];
    }
    const std::vector<Point> corners = {{uMin * c - vMin * s, uMin * s + vMin * c},
                                        {uMax * c - vMin * s, uMax * s + vMin * c},
                                        {uMax * c - vMax * s, uMax * s + vMax * c},
                                        {uMin * c - vMax * s, uMin * s + vMax * c}};
    // Without a measured side nothing is known beyond the outline itself.
    PmRect box = bounding_box(corners, width, height);
    if (measured.empty()) {
        double x0 = width, x1 = 0, y0 = height, y1 = 0;
        for (const Point& p : hull) {
            x0 = std::min(x0, p.x);
            x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y);
            y1 = std::max(y1, p.y);
        }
        const std::vector<Point> hullCorners = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        box = bounding_box(hullCorners, width, height);
    }
    if (box.right - box.left < std::max(options.minWidth, 1) ||
        box.bottom - box.top < std::max(options.minHeight, 1))
        return result;

    result.found = true;
    result.fillsFrame = measured.empty() && box.left == 0 && box.top == 0 && box.right == width &&
                        box.bottom == height;
    result.rect = options.crop ? box : PmRect{0, 0, width, height};
    const double u = (uMin + uMax) / 2, v = (vMin + vMax) / 2;
    result.centreX = u * c - v * s;
    result.centreY = u * s + v * c;
    result.width = uMax - uMin;
    result.height = vMax - vMin;
    // A page whose top falls to the right is turned clockwise; turning the image back
    // (counter-clockwise) is a negative angle for the image library.
    result.angle = options.deskew ? -tilt * 180 / std::numbers::pi : 0.0;
    return result;
}

} // namespace karst
