// The preview window at other sizes: a main window that grows gives the preview its room, and
// a page of the run can be looked at one image pixel to one screen pixel, to judge focus and
// straightening.
//
// The crop frame's truth is its thousandths of an inch: a new size fits the glass or page
// again and places the frame from them, so no size changes what the next scan crops. The
// preview is drawn again from the whole preview scan (kept at its own resolution), so a bigger
// window shows a sharper preview rather than a stretched one.
#include <algorithm>

#include "imaging/params/parameter_sets.h"
#include "platform/ui/canvas.h"
#include "platform/ui/window.h"
#include "scanrun/state/run_state.h"
#include "scanrun/window/main_window_state.h"
#include "scanrun/window/preview_window_internal.h"
#include "settings/job_info.h"
#include "settings/settings_root.h"
#include "shell/libraries.h"

namespace pm::scanrun {

using namespace pm::ui;
using preview::TheWindowState;
using preview::WindowState;

namespace preview {

namespace {

Size PictureSize(WindowState& s) {
    const ImageHandle* source = PictureSource(s);
    if (!source)
        return {};
    return Size{(*source)->header->width, (*source)->header->height};
}

int ClampAxis(int offset, int picture, int window) {
    if (picture <= window)
        return (picture - window) / 2; // centred
    return std::clamp(offset, 0, picture - window);
}

// The picture pixel under window point `at` of the fitted page.
Point PicturePixel(WindowState& s, Point at) {
    const Size size = PictureSize(s);
    const Rect& p = s.page;
    if (p.empty())
        return {};
    return Point{static_cast<int>(int64_t{at.x - p.left} * size.width / p.width()),
                 static_cast<int>(int64_t{at.y - p.top} * size.height / p.height())};
}

// A frame in window pixels of one scale carried over to another through thousandths of an inch
// (while a worker owns the run, whose frame is not yet in the crop values).
int32_t Rescaled(int32_t pixels, double from, double to) {
    return CropToPixels(PixelsToCrop(pixels, from), to);
}

// Draws the preview scan again at the new page size and cuts the frame copies from it.
void RedrawGlass(WindowState& s) {
    PreviewImages& images = ThePreviewImages();
    const ImageHandle& from = s.glass ? s.glass : images.shown;
    const ImageLibApi* il = from.api();
    if (!from || !il || s.page.empty())
        return;
    ImageHandle scaled = from.derive(
        [&](PmImage* in) { return il->scaleImage(in, s.page.width(), s.page.height(), 0, 0, 0); });
    if (!scaled)
        return;
    images.shown = std::move(scaled);
    if (images.gammaCopy) {
        PmGammaRecord gamma{};
        if (ReadDefaultGamma(TheSettingsRoot().userRoot(), 2, gamma))
            images.gammaCopy = images.shown.derive(
                [&](PmImage* in) { return il->applyGamma(in, &gamma, 0, 0, 0); });
        else
            images.gammaCopy.reset();
    }
}

} // namespace

void ClampZoomOffset(WindowState& s) {
    const Size size = PictureSize(s);
    s.offset.x = ClampAxis(s.offset.x, size.width, s.area.width());
    s.offset.y = ClampAxis(s.offset.y, size.height, s.area.height());
}

void PaintZoomed(WindowState& s, Canvas& canvas, const Rect& paint) {
    canvas.fillPattern(paint, ImageRef::bitmap(kPatternBitmap));
    const ImageHandle* source = PictureSource(s);
    if (!source)
        return;
    const Size size = PictureSize(s);
    const Rect whole = Rect::fromSize(-s.offset.x, -s.offset.y, size.width, size.height);
    const Rect shown{std::max(whole.left, paint.left), std::max(whole.top, paint.top),
                     std::min(whole.right, paint.right), std::min(whole.bottom, paint.bottom)};
    if (shown.empty())
        return;
    const Rect part{shown.left + s.offset.x, shown.top + s.offset.y, shown.right + s.offset.x,
                    shown.bottom + s.offset.y};
    canvas.drawImage(shown, source->get(), &part, false);
}

void PanBy(WindowState& s, int dx, int dy) {
    s.offset.x -= dx;
    s.offset.y -= dy;
    ClampZoomOffset(s);
    invalidateRect(s.window, nullptr, false);
}

} // namespace preview

void KeepGlassPicture(ImageHandle glass) {
    WindowState& s = TheWindowState();
    std::lock_guard lock(s.mutex);
    s.glass = std::move(glass);
}

void KeepPagePicture(ImageHandle page) {
    WindowState& s = TheWindowState();
    std::lock_guard lock(s.mutex);
    s.kept = std::move(page);
}

void ResizePreview() {
    WindowState& s = TheWindowState();
    Hwnd placeholder = MainControl(kPreviewPlaceholder);
    if (!placeholder)
        return;
    const Rect area = clientRect(placeholder);
    Hwnd window;
    {
        std::lock_guard lock(s.mutex);
        if (area == s.area)
            return;
        window = s.window;
        const Point centre{s.offset.x + s.area.width() / 2, s.offset.y + s.area.height() / 2};
        const Rect oldLargest = s.largest;
        const double oldScale = s.scale;
        s.area = area;
        if (s.fitWidthInches > 0 && s.fitHeightInches > 0)
            FitPageRect(s.fitWidthInches, s.fitHeightInches);
        if (const PmScannerInfo* info = shell::TheLibraries().scannerInfo; info && info->sources[0])
            s.largest = preview::FitPage(area, info->sources[0]->maxWidthInches,
                                         info->sources[0]->maxHeightInches)
                            .page;
        const bool busy = ScanBusy;
        if (s.state == static_cast<int>(PreviewState::Preview)) {
            if (busy) {
                // The worker's frame is not in the crop values yet: it is carried over, the
                // whole glass staying the whole glass.
                const Rect f = s.frame;
                s.frame = f == Rect{0, 0, oldLargest.right, oldLargest.bottom}
                              ? Rect{0, 0, s.largest.right, s.largest.bottom}
                              : Rect{preview::Rescaled(f.left, oldScale, s.scale),
                                     preview::Rescaled(f.top, oldScale, s.scale),
                                     preview::Rescaled(f.right, oldScale, s.scale),
                                     preview::Rescaled(f.bottom, oldScale, s.scale)};
                DrawPreviewImage(true);
            } else {
                preview::RedrawGlass(s);
                CropToFrame();
                CutFrameCopies();
                DrawPreviewImage(false);
            }
        } else {
            DrawPreviewImage(true);
        }
        s.offset = Point{centre.x - area.width() / 2, centre.y - area.height() / 2};
        preview::ClampZoomOffset(s);
    }
    if (window)
        moveWindow(window, Rect::fromSize(0, 0, area.width(), area.height()));
    RepaintPreview(true);
}

bool ZoomPreview(bool oneToOne, Point at) {
    WindowState& s = TheWindowState();
    {
        std::lock_guard lock(s.mutex);
        if (oneToOne) {
            if (s.state != static_cast<int>(PreviewState::Page) || !preview::PictureSource(s))
                return false;
            if (!s.zoomed) {
                const Point pixel = preview::PicturePixel(s, at);
                s.offset = Point{pixel.x - at.x, pixel.y - at.y};
                s.zoomed = true;
                preview::ClampZoomOffset(s);
            }
        } else {
            if (!s.zoomed)
                return false;
            s.zoomed = false;
            s.panning = false;
        }
    }
    RepaintPreview(true);
    return true;
}

bool PreviewZoomed() {
    WindowState& s = TheWindowState();
    std::lock_guard lock(s.mutex);
    return s.zoomed;
}

bool PreviewZoomKey(uint32_t key) {
    WindowState& s = TheWindowState();
    Point centre;
    bool zoomed;
    {
        std::lock_guard lock(s.mutex);
        centre = Point{s.area.width() / 2, s.area.height() / 2};
        zoomed = s.zoomed;
        if (zoomed && (key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN)) {
            const int stepX = std::max(1, s.area.width() / 8);
            const int stepY = std::max(1, s.area.height() / 8);
            preview::PanBy(s,
                           key == VK_LEFT    ? stepX
                           : key == VK_RIGHT ? -stepX
                                             : 0,
                           key == VK_UP     ? stepY
                           : key == VK_DOWN ? -stepY
                                            : 0);
            return true;
        }
    }
    switch (key) {
    case 'Z':
        return ZoomPreview(!zoomed, centre);
    case '1':
        return ZoomPreview(true, centre);
    case '0':
    case VK_ESCAPE:
        return ZoomPreview(false, centre);
    default:
        return false;
    }
}

} // namespace pm::scanrun
