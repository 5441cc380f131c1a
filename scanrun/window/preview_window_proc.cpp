// The preview window's procedure: painting, the marching ants around the crop frame, and the
// mouse that moves the frame's edges and corners, moves it whole or draws a new one.
//
// While a button is held the frame itself stays put: the drag moves a rubber band (an
// inverted outline, so drawing it twice wipes it), and only the release turns the band into
// the new frame, ordered, kept on the page and at least half an inch wide and tall. The mouse
// is ignored while a scan runs, so the frame cannot change under it. On a page of the run a
// double click zooms to 1:1 and back, and a press pans the zoomed page.
#include <algorithm>

#include "platform/ui/canvas.h"
#include "platform/ui/window.h"
#include "scanrun/state/run_state.h"
#include "scanrun/window/main_window_state.h"
#include "scanrun/window/preview_window_internal.h"

namespace pm::scanrun::preview {

using namespace pm::ui;

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

bool Idle() {
    return !ScanBusy;
}

void DrawAnts(WindowState& s) {
    Canvas canvas = windowCanvas(s.window);
    if (!canvas)
        return;
    WalkAnts(s.frame, s.phase, s.blackFirst,
             [&](int x, int y, Rgb colour) { canvas.setPixel(x, y, colour); });
}

// `DrawRubberBand`: an inverted outline inside the client area, so a second call wipes it.
void DrawRubberBand(WindowState& s, const Rect& rect) {
    const Rect r = OrderedRect(rect);
    const Rect client = clientRect(s.window);
    const Rect band{std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, client.right - 1),
                    std::min(r.bottom, client.bottom - 1)};
    if (band.empty())
        return;
    Canvas canvas = windowCanvas(s.window);
    if (canvas)
        canvas.frameRect(band, 0xFF00FF, RasterOp::Not);
}

void StartAnimation(WindowState& s) {
    setTimer(s.window, kAntsTimer, 100);
    s.animating = true;
}

void StopAnimation(WindowState& s) {
    killTimer(s.window, kAntsTimer);
    s.animating = false;
}

Rect Inflated(const Rect& r, int by) {
    return Rect{r.left - by, r.top - by, r.right + by, r.bottom + by};
}

Rect ToScreen(Hwnd window, const Rect& r) {
    const Point topLeft = clientToScreen(window, Point{r.left, r.top});
    return Rect::fromSize(topLeft.x, topLeft.y, r.width(), r.height());
}

void Confine(Hwnd window, const Rect& client) {
    if (client.empty()) {
        clipCursor(nullptr);
        return;
    }
    const Rect screen = ToScreen(window, client);
    clipCursor(&screen);
}

void Paint(WindowState& s) {
    PaintInfo info;
    Canvas canvas = beginPaint(s.window, &info);
    if (!canvas)
        return;
    Lock lock(s.mutex);
    if (s.zoomed) {
        PaintZoomed(s, canvas, info.paint);
    } else if (s.state != static_cast<int>(PreviewState::Deleted)) {
        // The pattern outside the page; a page drawn in full edge to edge inside it, with a
        // white line right and below where the page ends inside the area.
        canvas.fillPattern(info.paint, ImageRef::bitmap(kPatternBitmap));
        const Rect& p = s.page;
        const int right = p.right + (p.right < s.area.right ? 1 : 0);
        const int bottom = p.bottom + (p.bottom < s.area.bottom ? 1 : 0);
        canvas.fillRect(Rect{p.left, p.top, right, bottom}, 0xFFFFFF);
        if (s.bitmap)
            canvas.drawBitmap(s.bitmap, Point{p.left, p.top});
        if (s.animating && !s.dragging) // the frame shows at once, not at the next tick
            WalkAnts(s.frame, s.phase, s.blackFirst,
                     [&](int x, int y, Rgb colour) { canvas.setPixel(x, y, colour); });
    }
    endPaint(s.window, canvas);
}

void Repaint(WindowState& s, const Rect* part) {
    invalidateRect(s.window, part, false);
    updateWindow(s.window);
}

void Hover(WindowState& s, Point p) {
    if (s.animating && Idle())
        setCursor(HoverCursor(s.frame, s.page, p));
    else
        setCursor(Cursor::Arrow);
}

void ButtonDown(WindowState& s, Point p) {
    if (s.zoomed) { // a press on the zoomed page takes hold of it
        s.panning = true;
        s.last = p;
        setCapture(s.window);
        setCursor(Cursor::SizeAll);
        return;
    }
    if (!s.animating || !Idle() || s.dragging)
        return;
    s.last = p;
    s.dragging = true;
    killTimer(s.window, kAntsTimer);
    const Rect ants = Inflated(s.frame, 3);
    Repaint(s, &ants);

    const Hit hit = HitTest(s.frame, s.page, p);
    s.mode = hit.mode;
    s.edge = hit.edge;
    if (hit.mode == DragMode::None)
        return;
    s.drag = StartDragRect(s.frame, hit, p);
    s.dragCursor = hit.cursor;
    s.restoreCursor = setCursor(hit.cursor);
    const Rect client = clientRect(s.window);
    if (hit.mode == DragMode::Move) {
        // The pointer may go only where the whole frame stays on the page.
        const Rect& f = s.frame;
        const Rect& pg = s.page;
        Rect allowed{p.x - (f.left - pg.left), p.y - (f.top - pg.top),
                     p.x + (pg.right - f.right) + 1, p.y + (pg.bottom - f.bottom) + 1};
        allowed = Rect{std::min(allowed.left, p.x), std::min(allowed.top, p.y),
                       std::max(allowed.right, p.x + 1), std::max(allowed.bottom, p.y + 1)};
        Confine(s.window, allowed);
    } else if (hit.mode == DragMode::NewFrame) {
        const Rect meet{std::max(s.page.left, client.left), std::max(s.page.top, client.top),
                        std::min(s.page.right, client.right),
                        std::min(s.page.bottom, client.bottom)};
        Confine(s.window, meet);
    } else {
        Confine(s.window, s.page);
    }
    if (hit.mode != DragMode::NewFrame)
        DrawRubberBand(s, s.drag);
}

void Drag(WindowState& s, Point p) {
    if (s.mode == DragMode::None)
        return;
    setCursor(s.dragCursor);
    const int dx = p.x - s.last.x, dy = p.y - s.last.y;
    s.last = p;
    DrawRubberBand(s, s.drag);
    s.drag = MoveDragRect(s.drag, s.mode, s.edge, dx, dy);
    DrawRubberBand(s, s.drag);
}

// Ends a drag. While a scan runs the frame is left as it is, but the pointer is freed all the
// same: a confined pointer would trap the user's mouse in the preview for the whole scan.
void ButtonUp(WindowState& s) {
    if (!s.dragging)
        return;
    const bool apply = s.animating && Idle();
    if (s.mode != DragMode::None)
        setCursor(s.restoreCursor);
    clipCursor(nullptr);
    s.dragging = false;
    const DragMode mode = s.mode;
    s.mode = DragMode::None;
    if (mode != DragMode::None) {
        DrawRubberBand(s, s.drag);
        if (apply) {
            s.frame = EndDragFrame(s.frame, s.drag, mode, s.page, s.scale);
            if (FrameToCrop())
                DrawPreviewImage(false);
        }
    }
    Repaint(s, nullptr);
    if (s.animating)
        setTimer(s.window, kAntsTimer, 100);
}

void DoubleClick(WindowState& s, Point p) {
    // On a page of the run (no frame to take) a double click looks at it 1:1 and back.
    if (s.state == static_cast<int>(PreviewState::Page)) {
        s.panning = false;
        releaseCapture();
        ZoomPreview(!s.zoomed, p);
        return;
    }
    if (!s.animating || !Idle())
        return;
    s.frame = s.page;
    if (FrameToCrop())
        DrawPreviewImage(false);
    Repaint(s, nullptr);
}

Point At(LPARAM lParam) {
    return Point{pointParamX(lParam), pointParamY(lParam)};
}

} // namespace

LRESULT PreviewWindowProc(Hwnd window, uint32_t message, WPARAM wParam, LPARAM lParam) {
    WindowState& s = TheWindowState();
    switch (message) {
    case WM_CREATE: {
        Lock lock(s.mutex);
        s.window = window;
        s.phase = 3;
        s.blackFirst = true;
        s.last = Point{};
        s.dragging = false;
        s.mode = DragMode::None;
        s.animating = false;
        if (s.state == static_cast<int>(PreviewState::Preview))
            StartAnimation(s);
        clipCursor(nullptr);
        return 0;
    }
    case WM_DESTROY: {
        Lock lock(s.mutex);
        if (s.animating)
            StopAnimation(s);
        if (s.dragging)
            clipCursor(nullptr);
        s.dragging = false;
        ReleasePreviewImages();
        s.window = Hwnd{};
        return 0;
    }
    case WM_ENABLE: {
        Lock lock(s.mutex);
        if (!wParam)
            killTimer(window, kAntsTimer);
        else if (s.state == static_cast<int>(PreviewState::Preview))
            setTimer(window, kAntsTimer, 100);
        invalidateRect(window, nullptr, false);
        return 0;
    }
    case WM_TIMER: {
        if (wParam != kAntsTimer)
            return 0;
        Lock lock(s.mutex);
        s.phase = (s.phase + 1) % 4;
        if (s.phase == 0)
            s.blackFirst = !s.blackFirst;
        DrawAnts(s);
        return 0;
    }
    case WM_PAINT:
        Paint(s);
        return 0;
    case WM_SETCURSOR:
        return 1; // the mouse moves set the cursor
    case WM_MOUSEMOVE: {
        Lock lock(s.mutex);
        if (s.panning) {
            const Point p = At(lParam);
            PanBy(s, p.x - s.last.x, p.y - s.last.y);
            s.last = p;
            updateWindow(window);
        } else if (s.zoomed)
            setCursor(Cursor::SizeAll);
        else if (s.dragging)
            Drag(s, At(lParam));
        else
            Hover(s, At(lParam));
        return 0;
    }
    case WM_LBUTTONDOWN: {
        Lock lock(s.mutex);
        ButtonDown(s, At(lParam));
        return 0;
    }
    case WM_LBUTTONUP:
    case WM_CANCELMODE: {
        Lock lock(s.mutex);
        if (s.panning) {
            s.panning = false;
            releaseCapture();
        }
        ButtonUp(s);
        return 0;
    }
    case WM_LBUTTONDBLCLK: {
        Lock lock(s.mutex);
        DoubleClick(s, At(lParam));
        return 0;
    }
    case WM_KEYDOWN:
        PreviewZoomKey(static_cast<uint32_t>(wParam));
        return 0;
    case kStartAnimation: {
        Lock lock(s.mutex);
        if (!s.animating)
            StartAnimation(s);
        return 0;
    }
    case kStopAnimation: {
        Lock lock(s.mutex);
        if (s.animating)
            StopAnimation(s);
        return 0;
    }
    default:
        return defWindowProc(window, message, wParam, lParam);
    }
}

} // namespace pm::scanrun::preview
