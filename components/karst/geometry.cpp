/*
 * Reduces outline points to a convex hull, puts turned rectangles around it, clips polygons to a
 * rectangle and fits lines to scattered points. Page detection builds the hull first, takes a
 * direction from dominant_direction and measures it with rect_at; when every hull edge is skipped,
 * min_area_rect tries each edge direction instead. Both pass edge angles through fold, so parallel
 * and perpendicular edges count as one direction. The line fit stands apart from the hull
 * functions, and no state is kept between calls.
 */
#include "components/karst/geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace karst {
namespace {

double cross(const Point& o, const Point& a, const Point& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// The same line direction, or the one at right angles, folded into (-45, 45] degrees.
double fold(double angle) {
    // Whole quarter turns are added or taken away: 100 degrees becomes 10, and exactly -45 becomes
    // 45, so each direction has a single value.
    constexpr double quarter = std::numbers::pi / 2;
    while (angle > quarter / 2)
        angle -= quarter;
    while (angle <= -quarter / 2)
        angle += quarter;
    return angle;
}

// Works on a copy because nth_element reorders it. An even count gives the upper of the two middle
// values: {1, 2, 3, 4} gives 3.
double median_of(std::vector<double> v) {
    if (v.empty())
        return 0;
    const size_t mid = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + mid, v.end());
    return v[mid];
}

} // namespace

std::vector<Point> convex_hull(std::vector<Point> pts) {
    std::sort(pts.begin(), pts.end(), [](const Point& a, const Point& b) {
        return a.x < b.x || (a.x == b.x && a.y < b.y);
    });
    // unique drops only neighbouring repeats, so it depends on the sort before it.
    pts.erase(std::unique(pts.begin(), pts.end(),
                          [](const Point& a, const Point& b) { return a.x == b.x && a.y == b.y; }),
              pts.end());
    if (pts.size() < 3)
        return pts;
    std::vector<Point> hull(2 * pts.size());
    size_t k = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        // A cross product of zero also removes the middle point, which is how collinear points
        // vanish: with (0,0), (1,0), (2,0) it is 0 and (1,0) goes.
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], pts[i]) <= 0)
            --k;
        hull[k++] = pts[i];
    }
    // The way back starts at the second-last point, since the last is already on the hull; t stops
    // the popping from eating into the finished first chain.
    for (size_t i = pts.size() - 1, t = k + 1; i-- > 0;) {
        while (k >= t && cross(hull[k - 2], hull[k - 1], pts[i]) <= 0)
            --k;
        hull[k++] = pts[i];
    }
    // The way back ends on the starting point again, so that repeat is cut off.
    hull.resize(k - 1);
    return hull;
}

RotatedRect rect_at(const std::vector<Point>& hull, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    RotatedRect r{angle, 1e300, -1e300, 1e300, -1e300};
    for (const Point& h : hull) {
        const double u = h.x * c + h.y * s;
        const double v = -h.x * s + h.y * c;
        r.uMin = std::min(r.uMin, u);
        r.uMax = std::max(r.uMax, u);
        r.vMin = std::min(r.vMin, v);
        r.vMax = std::max(r.vMax, v);
    }
    return r;
}

RotatedRect min_area_rect(const std::vector<Point>& hull) {
    RotatedRect best;
    double bestArea = -1;
    const size_t n = hull.size();
    for (size_t i = 0; i < n; ++i) {
        const Point& p = hull[i];
        const Point& q = hull[(i + 1) % n];
        const RotatedRect r = rect_at(hull, fold(std::atan2(q.y - p.y, q.x - p.x)));
        const double area = (r.uMax - r.uMin) * (r.vMax - r.vMin);
        if (bestArea < 0 || area < bestArea) {
            bestArea = area;
            best = r;
        }
    }
    return best;
}

bool dominant_direction(const std::vector<Point>& hull,
                        bool (*skip)(const Point&, const Point&, const void*), const void* context,
                        double& angle) {
    struct Edge {
        double angle, length;
    };
    std::vector<Edge> edges;
    const size_t n = hull.size();
    for (size_t i = 0; i < n; ++i) {
        const Point& p = hull[i];
        const Point& q = hull[(i + 1) % n];
        if (skip && skip(p, q, context))
            continue;
        edges.push_back({fold(std::atan2(q.y - p.y, q.x - p.x)), std::hypot(q.x - p.x, q.y - p.y)});
    }
    if (edges.empty())
        return false;
    // Each edge's direction gathers the length of the edges within half a degree of it, then
    // the best group's length-weighted mean is taken.
    constexpr double tolerance = 0.5 * std::numbers::pi / 180;
    // Directions repeat every 90 degrees, so 44.9 and -44.9 are 0.2 apart, not 89.8.
    const auto apart = [](double a, double b) {
        const double d = std::fabs(a - b);
        return std::min(d, std::numbers::pi / 2 - d);
    };
    double bestLength = -1;
    for (const Edge& e : edges) {
        double length = 0, sum = 0;
        for (const Edge& f : edges)
            if (apart(e.angle, f.angle) < tolerance) {
                length += f.length;
                // f's angle is first moved next to e's, so that a group across the wrap averages
                // correctly: 44.9 and -44.9 with equal lengths become 44.9 and 45.1 with mean 45,
                // where a plain mean would give 0.
                sum += f.length * (e.angle + fold(f.angle - e.angle));
            }
        if (length > bestLength) {
            bestLength = length;
            angle = fold(sum / length);
        }
    }
    return true;
}

std::vector<Point> clip_to_rect(std::vector<Point> polygon, double x0, double y0, double x1,
                                double y1) {
    // One half-plane at a time: keep what is inside, add the crossing points.
    const auto clip = [&polygon](auto inside, auto cross) {
        std::vector<Point> out;
        for (size_t i = 0; i < polygon.size(); ++i) {
            const Point& a = polygon[i];
            const Point& b = polygon[(i + 1) % polygon.size()];
            if (inside(a))
                out.push_back(a);
            // A crossing is asked for only when the ends lie on opposite sides of the limit, so
            // the divisors in atX and atY are not zero.
            if (inside(a) != inside(b))
                out.push_back(cross(a, b));
        }
        polygon = std::move(out);
    };
    const auto atX = [](double x) {
        return [x](const Point& a, const Point& b) {
            return Point{x, a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x)};
        };
    };
    const auto atY = [](double y) {
        return [y](const Point& a, const Point& b) {
            return Point{a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y), y};
        };
    };
    clip([x0](const Point& p) { return p.x >= x0; }, atX(x0));
    clip([x1](const Point& p) { return p.x <= x1; }, atX(x1));
    clip([y0](const Point& p) { return p.y >= y0; }, atY(y0));
    clip([y1](const Point& p) { return p.y <= y1; }, atY(y1));
    return polygon;
}

LineFit robust_line_fit(const std::vector<Point>& te, double minSigma) {
    LineFit fit;
    std::vector<int> keep(te.size());
    for (size_t i = 0; i < te.size(); ++i)
        keep[i] = static_cast<int>(i);
    for (int round = 0; round < 5; ++round) {
        if (keep.size() < 8)
            return LineFit{};
        double st = 0, se = 0;
        for (int i : keep) {
            st += te[i].x;
            se += te[i].y;
        }
        const double n = static_cast<double>(keep.size());
        const double mt = st / n, me = se / n;
        double stt = 0, ste = 0;
        for (int i : keep) {
            stt += (te[i].x - mt) * (te[i].x - mt);
            ste += (te[i].x - mt) * (te[i].y - me);
        }
        if (stt <= 0)
            return LineFit{};
        fit.b = ste / stt;
        fit.a = me - fit.b * mt;
        fit.spread = stt;
        std::vector<double> residuals;
        residuals.reserve(te.size());
        for (int i : keep)
            residuals.push_back(std::fabs(te[i].y - fit.a - fit.b * te[i].x));
        // 1.4826 turns a median absolute residual into a standard deviation for normal noise. A
        // positive minSigma keeps the limit above zero when most points lie exactly on the line. A
        // median of 0.2 gives sigma 0.297 and drops points more than 0.74 away.
        fit.sigma = std::max(1.4826 * median_of(residuals), minSigma);
        // Every point is judged again against the new line, so one dropped early may return.
        const double limit = 2.5 * fit.sigma;
        std::vector<int> next;
        for (size_t i = 0; i < te.size(); ++i)
            if (std::fabs(te[i].y - fit.a - fit.b * te[i].x) <= limit)
                next.push_back(static_cast<int>(i));
        // Both lists ascend by index, so equality means the same points, and another round would
        // repeat the same line.
        const bool same = next == keep;
        keep = std::move(next);
        if (same)
            break;
    }
    // The last round may have shrunk the set after the check at the top of the loop.
    if (keep.size() < 8)
        return LineFit{};
    fit.inliers = std::move(keep);
    fit.ok = true;
    return fit;
}

} // namespace karst
