// The preview scan: the whole glass at a low resolution in colour, shown in the preview window
// block by block as it is read, so the user sees the page appear.
//
// The scanner's lines fill a bottom-up image from its end backwards, as in the page pipeline.
// After every block the part read so far is scaled to the page rectangle (one image pixel per
// window pixel, so the crop frame, its copies and the detected page share one coordinate
// system) and drawn with the installation's default gamma. After the scan the crop frame is
// the page that detection finds, when the job crops or deskews, or else the whole glass.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "imaging/params/parameter_sets.h"
#include "imaging/pipeline/detect_crop.h"
#include "imaging/pipeline/progress.h"
#include "platform/ui/controls.h"
#include "platform/ui/resources.h"
#include "platform/ui/window.h"
#include "scanrun/state/run_state.h"
#include "scanrun/window/main_window_internal.h"
#include "scanrun/window/main_window_state.h"
#include "scanrun/window/preview_window_internal.h"
#include "scanrun/window/scan_thread_internal.h"
#include "settings/program_settings.h"
#include "settings/settings_root.h"
#include "shell/libraries.h"
#include "shell/startup.h"

namespace pm::scanrun {

using namespace pm::ui;

namespace {

const PmScanSourceInfo* Glass() {
    const PmScannerInfo* info = shell::TheLibraries().scannerInfo;
    return info ? info->sources[0] : nullptr;
}

Hwnd PreviewWindow() {
    return Hwnd{TheMainWindow().previewWindow.load()};
}

// The resolution a page scan's detection analyses its page at; the installation's smallest
// page ("Min. Width", "Min. Height") is counted in its pixels.
constexpr int32_t kDetectionDpi = 150;

// `DetectPreviewFrame`: the page detection of a page scan run on the shown image; its first
// rectangle becomes the crop frame, and true. The shown image has the window's scale (some 46
// pixels per inch), where the smallest page in detection pixels would be over six inches wide:
// so detection looks at a copy at the page scan's analysis resolution instead. The cropped
// image it makes is not wanted.
bool DetectPreviewFrame(const ImageHandle& image, bool deskew) {
    int32_t width = 0, height = 0;
    ImageHandle copy;
    {
        // A window that closes releases the shown image on its own thread.
        std::lock_guard lock(preview::TheWindowState().mutex);
        const ImageLibApi* il = image.api();
        if (!image || !il || image->header->xdpi <= 0 || image->header->ydpi <= 0)
            return false;
        width = image->header->width;
        height = image->header->height;
        copy = image.derive([&](PmImage* in) {
            return il->resampleImage(in, kDetectionDpi, kDetectionDpi, 0, 0, 0);
        });
    }
    if (!copy || copy->header->width <= 0 || copy->header->height <= 0)
        return false;
    const int32_t copyWidth = copy->header->width, copyHeight = copy->header->height;
    PageDetection first;
    ImageHandle cropped = DetectAndCropPage(std::move(copy), deskew, true, nullptr, &first);
    if (!first.found)
        return false;
    auto x = [&](int32_t v) { return static_cast<int32_t>(int64_t{v} * width / copyWidth); };
    auto y = [&](int32_t v) { return static_cast<int32_t>(int64_t{v} * height / copyHeight); };
    const Rect frame{x(first.rect.left), y(first.rect.top), x(first.rect.right),
                     y(first.rect.bottom)};
    if (frame.empty())
        return false;
    SetPreviewCropFrame(frame);
    return true;
}

// The crop frame over the whole glass as the window shows it.
void FrameOnWholeGlass() {
    preview::WindowState& s = preview::TheWindowState();
    std::lock_guard lock(s.mutex);
    SetPreviewCropFrame(Rect{0, 0, s.largest.right, s.largest.bottom});
}

// Replaces the shown image with the part of `full` read so far, at window scale.
void ShowPartialPreview(const ImageHandle& full, bool first) {
    preview::WindowState& s = preview::TheWindowState();
    PreviewImages& images = ThePreviewImages();
    const ImageLibApi* il = full.api();
    {
        std::lock_guard lock(s.mutex);
        images.gammaCopy.reset();
        images.shown.reset();
        if (first) {
            if (Hwnd window = PreviewWindow())
                postMessage(window, preview::kStartAnimation);
            if (const PmScanSourceInfo* glass = Glass())
                FitPageRect(glass->maxWidthInches, glass->maxHeightInches);
            s.largest.right = std::max(s.largest.right, s.page.right);
            s.largest.bottom = std::max(s.largest.bottom, s.page.bottom);
            SetPreviewState(PreviewState::Preview);
        }
        const Rect page = s.page;
        if (page.empty())
            return;
        images.shown = full.derive(
            [&](PmImage* in) { return il->scaleImage(in, page.width(), page.height(), 0, 0, 0); });
        PmGammaRecord gamma{};
        if (images.shown && ReadDefaultGamma(TheSettingsRoot().userRoot(), 2, gamma))
            images.gammaCopy = images.shown.derive(
                [&](PmImage* in) { return il->applyGamma(in, &gamma, 0, 0, 0); });
    }
    DrawPreviewImage(true);
    RepaintPreview();
}

struct Reader {
    const ScannerApi* scanner;
    PmImage* image;
    PmImageSize size;
    std::vector<uint8_t> staging; // used only when the image's rows are wider than the lines

    // Reads up to `lines` lines and stores them just above row `end` (counted bottom-up, in
    // stored rows) of the image, the first line read the highest. Returns the lines read.
    uint32_t read(uint32_t lines, uint32_t end, int32_t& error) {
        const size_t stride = static_cast<size_t>(image->header->stride);
        const size_t bytes = size.bytesPerLine;
        uint8_t* bits = pm_image_bits(image);
        uint8_t* target = bits + (end - lines) * stride;
        uint8_t* into = target;
        if (stride != bytes) {
            staging.resize(lines * bytes);
            into = staging.data();
        }
        uint32_t got = 0;
        error = scanner->read(into, static_cast<uint32_t>(lines * bytes), &got);
        got = std::min(got, lines);
        if (error == 0 && got == 0)
            error = PM_SCAN_IO_ERROR; // a driver that stops delivering would hold us forever
        // The lines of the call lie bottom-up; a short call's lines belong right below the
        // previous block, so they move to the top of the space they were given.
        for (uint32_t k = 0; k < got; ++k) { // the highest first: the moves go upwards
            const uint8_t* from = into + (got - 1 - k) * bytes;
            uint8_t* to = bits + (end - 1 - k) * stride;
            if (from != to)
                std::memmove(to, from, bytes);
        }
        return got;
    }
};

// `PreviewScan`: true when every line was read.
bool PreviewScan() {
    const auto& libs = shell::TheLibraries();
    const ScannerApi* scanner = libs.scannerApi;
    const ImageLibApi* il = libs.imageApi;
    const PmScanSourceInfo* glass = Glass();
    JobInfo& info = TheJobInfo();
    PipelineView& view = ThePipelineView();
    if (!scanner || !il || !glass)
        return false;

    const uint32_t dpi = TheProgramSettings().previewDpi;
    PmScanParams params{};
    params.colourMode = static_cast<uint32_t>(ColorMode::Color);
    params.bitsPerPixel = 8;
    params.xdpi = params.ydpi = dpi;
    params.width = glass->maxWidthInches;
    params.height = glass->maxHeightInches;
    params.one = 1;
    params.two = 2;
    PmScanControl control{};
    control.params = &params;
    control.flags = PM_SCAN_FLAGS_PREVIEW;
    control.progress = ScannerProgress;
    info.currentJob.mode = static_cast<int32_t>(ColorMode::Color);

    PmImageSize size{};
    if (const int32_t error = scanner->frameSize(&params, &size)) {
        ReportScanError(error);
        return false;
    }
    {
        preview::WindowState& s = preview::TheWindowState();
        std::lock_guard lock(s.mutex);
        ThePreviewImages().shown.reset();
        KeepGlassPicture({});
    }
    ImageHandle full(
        il->createImage(0, PM_IMAGE_COLOUR, 0, static_cast<int32_t>(size.pixelsPerLine),
                        static_cast<int32_t>(size.bytesPerLine), static_cast<int32_t>(size.lines),
                        static_cast<int32_t>(dpi), static_cast<int32_t>(dpi), 1, 1, 7, 0),
        il);
    if (!full || size.lines == 0 ||
        full->header->stride < static_cast<int32_t>(size.bytesPerLine)) {
        ReportScanError(PM_SCAN_NO_MEMORY);
        return false;
    }

    ResetScannerProgress();
    CancelRequested = false;
    ShowStatusArea(info.outputCount, true, false);
    view.showProgress(true);
    int32_t error = scanner->start(&control);
    CancelRequested = false;
    if (error) {
        ReportScanError(error);
        ShowStatusArea(info.outputCount, false, false);
        return false;
    }

    view.status(kStringPreviewing);
    view.progress(0);
    const uint32_t lines = size.lines;
    const uint32_t block = std::max<uint32_t>(1, lines / 10);
    Reader reader{scanner, full.get(), size, {}};
    uint32_t remaining = lines;
    bool first = true;
    while (error == 0 && remaining && !CancelRequested) {
        const uint32_t got = reader.read(std::min(block, remaining), remaining, error);
        remaining -= got;
        if (got == 0)
            break;
        view.progress(static_cast<int>(100 - uint64_t{remaining} * 100 / lines));
        ShowPartialPreview(full, first);
        first = false;
    }
    scanner->end();
    if (remaining == 0)
        KeepGlassPicture(std::move(full));

    // The page on the glass, when the job crops or deskews (deskewing implies cropping). When
    // none is found the frame takes the whole glass, and the status line says so: an empty
    // frame would make every later scan read nothing.
    bool noPage = false;
    if (Hwnd panel = TheMainWindow().selectedPanel()) {
        const bool crop = isDlgButtonChecked(panel, kPanelCrop) == BST_CHECKED;
        const bool deskew = isDlgButtonChecked(panel, kPanelDeskew) == BST_CHECKED;
        if ((crop || deskew) && !DetectPreviewFrame(ThePreviewImages().shown, deskew)) {
            FrameOnWholeGlass();
            noPage = true;
        }
    }
    if (remaining != 0 && error != 0)
        ReportScanError(error);
    RefreshPageTools(false);
    if (noPage) {
        if (Hwnd dialog = TheMainWindow().hwnd()) {
            setItemText(dialog, kStatusText, loadString(kStrNoPageFound));
            showItem(dialog, kStatusText, true);
        }
    }
    return remaining == 0;
}

// The main window's buttons and the job panel after a preview (step 10). A run with pages
// keeps its job and settings: the job list and the defaults button stay as the scans left them.
void RestoreAfterPreview() {
    Hwnd dialog = TheMainWindow().hwnd();
    const bool pages = TheJobInfo().outputCount != 0;
    enableItem(dialog, kDeliverButton, pages);
    enableItem(dialog, kDefaultsButton, !pages);
    enableItem(dialog, kJobList, !pages);
    for (int id : {kCloseButton, kHelpButton, kPreviewButton, kScanColor, kScanGray, kScanBw})
        enableItem(dialog, id, true);
    SetPanelIdleState(TheJobInfo().purpose);
}

void PreviewThread() {
    JobInfo& info = TheJobInfo();
    MainWindowState& mw = TheMainWindow();
    Hwnd dialog = mw.hwnd();

    // Steps 1 and 2.
    HideCountdown(dialog);
    if (!ScannerReadyForWorker())
        return;

    // Steps 3 to 6 (`ScanBusy` is the claim the starter took).
    StopStatusTimer();
    const int job = info.purpose;
    DisableRunButtons();
    if (Hwnd panel = mw.panel(job))
        DisablePanelPreviewControls(panel, job);
    LockWorkerExtras(mw.panel(job));
    CopyJobSettings(info, false, job, true);
    Hwnd panel = mw.panel(job);
    if (panel && isDlgButtonChecked(panel, kPanelCrop) == BST_CHECKED) {
        SetPreviewCropFrame(Rect{});
    } else {
        FrameOnWholeGlass();
    }
    if (ThePreviewImages().shown)
        RepaintPreview();

    // Steps 7 and 8.
    PreviewScan();
    if (ThePreviewImages().shown) {
        if (FrameToCrop())
            DrawPreviewImage(false);
        RepaintPreview();
    }

    // Steps 9 and 10.
    UnlockWorkerExtras();
    StartStatusTimer();
    if (shell::TheShellState().explorerTool.found)
        showItem(dialog, kExplorerTool, false);
    RestoreAfterPreview();
    ReleaseScanWorker();
}

} // namespace

bool StartPreviewThread() {
    if (!ClaimScanWorker())
        return false;
    if (!LaunchWorker(PreviewThread)) {
        ReleaseScanWorker();
        return false;
    }
    return true;
}

void RunPreviewAndWait() {
    if (!StartPreviewThread())
        return;
    pumpMessagesUntil([] { return !ScanWorkerRunning(); });
}

} // namespace pm::scanrun
