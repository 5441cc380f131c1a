// The main window at other sizes: a grown (or maximised) window gives its room to the preview,
// the columns keep their size and order, and the crop frame keeps its thousandths of an inch
// at every size; a page of the run zoomed to 1:1 and back. Screenshots at the default size and
// at 1600 x 1000 with a scanned page are kept in the build folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/testing.h"
#include "platform/ui/window.h"
#include "preview_probe.h"
#include "scanrun/state/run_state.h"
#include "scanrun/window/main_window_state.h"
#include "scanrun/window/preview_window_internal.h"
#include "scanrun/window/scan_thread_internal.h"
#include "window_harness.h"

using namespace pm;
using namespace pm::scanrun;
using namespace pm::ui;
using namespace pm::windowtest;
namespace uit = pm::ui::testing;

namespace {

constexpr int kDefaultWidth = 1130, kDefaultHeight = 696;
constexpr int kBigWidth = 1600, kBigHeight = 1000;
constexpr int dx = kBigWidth - kDefaultWidth, dy = kBigHeight - kDefaultHeight;

Rect Moved(Rect r, int x, int y) {
    return Rect{r.left + x, r.top + y, r.right + x, r.bottom + y};
}

// The window's client size as the user (or the window manager) sets it; true once the window
// has it.
bool Resize(WindowDriver& d, int width, int height) {
    if (!uit::resizeWindow(d.main(), width, height))
        return false;
    return d.waitFor([&] {
        const Rect r = clientRect(d.main());
        return r.width() == std::max(width, kDefaultWidth) &&
               r.height() == std::max(height, kDefaultHeight);
    });
}

std::map<int, Rect> Places(Hwnd dialog) {
    std::map<int, Rect> places;
    for (Hwnd control : childrenOf(dialog))
        if (controlId(control) > 0)
            places[controlId(control)] = rectInParent(control);
    return places;
}

bool Idle(WindowDriver& d) {
    return d.waitFor([] { return !ScanWorkerRunning() && !ScanBusy; }, 60000);
}

// The frame as the crop values place it at the preview's present scale.
Rect FrameOf(const Crop& c) {
    const double s = preview::Scale();
    return Rect{preview::CropToPixels(c.left, s), preview::CropToPixels(c.top, s),
                preview::CropToPixels(c.right, s), preview::CropToPixels(c.bottom, s)};
}

} // namespace

TEST(WindowSize, TheWindowGrowsIntoThePreviewAndTheFrameKeepsItsThousandthsOfAnInch) {
    WindowRun run("grow");
    const bool ran = run.run([&](WindowDriver& d) {
        ASSERT_TRUE(d.waitFirstPreview());
        ASSERT_TRUE(Idle(d));
        Hwnd dialog = d.main();
        EXPECT_TRUE(windowStyle(dialog) & WS_THICKFRAME);
        EXPECT_TRUE(hasSystemCommand(dialog, SC_MAXIMIZE));
        ASSERT_EQ(clientRect(dialog), (Rect{0, 0, kDefaultWidth, kDefaultHeight}));
        const std::map<int, Rect> before = Places(dialog);
        const auto problemsBefore = uit::layoutProblems(dialog);
        ASSERT_TRUE(d.panel(0));
        const Rect panelBefore = rectInParent(d.panel(0));

        // A frame of the user's, in thousandths of an inch.
        SetPreviewCropFrame(Rect{60, 80, 260, 380});
        ASSERT_TRUE(FrameToCrop());
        const Crop crop = CropValues();
        const Rect frameBefore = PreviewCropFrame();

        ASSERT_TRUE(Resize(d, kBigWidth, kBigHeight));
        const std::map<int, Rect> after = Places(dialog);
        // The preview takes all the room; the job column stays; the tools and buttons right of
        // the preview follow its right edge, those in its lower half its bottom edge too.
        EXPECT_EQ(after.at(kPreviewFrame), (Rect{424, 10, 904 + dx, 570 + dy}));
        EXPECT_EQ(after.at(kPreviewPlaceholder), (Rect{432, 18, 896 + dx, 562 + dy}));
        struct Expected {
            int id;
            int x, y; // how far it moved
        } expected[] = {
            {kJobList, 0, 0},         {kPanelFrame, 0, 0},     {kDefaultsButton, 0, 0},
            {kPreviewColor, dx, 0},   {kDeleteButton, dx, 0},  {kRotate270, dx, 0},
            {kExplorerTool, dx, dy},  {1058, dx, dy},          {kPreviewButton, dx, 0},
            {kScanColor, dx, 0},      {kScanBw, dx, 0},        {kCountdownStop, dx, dy},
            {kDeliverButton, dx, dy}, {kCloseIfEmpty, dx, dy}, {kCloseButton, dx, dy},
            {kStopButton, dx, dy},    {kPercentText, dx, dy},
        };
        for (const Expected& e : expected)
            EXPECT_EQ(after.at(e.id), Moved(before.at(e.id), e.x, e.y)) << e.id;
        for (int id : {kScanInfo, kStatusText, kProgressBar}) {
            const Rect b = before.at(id);
            EXPECT_EQ(after.at(id), (Rect{b.left, b.top + dy, b.right + dx, b.bottom + dy})) << id;
        }
        EXPECT_EQ(uit::layoutProblems(dialog), problemsBefore);
        // Job panels live in the job column and keep their place.
        EXPECT_EQ(rectInParent(d.panel(0)), panelBefore);

        // The preview fills its new place, the glass fitted to it, and the frame stands where
        // its thousandths of an inch say, which did not change.
        const Rect area = clientRect(d.item(kPreviewPlaceholder));
        EXPECT_EQ(clientRect(Preview()), area);
        EXPECT_EQ(preview::PageRect(), preview::FitPage(area, 8.5, 11.7).page);
        EXPECT_EQ(CropValues(), crop);
        EXPECT_EQ(PreviewCropFrame(), FrameOf(crop)) << Show(PreviewCropFrame());
        EXPECT_GT(PreviewCropFrame().width(), frameBefore.width());
        // The picture is drawn at the new size, over the whole page.
        const PixelBuffer big = uit::surfacePixels(Preview());
        EXPECT_EQ(big.width, area.width());

        // Framing at this size: the whole page is the whole glass, 8.5 x 11.7 inches, to the
        // precision of one window pixel.
        ASSERT_TRUE(uit::mouse(Preview(), WM_LBUTTONDBLCLK, Point{150, 200}));
        const double pixelInThousandths = 1000.0 / (preview::Scale() * preview::kCmPerInch);
        const Crop whole = CropValues();
        EXPECT_EQ(whole.left, 0);
        EXPECT_EQ(whole.top, 0);
        EXPECT_NEAR(whole.right, 8500, pixelInThousandths + 1);
        EXPECT_NEAR(whole.bottom, 11700, pixelInThousandths + 1);
        SetPreviewCropFrame(Rect{100, 150, 400, 600});
        ASSERT_TRUE(FrameToCrop());
        const Crop bigCrop = CropValues();

        // Back to the default size: every control where it was, and the frame the same in
        // thousandths of an inch.
        ASSERT_TRUE(Resize(d, kDefaultWidth, kDefaultHeight));
        EXPECT_EQ(Places(dialog), before);
        EXPECT_EQ(CropValues(), bigCrop);
        EXPECT_EQ(PreviewCropFrame(), FrameOf(bigCrop));
        // Never smaller than the default: the columns would not fit.
        ASSERT_TRUE(uit::resizeWindow(dialog, 700, 400));
        d.waitFor([] { return false; }, 200);
        EXPECT_EQ(clientRect(dialog), (Rect{0, 0, kDefaultWidth, kDefaultHeight}));
        EXPECT_EQ(Places(dialog), before);

        // A preview scanned at the big size, and a scan from that frame: the page is the
        // frame's size in inches.
        ASSERT_TRUE(Resize(d, kBigWidth, kBigHeight));
        SetPreviewCropFrame(FrameOf(Crop{1000, 1000, 5000, 7000}));
        ASSERT_TRUE(FrameToCrop());
        const Crop scanned = CropValues();
        EXPECT_NEAR(scanned.right - scanned.left, 4000, pixelInThousandths + 1);
        EXPECT_TRUE(d.scanPage(kScanColor));
        ASSERT_TRUE(Idle(d));
        EXPECT_EQ(CropValues(), scanned) << "a scan does not move the frame";
    });
    EXPECT_TRUE(ran);
}

TEST(WindowSize, AWindowResizedWhileAPreviewIsReadKeepsTheWholeGlassAsItsFrame) {
    WindowRun run("grow-busy");
    const bool ran = run.run([&](WindowDriver& d) {
        ASSERT_TRUE(d.waitFirstPreview());
        ASSERT_TRUE(Idle(d));
        Hwnd panel = d.panel(0);
        if (isDlgButtonChecked(panel, kPanelCrop) == BST_CHECKED)
            uit::click(getDlgItem(panel, kPanelCrop));
        ASSERT_EQ(isDlgButtonChecked(panel, kPanelCrop), BST_UNCHECKED);
        {
            // The preview thread holds the frame in window pixels until it ends: a resize
            // under it must carry the frame over to the new scale.
            ScannerGate slow(ScannerGate::Read);
            d.command(kPreviewButton);
            ASSERT_TRUE(d.waitFor([&] { return slow.waiting(); }));
            ASSERT_TRUE(Resize(d, kBigWidth, kBigHeight));
            slow.release();
        }
        ASSERT_TRUE(Idle(d));
        const Rect area = clientRect(d.item(kPreviewPlaceholder));
        const Rect page = preview::FitPage(area, 8.5, 11.7).page;
        EXPECT_EQ(preview::PageRect(), page);
        EXPECT_EQ(PreviewCropFrame(), page) << Show(PreviewCropFrame());
        const double pixelInThousandths = 1000.0 / (preview::Scale() * preview::kCmPerInch);
        EXPECT_NEAR(CropValues().right, 8500, pixelInThousandths + 1);
        EXPECT_NEAR(CropValues().bottom, 11700, pixelInThousandths + 1);
        // The preview is drawn at the new size.
        EXPECT_EQ(ThePreviewImages().shown->header->width, page.width());
    });
    EXPECT_TRUE(ran);
}

TEST(WindowSize, APageOfTheRunZoomsToOneToOneAndBack) {
    WindowRun run("zoom");
    const bool ran = run.run([&](WindowDriver& d) {
        ASSERT_TRUE(d.waitFirstPreview());
        ASSERT_TRUE(Idle(d));
        // The preview itself cannot be zoomed: its double click takes the whole glass.
        EXPECT_FALSE(ZoomPreview(true, Point{100, 100}));
        ASSERT_TRUE(uit::mouse(Preview(), WM_LBUTTONDBLCLK, Point{100, 100}));
        EXPECT_FALSE(PreviewZoomed());
        EXPECT_EQ(PreviewCropFrame(), preview::PageRect());

        ASSERT_TRUE(d.scanPage(kScanColor));
        ASSERT_TRUE(Idle(d));
        ASSERT_EQ(ThePreviewState(), PreviewState::Page);
        const Rect page = preview::PageRect();
        const PixelBuffer fitted = uit::surfacePixels(Preview());
        const PmImageHeader* h = ThePreviewImages().shown->header;
        const int width = h->width, height = h->height;
        ASSERT_GT(width, page.width()) << "the page has more pixels than the window shows";

        // A double click zooms around the pixel under the pointer.
        const Point at{page.width() / 3, page.height() / 2};
        ASSERT_TRUE(uit::mouse(Preview(), WM_LBUTTONDBLCLK, at));
        ASSERT_TRUE(PreviewZoomed());
        Point offset;
        {
            preview::WindowState& s = preview::TheWindowState();
            std::lock_guard lock(s.mutex);
            offset = s.offset;
        }
        EXPECT_NEAR(offset.x + at.x, double(at.x) * width / page.width(), 1.0);
        EXPECT_NEAR(offset.y + at.y, double(at.y) * height / page.height(), 1.0);
        const PixelBuffer zoomed = uit::surfacePixels(Preview());
        int differ = 0;
        for (int y = 0; y < zoomed.height && y < fitted.height; y += 7)
            for (int x = 0; x < zoomed.width && x < fitted.width; x += 7)
                differ += zoomed.pixels[size_t(y) * zoomed.width + x] !=
                          fitted.pixels[size_t(y) * fitted.width + x];
        EXPECT_GT(differ, 100) << "the window shows the page 1:1";
        EXPECT_TRUE(uit::saveScreenshot(d.main(), PM_BINARY_DIR "/window-zoomed.png"));

        // A drag pans the page, never past its edges.
        auto currentOffset = [] {
            preview::WindowState& s = preview::TheWindowState();
            std::lock_guard lock(s.mutex);
            return s.offset;
        };
        ASSERT_TRUE(uit::mouse(Preview(), WM_LBUTTONDOWN, Point{200, 200}));
        ASSERT_TRUE(uit::mouse(Preview(), WM_MOUSEMOVE, Point{150, 170}));
        ASSERT_TRUE(uit::mouse(Preview(), WM_LBUTTONUP, Point{150, 170}));
        EXPECT_EQ(currentOffset().x, offset.x + 50);
        EXPECT_EQ(currentOffset().y, offset.y + 30);
        for (int i = 0; i < 8; ++i) {
            ASSERT_TRUE(uit::mouse(Preview(), WM_LBUTTONDOWN, Point{5, 5}));
            ASSERT_TRUE(uit::mouse(Preview(), WM_MOUSEMOVE, Point{400, 500}));
            ASSERT_TRUE(uit::mouse(Preview(), WM_LBUTTONUP, Point{400, 500}));
        }
        EXPECT_EQ(currentOffset(), (Point{0, 0}));

        // Escape leaves the zoom and does not close the run; Z zooms again and back from the
        // window's buttons; a second double click fits the page again.
        d.command(IDCANCEL);
        EXPECT_FALSE(PreviewZoomed());
        EXPECT_TRUE(uit::messageBoxes().empty());
        ASSERT_TRUE(isWindow(d.main()));
        setFocus(d.item(kScanColor));
        ASSERT_TRUE(uit::pressKey(d.main(), 'Z'));
        EXPECT_TRUE(PreviewZoomed());
        ASSERT_TRUE(uit::pressKey(d.main(), 'Z'));
        EXPECT_FALSE(PreviewZoomed());
        ASSERT_TRUE(uit::pressKey(d.main(), '1'));
        EXPECT_TRUE(PreviewZoomed());
        ASSERT_TRUE(uit::mouse(Preview(), WM_LBUTTONDBLCLK, at));
        EXPECT_FALSE(PreviewZoomed());
        EXPECT_EQ(preview::PageRect(), page);

        // Zoomed at the big size, the page still fills the window 1:1; a new page is first
        // seen whole.
        ASSERT_TRUE(uit::pressKey(d.main(), '1'));
        ASSERT_TRUE(Resize(d, kBigWidth, kBigHeight));
        EXPECT_TRUE(PreviewZoomed());
        const Rect area = clientRect(d.item(kPreviewPlaceholder));
        const Point o = currentOffset();
        EXPECT_GE(o.x, 0);
        EXPECT_LE(o.x + area.width(), width);
        ASSERT_TRUE(d.scanPage(kScanGray));
        ASSERT_TRUE(Idle(d));
        EXPECT_FALSE(PreviewZoomed());
    });
    EXPECT_TRUE(ran);
}

TEST(WindowSize, ScreenshotsAtTheDefaultSizeAndMaximisedWithAScannedPage) {
    const std::filesystem::path folder = std::filesystem::path(PM_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(folder);
    WindowRun run("size-shots");
    const bool ran = run.run([&](WindowDriver& d) {
        ASSERT_TRUE(d.waitFirstPreview());
        ASSERT_TRUE(Idle(d));
        ASSERT_TRUE(d.scanPage(kScanColor));
        ASSERT_TRUE(Idle(d));
        EXPECT_TRUE(uit::saveScreenshot(d.main(), (folder / "window-default.png").string()));
        ASSERT_TRUE(Resize(d, kBigWidth, kBigHeight));
        EXPECT_TRUE(uit::saveScreenshot(d.main(), (folder / "window-1600x1000.png").string()));
        const PixelBuffer shot = uit::grab(d.main());
        EXPECT_EQ(shot.width, kBigWidth);
        EXPECT_EQ(shot.height, kBigHeight);
        // The page is drawn across the grown preview: its middle is not the empty pattern.
        const Rect page = preview::PageRect();
        EXPECT_GT(page.height(), 800);
        const PixelBuffer surface = uit::surfacePixels(Preview());
        int white = 0;
        for (int y = page.top + 10; y < page.bottom - 10; y += 9)
            for (int x = page.left + 10; x < page.right - 10; x += 9)
                white += (surface.pixels[size_t(y) * surface.width + x] & 0xFFFFFF) > 0xC0C0C0;
        EXPECT_GT(white, 1000);
    });
    EXPECT_TRUE(ran);
}
