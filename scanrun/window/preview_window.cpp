// The preview window's state and the operations the main window, the pipeline, the scan
// thread and the preview scan call: the page rectangle, the crop frame in pixels and in
// thousandths of an inch, the frame copies, and the picture the window paints.
//
// The picture is prepared once per change (DrawPreviewImage) as a bitmap of the page
// rectangle: the whole preview, and over the frame the frame copy processed as the current
// colour mode will process the page. Painting then only copies it, so the marching ants and
// the rubber band can be drawn and wiped on the window without redrawing the picture.
#include <algorithm>

#include "imaging/pipeline/tone_steps.h"
#include "platform/ui/controls.h"
#include "platform/ui/window.h"
#include "scanrun/window/main_window_internal.h"
#include "scanrun/window/main_window_state.h"
#include "scanrun/window/preview_window_internal.h"
#include "settings/job_info.h"
#include "shell/libraries.h"

namespace pm::scanrun {

using namespace pm::ui;
using preview::TheWindowState;
using preview::WindowState;

namespace preview {

WindowState& TheWindowState() {
    static WindowState state;
    return state;
}

const ImageHandle* PictureSource(WindowState& s) {
    PreviewImages& images = ThePreviewImages();
    if (images.gammaCopy)
        return &images.gammaCopy;
    if (images.shown)
        return &images.shown;
    return s.kept ? &s.kept : nullptr;
}

Rect PageRect() {
    WindowState& s = TheWindowState();
    std::lock_guard lock(s.mutex);
    return s.page;
}

double Scale() {
    WindowState& s = TheWindowState();
    std::lock_guard lock(s.mutex);
    return s.scale;
}

} // namespace preview

namespace {

const ImageLibApi* ImageLib() {
    return shell::TheLibraries().imageApi;
}

const PmScanSourceInfo* Glass() {
    const PmScannerInfo* info = shell::TheLibraries().scannerInfo;
    return info ? info->sources[0] : nullptr;
}

int CurrentMode() {
    const int32_t mode = TheJobInfo().currentJob.mode;
    return mode == 0 || mode == 1 ? mode : 2;
}

// Draws `image` onto `target`. A picture of another size is first scaled by the image
// library, which averages the pixels it shrinks (a page of text stays legible at window
// scale, as a halftone stretch keeps it).
void DrawFitted(Canvas& canvas, const Rect& target, const ImageHandle& image) {
    const PmImageHeader* h = image->header;
    if (target.empty())
        return;
    if (h->width == target.width() && h->height == target.height()) {
        canvas.drawImage(target, image.get(), nullptr, false);
        return;
    }
    const ImageLibApi* il = image.api();
    ImageHandle source;
    const ImageHandle* from = &image;
    if (h->type == PM_IMAGE_BW) { // shrunk through grey, the page stays grey and readable
        source = ConvertedImage(image, PM_IMAGE_GREY, 3, 128);
        if (source)
            from = &source;
    }
    ImageHandle scaled = from->derive(
        [&](PmImage* in) { return il->scaleImage(in, target.width(), target.height(), 0, 0, 0); });
    if (scaled)
        canvas.drawImage(target, scaled.get(), nullptr, false);
    else
        canvas.drawImage(target, image.get(), nullptr, true);
}

} // namespace

PreviewImages& ThePreviewImages() {
    static PreviewImages images;
    return images;
}

void ReleasePreviewImages() {
    WindowState& s = TheWindowState();
    std::lock_guard lock(s.mutex);
    ThePreviewImages().releaseAll();
    s.processed.reset();
    s.glass.reset();
    s.kept.reset();
    s.zoomed = false;
    s.panning = false;
    s.bitmap = Bitmap();
}

Hwnd CreatePreviewWindow(Hwnd dialog, int placeholderId) {
    WindowState& s = TheWindowState();
    Hwnd placeholder = getDlgItem(dialog, placeholderId);
    if (!placeholder)
        return {};
    {
        std::lock_guard lock(s.mutex);
        s.area = clientRect(placeholder);
    }
    if (isClassRegistered(kPreviewClassName))
        return {};
    WindowClass wc;
    wc.name = kPreviewClassName;
    wc.proc = preview::PreviewWindowProc;
    wc.style = CS_DBLCLKS;
    wc.cursor = Cursor::Arrow;
    wc.backgroundPattern = ImageRef::bitmap(preview::kPatternBitmap);
    if (!registerClass(wc))
        return {};
    {
        std::lock_guard lock(s.mutex);
        s.state = static_cast<int>(PreviewState::Preview);
        if (const PmScanSourceInfo* glass = Glass())
            FitPageRect(glass->maxWidthInches, glass->maxHeightInches);
        s.largest.right = std::max(s.largest.right, s.page.right);
        s.largest.bottom = std::max(s.largest.bottom, s.page.bottom);
        CropToFrame();
    }
    const Rect area = s.area;
    return createWindow(
        kPreviewClassName, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
        Rect::fromSize(0, 0, area.width(), area.height()), placeholder, kPreviewWindow);
}

void FitPageRect(double widthInches, double heightInches) {
    WindowState& s = TheWindowState();
    std::lock_guard lock(s.mutex);
    const preview::PageFit fit = preview::FitPage(s.area, widthInches, heightInches);
    s.scale = fit.scale;
    s.page = fit.page;
    s.fitWidthInches = widthInches;
    s.fitHeightInches = heightInches;
}

void SetPreviewPage(double widthInches, double heightInches) {
    WindowState& s = TheWindowState();
    std::lock_guard lock(s.mutex);
    FitPageRect(widthInches, heightInches);
    s.state = static_cast<int>(PreviewState::Page);
    s.zoomed = false; // a new or turned page is first seen whole
}

void SetPreviewState(PreviewState state) {
    WindowState& s = TheWindowState();
    std::lock_guard lock(s.mutex);
    s.state = static_cast<int>(state);
}

PreviewState ThePreviewState() {
    WindowState& s = TheWindowState();
    std::lock_guard lock(s.mutex);
    return static_cast<PreviewState>(s.state);
}

void CropToFrame() {
    WindowState& s = TheWindowState();
    const JobInfo& info = TheJobInfo();
    std::lock_guard lock(s.mutex);
    s.frame = Rect{preview::CropToPixels(info.cropLeft, s.scale),
                   preview::CropToPixels(info.cropTop, s.scale),
                   preview::CropToPixels(info.cropRight, s.scale),
                   preview::CropToPixels(info.cropBottom, s.scale)};
}

bool FrameToCrop() {
    WindowState& s = TheWindowState();
    JobInfo& info = TheJobInfo();
    std::lock_guard lock(s.mutex);
    const Rect f = s.frame;
    info.cropLeft = preview::PixelsToCrop(f.left, s.scale);
    info.cropTop = preview::PixelsToCrop(f.top, s.scale);
    info.cropRight = preview::PixelsToCrop(f.right, s.scale);
    info.cropBottom = preview::PixelsToCrop(f.bottom, s.scale);
    return CutFrameCopies();
}

bool CutFrameCopies() {
    WindowState& s = TheWindowState();
    PreviewImages& images = ThePreviewImages();
    std::lock_guard lock(s.mutex);
    const Rect f = s.frame;
    s.clipped = f;
    images.frameB.reset();
    images.frameA.reset();
    if (!images.shown || !ImageLib())
        return false;
    const PmImageHeader* h = images.shown->header;
    s.clipped = Rect{std::max(f.left, 0), std::max(f.top, 0), std::min(f.right, h->width),
                     std::min(f.bottom, h->height)};
    const PmRect r{s.clipped.left, s.clipped.top, s.clipped.right, s.clipped.bottom};
    const ImageLibApi* il = ImageLib();
    auto cut = [&](PmImage* in) { return il->copyImage(in, &r, 0, 0, 0); };
    images.frameA = (images.gammaCopy ? images.gammaCopy : images.shown).derive(cut);
    images.frameB = images.shown.derive(cut);
    return static_cast<bool>(images.frameA);
}

void DrawPreviewImage(bool keepFrameImage) {
    WindowState& s = TheWindowState();
    PreviewImages& images = ThePreviewImages();
    const int mode = CurrentMode();
    {
        std::lock_guard lock(s.mutex);
        if ((!images.shown && !s.kept) || !ImageLib())
            return;
        s.bitmap = Bitmap();
        s.processed.reset();
        if (!keepFrameImage)
            s.processed = RenderModified(images, mode);
        const ImageHandle* source = preview::PictureSource(s);
        if (!source)
            return;
        Bitmap picture(s.page.right, s.page.bottom);
        if (picture) {
            Canvas canvas = picture.canvas();
            DrawFitted(canvas, Rect{0, 0, s.page.right, s.page.bottom}, *source);
            if (s.processed)
                DrawFitted(canvas, s.clipped, s.processed);
        }
        s.bitmap = std::move(picture);
    }
    const int button = mode == 2 ? kPreviewColor : mode == 1 ? kPreviewGray : kPreviewBw;
    if (Hwnd dialog = TheMainWindow().hwnd())
        checkRadioButton(dialog, kPreviewColor, kPreviewBw, button);
}

void RepaintPreview(bool erase) {
    Hwnd window;
    {
        WindowState& s = TheWindowState();
        std::lock_guard lock(s.mutex);
        window = s.window;
    }
    if (!window)
        return;
    invalidateRect(window, nullptr, erase);
    if (isUiThread())
        updateWindow(window);
}

Rect PreviewCropFrame() {
    WindowState& s = TheWindowState();
    std::lock_guard lock(s.mutex);
    return s.frame;
}

void SetPreviewCropFrame(const Rect& frame) {
    WindowState& s = TheWindowState();
    std::lock_guard lock(s.mutex);
    s.frame = frame;
}

} // namespace pm::scanrun
