// The settings previews render only the part of the frame they show: a page-sized frame (a
// preview of a scanned 300 dpi page) would otherwise cost a pass over millions of pixels for
// every step of a slider. The modified view keeps the tone table it built for the current
// settings, so a drag only cuts, tones and converts the newly shown part. Both views run the
// page pipeline's own tone steps (imaging/pipeline/tone_steps.h), so they show what the page
// will look like.
#include "panels/settings_preview.h"

#include <algorithm>
#include <memory>

#include "imaging/pipeline/tone_steps.h"
#include "imaging/pipeline/tone_table.h"
#include "platform/ui/canvas.h"
#include "platform/ui/window.h"
#include "scanrun/window/main_window_state.h"
#include "settings/job_info.h"

namespace pm::panels {

using namespace pm::ui;

namespace {

constexpr int kPlainFrame = 1092;
constexpr int kModifiedFrame = 1093;

struct View {
    bool modified = false;
    Hwnd window;
    Point offset; // the image pixel at the client's top-left corner
    Point last;   // the last mouse position of a drag
    bool dragging = false;
    Bitmap bitmap;        // the shown part, drawn at the client's top-left corner
    ToneTableHolder tone; // the modified view's table for the current settings
    bool toned = false;
    LevelsMemo levels; // what the frame's analysis found, for automatic density
};

View views[2];

View* ViewOf(Hwnd window) {
    for (View& v : views)
        if (v.window && v.window == window)
            return &v;
    return nullptr;
}

View& Partner(const View& v) {
    return &v == &views[0] ? views[1] : views[0];
}

void Reset(View& v) {
    ReleaseToneTable(v.tone.table);
    v.toned = false;
    v.levels = LevelsMemo{};
    v.bitmap = Bitmap();
    v.window = {};
    v.offset = v.last = {};
    v.dragging = false;
}

int CurrentMode() {
    const int32_t mode = TheJobInfo().currentJob.mode;
    return mode == 0 || mode == 1 ? mode : 2;
}

const ImageHandle& FrameImage() {
    return scanrun::ThePreviewImages().frameB;
}

Size ImageSize() {
    const ImageHandle& frame = FrameImage();
    if (!frame)
        return {};
    return Size{frame->header->width, frame->header->height};
}

// Keeps the picture's edges inside the view: no offset below 0, none past the image's size.
Point ClampOffset(Point offset, Size client) {
    const Size image = ImageSize();
    return Point{std::clamp(offset.x, 0, std::max(image.width - client.width, 0)),
                 std::clamp(offset.y, 0, std::max(image.height - client.height, 0))};
}

void RebuildTone(View& v) {
    ReleaseToneTable(v.tone.table);
    v.toned = false;
    if (v.modified)
        v.toned = BuildPreviewToneTable(CurrentMode(), v.tone.table, &scanrun::ThePreviewImages(),
                                        &v.levels);
}

// Renders the shown part into the view's bitmap.
void RenderShownPart(View& v) {
    v.bitmap = Bitmap();
    const Rect client = clientRect(v.window);
    const Size image = ImageSize();
    if (!FrameImage() || client.empty() || image.width <= 0 || image.height <= 0)
        return;
    v.offset = ClampOffset(v.offset, Size{client.width(), client.height()});
    const PmRect part{v.offset.x, v.offset.y, std::min(v.offset.x + client.width(), image.width),
                      std::min(v.offset.y + client.height(), image.height)};
    const PreviewImages& images = scanrun::ThePreviewImages();
    const int mode = CurrentMode();
    ImageHandle shown =
        v.modified ? ProcessFramePart(images.frameB, mode, v.toned ? &v.tone.table : nullptr,
                                      TheJobInfo().currentJob.color.baohe, &part)
                   : RenderPlain(images, mode, &part);
    if (!shown)
        return;
    Bitmap picture(client.width(), client.height(), 0xFFFFFF);
    if (!picture)
        return;
    {
        Canvas canvas = picture.canvas();
        canvas.drawImage(Rect{0, 0, part.right - part.left, part.bottom - part.top}, shown.get(),
                         nullptr, false);
    }
    v.bitmap = std::move(picture);
}

void Repaint(View& v) {
    invalidateRect(v.window, nullptr, false);
    updateWindow(v.window);
}

void Paint(View& v) {
    Canvas canvas = beginPaint(v.window);
    if (!canvas)
        return;
    canvas.fillRect(clientRect(v.window), 0xFFFFFF);
    if (v.bitmap)
        canvas.drawBitmap(v.bitmap, Point{0, 0});
    endPaint(v.window, canvas);
}

void Confine(View& v, Point p) {
    // The pointer may go only as far as the picture can follow: its edges stay in the view.
    const Rect client = clientRect(v.window);
    const Size image = ImageSize();
    const int maxX = std::max(image.width - client.width(), 0);
    const int maxY = std::max(image.height - client.height(), 0);
    const Rect allowed{p.x - (maxX - v.offset.x), p.y - (maxY - v.offset.y), p.x + v.offset.x + 1,
                       p.y + v.offset.y + 1};
    const Point topLeft = clientToScreen(v.window, Point{allowed.left, allowed.top});
    const Rect screen = Rect::fromSize(topLeft.x, topLeft.y, allowed.width(), allowed.height());
    clipCursor(&screen);
}

void ButtonDown(View& v, Point p, bool own) {
    if (!v.bitmap)
        return;
    v.dragging = true;
    v.last = p;
    if (own) {
        Confine(v, p);
        setCapture(v.window);
    }
}

void Move(View& v, Point p) {
    if (!v.dragging)
        return;
    const Point moved{v.offset.x + v.last.x - p.x, v.offset.y + v.last.y - p.y};
    v.last = p;
    const Rect client = clientRect(v.window);
    const Point offset = ClampOffset(moved, Size{client.width(), client.height()});
    if (offset == v.offset)
        return;
    v.offset = offset;
    RenderShownPart(v);
    Repaint(v);
}

void ButtonUp(View& v, bool own) {
    if (own) {
        releaseCapture();
        clipCursor(nullptr);
    }
    v.dragging = false;
}

Point At(LPARAM lParam) {
    return Point{pointParamX(lParam), pointParamY(lParam)};
}

LRESULT ViewProc(Hwnd window, uint32_t message, WPARAM wParam, LPARAM lParam) {
    View* v = ViewOf(window);
    if (!v)
        return defWindowProc(window, message, wParam, lParam);
    switch (message) {
    case WM_PAINT:
        Paint(*v);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case kRebuildView:
        RebuildTone(*v);
        RenderShownPart(*v);
        Repaint(*v);
        return 0;
    case WM_LBUTTONDOWN:
        if (v->bitmap)
            sendMessage(Partner(*v).window, kPartnerDown, wParam, lParam);
        ButtonDown(*v, At(lParam), true);
        return 0;
    case WM_MOUSEMOVE:
        sendMessage(Partner(*v).window, kPartnerMove, wParam, lParam);
        Move(*v, At(lParam));
        return 0;
    case WM_LBUTTONUP:
        sendMessage(Partner(*v).window, kPartnerUp, wParam, lParam);
        ButtonUp(*v, true);
        return 0;
    case kPartnerDown:
        ButtonDown(*v, At(lParam), false);
        return 0;
    case kPartnerMove:
        Move(*v, At(lParam));
        return 0;
    case kPartnerUp:
        ButtonUp(*v, false);
        return 0;
    case WM_CAPTURECHANGED:
        if (v->dragging) {
            clipCursor(nullptr);
            v->dragging = false;
            Partner(*v).dragging = false;
        }
        return 0;
    default:
        return defWindowProc(window, message, wParam, lParam);
    }
}

Hwnd CreateView(Hwnd dialog, bool modified) {
    const char* className = modified ? kModifiedViewClass : kPlainViewClass;
    Hwnd frame = getDlgItem(dialog, modified ? kModifiedFrame : kPlainFrame);
    if (!frame)
        return {};
    if (isClassRegistered(className))
        unregisterClass(className);
    WindowClass wc;
    wc.name = className;
    wc.proc = ViewProc;
    wc.cursor = Cursor::Arrow;
    wc.background = 0xFFFFFF;
    if (!registerClass(wc))
        return {};
    View& v = views[modified ? 1 : 0];
    Reset(v);
    v.modified = modified;
    const Rect area = clientRect(frame);
    // The window exists before its procedure needs it: WM_CREATE may already paint.
    Hwnd window =
        createWindow(className, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                     Rect{2, 2, std::max(area.right - 2, 3), std::max(area.bottom - 2, 3)}, frame,
                     modified ? kModifiedViewId : kPlainViewId);
    v.window = window;
    if (window) {
        RebuildTone(v);
        RenderShownPart(v);
        invalidateRect(window);
    }
    return window;
}

} // namespace

Hwnd CreatePlainView(Hwnd dialog) {
    return CreateView(dialog, false);
}

Hwnd CreateModifiedView(Hwnd dialog) {
    return CreateView(dialog, true);
}

void DestroySettingsViews() {
    for (View& v : views) {
        if (v.window)
            destroyWindow(v.window);
        Reset(v);
    }
    unregisterClass(kPlainViewClass);
    unregisterClass(kModifiedViewClass);
}

Hwnd PlainView() {
    return views[0].window;
}

Hwnd ModifiedView() {
    return views[1].window;
}

Point ViewOffset(Hwnd view) {
    const View* v = ViewOf(view);
    return v ? v->offset : Point{};
}

bool ViewHasImage(Hwnd view) {
    const View* v = ViewOf(view);
    return v && static_cast<bool>(v->bitmap);
}

} // namespace pm::panels
