// Plane geometry for page detection: convex hull, minimum-area rectangle, robust line fit.
#pragma once

#include <vector>

namespace karst {

struct Point {
    double x = 0;
    double y = 0;
};

// Counter-clockwise hull (y down: clockwise on screen) without collinear points.
std::vector<Point> convex_hull(std::vector<Point> points);

// A rectangle turned by `angle` radians: u = x cos + y sin, v = -x sin + y cos; it spans
// [uMin, uMax] x [vMin, vMax]. The angle lies in (-pi/4, pi/4], so u is the nearly
// horizontal axis.
struct RotatedRect {
    double angle = 0;
    double uMin = 0, uMax = 0, vMin = 0, vMax = 0;
};

// The rectangle around a convex polygon turned by `angle`.
RotatedRect rect_at(const std::vector<Point>& hull, double angle);

// The smallest-area rectangle around a convex polygon; one of its sides lies along a hull
// edge, so trying each edge direction finds it.
RotatedRect min_area_rect(const std::vector<Point>& hull);

// The direction (folded into (-pi/4, pi/4]) along which, or across which, the most hull edge
// length runs, edges for which `skip` is true left out; false when no edge is left. A page
// cut off by the image's border keeps its own sides' direction this way, where the smallest
// rectangle would line up with the border.
bool dominant_direction(const std::vector<Point>& hull,
                        bool (*skip)(const Point&, const Point&, const void*), const void* context,
                        double& angle);

// The part of a convex polygon inside the rectangle [x0, x1] x [y0, y1].
std::vector<Point> clip_to_rect(std::vector<Point> polygon, double x0, double y0, double x1,
                                double y1);

// e = a + b t fitted to (t, e) pairs, points far from the line dropped in rounds.
struct LineFit {
    bool ok = false;
    double a = 0;
    double b = 0;
    double sigma = 0;         // robust spread of the kept residuals
    double spread = 0;        // sum of squared deviations of t over the kept points
    std::vector<int> inliers; // indices into the input
};
LineFit robust_line_fit(const std::vector<Point>& te, double minSigma);

} // namespace karst
