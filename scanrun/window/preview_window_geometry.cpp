// The preview window's geometry: fitting the glass or page into the window, the crop frame in
// thousandths of an inch and in pixels, and the zones that decide what a press drags.
//
// The window shows the page at s pixels per inch, s the largest scale at which the whole page
// fits; the frame is kept in window pixels and turned into thousandths of an inch (and back)
// with that scale. The zones around the frame are tried in a fixed order, so where they
// overlap (a small frame) the edges win over the corners and the corners over the inside.
#include <algorithm>
#include <cstdlib>

#include "scanrun/window/preview_window_internal.h"

namespace pm::scanrun::preview {

using ui::Cursor;
using ui::Point;
using ui::Rect;

PageFit FitPage(const Rect& area, double widthInches, double heightInches) {
    PageFit fit;
    if (widthInches <= 0 || heightInches <= 0)
        return fit;
    const double sx = area.width() / widthInches;
    const double sy = area.height() / heightInches;
    const double s = sy < sx ? sy : sx;
    fit.scale = s / kCmPerInch;
    fit.page.left = area.left;
    fit.page.top = area.top;
    fit.page.right = std::min(area.left + static_cast<int>(s * widthInches + 0.5), area.right);
    fit.page.bottom = std::min(area.top + static_cast<int>(s * heightInches + 0.5), area.bottom);
    return fit;
}

int32_t CropToPixels(int32_t thousandths, double scale) {
    return static_cast<int32_t>(thousandths / 1000.0 * kCmPerInch * scale);
}

int32_t PixelsToCrop(int32_t pixels, double scale) {
    if (scale <= 0)
        return 0;
    return static_cast<int32_t>(pixels / (scale * kCmPerInch) * 1000.0);
}

int32_t MinimumFramePixels(double scale) {
    return static_cast<int32_t>(scale * kHalfInchCm + kRoundUp);
}

namespace {

bool Near(int v, int edge) {
    return std::abs(v - edge) <= 4;
}

bool In(int v, int low, int high) {
    return v >= low && v <= high;
}

} // namespace

Hit HitTest(const Rect& f, const Rect& page, Point p) {
    const int x = p.x, y = p.y;
    if (In(y, f.top + 6, f.bottom - 6) && (Near(x, f.left) || Near(x, f.right)))
        return {DragMode::VerticalEdge, Near(x, f.left) ? kLeft : kRight, Cursor::SizeWE};
    if (In(x, f.left + 6, f.right - 6) && (Near(y, f.top) || Near(y, f.bottom)))
        return {DragMode::HorizontalEdge, Near(y, f.top) ? kTop : kBottom, Cursor::SizeNS};
    const bool nearLeft = In(x, f.left - 4, f.left + 6),
               nearRight = In(x, f.right - 6, f.right + 4);
    const bool nearTop = In(y, f.top - 4, f.top + 6),
               nearBottom = In(y, f.bottom - 6, f.bottom + 4);
    if (nearLeft && nearTop)
        return {DragMode::Corner, kTopLeft, Cursor::SizeNWSE};
    if (nearRight && nearBottom)
        return {DragMode::Corner, kBottomRight, Cursor::SizeNWSE};
    if (nearLeft && nearBottom)
        return {DragMode::Corner, kBottomLeft, Cursor::SizeNESW};
    if (nearRight && nearTop)
        return {DragMode::Corner, kTopRight, Cursor::SizeNESW};
    if (f.contains(p))
        return {DragMode::Move, kNoEdge, Cursor::SizeAll};
    if (page.contains(p))
        return {DragMode::NewFrame, kNoEdge, Cursor::Cross};
    return {};
}

Cursor HoverCursor(const Rect& frame, const Rect& page, Point p) {
    const Hit hit = HitTest(frame, page, p);
    return hit.mode == DragMode::NewFrame ? Cursor::Arrow : hit.cursor;
}

Rect StartDragRect(const Rect& frame, const Hit& hit, Point p) {
    Rect r = frame;
    // A press on the top or bottom edge takes the row below the pointer, one on a side its
    // column, as the frame always has.
    switch (hit.edge) {
    case kLeft:
        r.left = p.x;
        break;
    case kRight:
        r.right = p.x;
        break;
    case kTop:
        r.top = p.y + 1;
        break;
    case kBottom:
        r.bottom = p.y + 1;
        break;
    case kTopLeft:
        r.left = p.x, r.top = p.y + 1;
        break;
    case kBottomRight:
        r.right = p.x, r.bottom = p.y + 1;
        break;
    case kBottomLeft:
        r.left = p.x, r.bottom = p.y + 1;
        break;
    case kTopRight:
        r.right = p.x, r.top = p.y + 1;
        break;
    default:
        break;
    }
    if (hit.mode == DragMode::NewFrame)
        r = Rect{p.x, p.y, p.x, p.y};
    return r;
}

Rect MoveDragRect(Rect r, DragMode mode, int edge, int dx, int dy) {
    switch (mode) {
    case DragMode::VerticalEdge:
        (edge == kLeft ? r.left : r.right) += dx;
        break;
    case DragMode::HorizontalEdge:
        (edge == kTop ? r.top : r.bottom) += dy;
        break;
    case DragMode::Corner:
        (edge == kTopLeft || edge == kBottomLeft ? r.left : r.right) += dx;
        (edge == kTopLeft || edge == kTopRight ? r.top : r.bottom) += dy;
        break;
    case DragMode::Move:
        r.left += dx, r.right += dx, r.top += dy, r.bottom += dy;
        break;
    case DragMode::NewFrame:
        r.right += dx, r.bottom += dy;
        break;
    case DragMode::None:
        break;
    }
    return r;
}

Rect OrderedRect(Rect r) {
    if (r.right < r.left)
        std::swap(r.left, r.right);
    if (r.bottom < r.top)
        std::swap(r.top, r.bottom);
    return r;
}

Rect EndDragFrame(const Rect& frame, const Rect& dragged, DragMode mode, const Rect& page,
                  double scale) {
    const Rect drag = OrderedRect(dragged);
    Rect f = frame;
    if (mode == DragMode::VerticalEdge) {
        f.left = drag.left, f.right = drag.right;
    } else if (mode == DragMode::HorizontalEdge) {
        f.top = drag.top, f.bottom = drag.bottom;
    } else if (mode != DragMode::None) {
        f = drag;
    }
    f.left = std::max(f.left, 0);
    f.top = std::max(f.top, 0);
    f.right = std::min(f.right, page.right);
    f.bottom = std::min(f.bottom, page.bottom);
    const int m = MinimumFramePixels(scale);
    if (f.width() < m) {
        f.right = f.left + m;
        if (f.right > page.right) // at the page's right edge the frame grows to the left
            f.right = page.right, f.left = page.right - m;
    }
    if (f.height() < m) {
        f.bottom = f.top + m;
        if (f.bottom > page.bottom)
            f.bottom = page.bottom, f.top = page.bottom - m;
    }
    return f;
}

} // namespace pm::scanrun::preview
