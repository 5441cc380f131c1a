// What the preview window's files share: its geometry rules (pure, tested without a window)
// and its process-wide state. Nothing outside scanrun/window and its tests includes this.
#pragma once

#include <cstdint>
#include <mutex>

#include "imaging/pipeline/handles.h"
#include "platform/ui/canvas.h"
#include "platform/ui/types.h"

namespace pm::scanrun::preview {

// The constants of the frame arithmetic are single-precision values widened to double, so the
// crop values come out to the thousandth as they always have.
inline constexpr double kCmPerInch = static_cast<double>(2.54f);
inline constexpr double kHalfInchCm = static_cast<double>(1.27f);
inline constexpr double kRoundUp = static_cast<double>(0.9f);

inline constexpr uintptr_t kAntsTimer = 809;
inline constexpr uint32_t kPatternBitmap = 162;
inline constexpr uint32_t kStartAnimation = ui::WM_USER + 3;
inline constexpr uint32_t kStopAnimation = ui::WM_USER + 4;

// ---- geometry (preview_window_geometry.cpp) -----------------------------------------------

struct PageFit {
    double scale = 0; // pixels per centimetre
    ui::Rect page;    // the page rectangle inside the area
};
// `FitPageRect`: the largest page rectangle of the page's proportions at the area's top-left.
PageFit FitPage(const ui::Rect& area, double widthInches, double heightInches);

// One crop value (thousandths of an inch) in window pixels, and back.
int32_t CropToPixels(int32_t thousandths, double scale);
int32_t PixelsToCrop(int32_t pixels, double scale);
// Half an inch in pixels, the smallest frame a drag leaves.
int32_t MinimumFramePixels(double scale);

// Drag modes and the edge or corner a drag moves.
enum class DragMode : int {
    None = 0,
    VerticalEdge = 1,
    HorizontalEdge = 2,
    Corner = 3,
    Move = 4,
    NewFrame = 5
};
enum EdgeCode : int {
    kNoEdge = 0,
    kLeft = 1,
    kRight = 2,
    kTop = 3,
    kBottom = 4,
    kTopLeft = 5,
    kBottomRight = 6,
    kBottomLeft = 7,
    kTopRight = 8
};

// What the mouse is over: the zones are tried in a fixed order and the first that matches wins.
struct Hit {
    DragMode mode = DragMode::None;
    int edge = kNoEdge;
    ui::Cursor cursor = ui::Cursor::Arrow;
};
Hit HitTest(const ui::Rect& frame, const ui::Rect& page, ui::Point p);
// The cursor a hover shows (a new frame is only started by a press, so it shows the arrow).
ui::Cursor HoverCursor(const ui::Rect& frame, const ui::Rect& page, ui::Point p);

// The drag rectangle when the button goes down on `hit` at `p`.
ui::Rect StartDragRect(const ui::Rect& frame, const Hit& hit, ui::Point p);
// Moves the edges of the drag rectangle that the mode and edge move.
ui::Rect MoveDragRect(ui::Rect drag, DragMode mode, int edge, int dx, int dy);
ui::Rect OrderedRect(ui::Rect r);
// The crop frame when the button goes up: the dragged edges taken over, the frame kept inside
// the page rectangle and grown to the minimum size (to the left or upwards at the page's edge).
ui::Rect EndDragFrame(const ui::Rect& frame, const ui::Rect& drag, DragMode mode,
                      const ui::Rect& page, double scale);

// The marching ants: the frame's outline walked clockwise from the top-left corner, in runs
// of four pixels starting `phase` + 1 pixels long, white first unless `blackFirst`.
template <class Plot> void WalkAnts(const ui::Rect& f, int phase, bool blackFirst, Plot&& plot) {
    int counter = phase;
    bool black = blackFirst;
    auto put = [&](int x, int y) {
        plot(x, y, black ? 0x000000u : 0xFFFFFFu);
        if (--counter < 0) {
            counter = 3;
            black = !black;
        }
    };
    for (int x = f.left; x < f.right; ++x)
        put(x, f.top);
    for (int y = f.top; y < f.bottom; ++y)
        put(f.right - 1, y);
    for (int x = f.right - 1; x >= f.left; --x)
        put(x, f.bottom - 1);
    for (int y = f.bottom - 1; y >= f.top; --y)
        put(f.left, y);
}

// ---- the window's state (preview_window.cpp) ------------------------------------------------

struct WindowState {
    // The user-interface thread paints and drags; the scan and preview threads replace the
    // picture. One lock keeps the two apart; whoever holds it never waits for the other thread.
    std::recursive_mutex mutex;

    ui::Hwnd window;
    ui::Rect area;    // the placeholder's client rectangle
    ui::Rect page;    // the page rectangle
    double scale = 0; // pixels per centimetre
    ui::Rect largest; // the largest page rectangle at a window's creation
    ui::Rect frame;   // the crop frame
    ui::Rect clipped; // the crop frame within the shown image
    int state = 0;    // PreviewState

    ImageHandle processed; // frame copy B processed for the colour mode
    ui::Bitmap bitmap;     // the page rectangle as the window shows it
    // What the window needs to draw itself at another size: the last whole preview scan at its
    // own resolution, the page after the run's images let it go (a turned page), and the size
    // in inches the page rectangle fits.
    ImageHandle glass;
    ImageHandle kept;
    double fitWidthInches = 0;
    double fitHeightInches = 0;

    // The page at one image pixel per screen pixel: the image pixel at the window's top-left,
    // and a press that pans it.
    bool zoomed = false;
    ui::Point offset;
    bool panning = false;

    bool animating = false;
    int phase = 3;
    bool blackFirst = true;

    bool dragging = false;
    DragMode mode = DragMode::None;
    int edge = kNoEdge;
    ui::Rect drag;
    ui::Point last;
    ui::Cursor dragCursor = ui::Cursor::Arrow;
    ui::Cursor restoreCursor = ui::Cursor::Arrow;
};

WindowState& TheWindowState();

// The window procedure (preview_window_proc.cpp).
ui::LRESULT PreviewWindowProc(ui::Hwnd window, uint32_t message, ui::WPARAM wParam,
                              ui::LPARAM lParam);

// The page rectangle and scale as they are now.
ui::Rect PageRect();
double Scale();

// The picture of the page or preview as the window draws it (the gamma copy, the shown image,
// or the kept page); null when there is none. Caller holds the lock.
const ImageHandle* PictureSource(WindowState& s);
// The zoomed offset kept inside the picture (or the picture centred where it is smaller than
// the window). Caller holds the lock.
void ClampZoomOffset(WindowState& s);
// Zoomed painting and panning (preview_window_zoom.cpp). Caller holds the lock.
void PaintZoomed(WindowState& s, ui::Canvas& canvas, const ui::Rect& paint);
void PanBy(WindowState& s, int dx, int dy);

} // namespace pm::scanrun::preview
