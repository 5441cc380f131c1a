// The preview window in the running program: the crop frame dragged through the window's
// mouse messages (every zone, every mode, the reorder, the half-inch minimum, the double click,
// a click beside the page), the processed frame picture, and the frame found on the sample
// glass, with a screenshot of the main window.
#include <gtest/gtest.h>

#include <string>

#include "platform/ui/canvas.h"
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

void Mouse(uint32_t message, Point at) {
    ASSERT_TRUE(uit::mouse(Preview(), message, at)) << message;
}

// Press at `from`, move in two steps to `to`, release there.
void Drag(Point from, Point to) {
    Mouse(WM_MOUSEMOVE, from);
    Mouse(WM_LBUTTONDOWN, from);
    Mouse(WM_MOUSEMOVE, Point{(from.x + to.x) / 2, (from.y + to.y) / 2});
    Mouse(WM_MOUSEMOVE, to);
    Mouse(WM_LBUTTONUP, to);
}

Crop CropOf(const Rect& frame) {
    const double scale = preview::Scale();
    return {preview::PixelsToCrop(frame.left, scale), preview::PixelsToCrop(frame.top, scale),
            preview::PixelsToCrop(frame.right, scale), preview::PixelsToCrop(frame.bottom, scale)};
}

bool PreviewDone(WindowDriver& d) {
    return d.waitFor([] { return !ScanWorkerRunning() && !ScanBusy; }, 60000);
}

uint32_t SurfaceAt(const PixelBuffer& b, int x, int y) {
    return b.pixels[size_t(y) * size_t(b.width) + size_t(x)] & 0xFFFFFFu;
}

} // namespace

TEST(PreviewWindow, TheFrameFollowsTheMouseInEveryZoneAndMode) {
    WindowRun run("drag");
    const bool ran = run.run([&](WindowDriver& d) {
        ASSERT_TRUE(d.waitFirstPreview());
        ASSERT_TRUE(Preview());
        // The glass (8.5 x 11.7 inches) fills the placeholder's height.
        const Rect area = clientRect(d.item(kPreviewPlaceholder));
        const Rect page = preview::PageRect();
        EXPECT_EQ(page, preview::FitPage(area, 8.5, 11.7).page);
        EXPECT_EQ(page.bottom, area.bottom);
        // Neither check box: after a preview the frame is the whole glass, and the crop values
        // follow it.
        Hwnd crop = getDlgItem(d.panel(0), kPanelCrop);
        if (isDlgButtonChecked(d.panel(0), kPanelCrop) == BST_CHECKED)
            uit::click(crop);
        ASSERT_EQ(isDlgButtonChecked(d.panel(0), kPanelCrop), BST_UNCHECKED);
        d.command(kPreviewButton);
        ASSERT_TRUE(PreviewDone(d));
        EXPECT_EQ(PreviewCropFrame(), page) << Show(PreviewCropFrame());
        EXPECT_EQ(CropValues(), CropOf(page));
        EXPECT_EQ(timerPeriod(Preview(), preview::kAntsTimer).value_or(0), 100u);

        const Rect f{60, 80, 260, 380};
        const int m = preview::MinimumFramePixels(preview::Scale());
        const int pr = page.right, pb = page.bottom;
        struct HoverCase {
            Point at;
            Cursor cursor;
        } hovers[] = {
            {{60, 200}, Cursor::SizeWE},    {{263, 200}, Cursor::SizeWE},
            {{150, 77}, Cursor::SizeNS},    {{150, 383}, Cursor::SizeNS},
            {{58, 78}, Cursor::SizeNWSE},   {{262, 382}, Cursor::SizeNWSE},
            {{58, 382}, Cursor::SizeNESW},  {{262, 78}, Cursor::SizeNESW},
            {{150, 200}, Cursor::SizeAll},  {{20, 20}, Cursor::Arrow},
            {{pr + 20, 20}, Cursor::Arrow},
        };
        SetPreviewCropFrame(f);
        for (const HoverCase& h : hovers) {
            Mouse(WM_MOUSEMOVE, h.at);
            EXPECT_EQ(currentCursor(), h.cursor) << h.at.x << "," << h.at.y;
        }

        struct DragCase {
            const char* what;
            Point from, to;
            Rect frame;
        } drags[] = {
            {"left edge", {60, 200}, {30, 210}, {30, 80, 260, 380}},
            {"right edge", {260, 200}, {300, 190}, {60, 80, 300, 380}},
            {"top edge", {150, 80}, {160, 40}, {60, 41, 260, 380}},
            {"bottom edge", {150, 380}, {140, 420}, {60, 80, 260, 421}},
            {"top-left corner", {62, 82}, {32, 52}, {32, 53, 260, 380}},
            {"bottom-right corner", {258, 378}, {300, 420}, {60, 80, 300, 421}},
            {"bottom-left corner", {62, 378}, {30, 400}, {30, 80, 260, 401}},
            {"top-right corner", {258, 82}, {280, 50}, {60, 51, 280, 380}},
            {"move", {160, 230}, {185, 245}, {85, 95, 285, 395}},
            {"move stops at the page's edge",
             {160, 230},
             {160 + 1000, 230 + 1000},
             {60 + pr - 260, 80 + pb - 380, pr, pb}},
            {"new frame", {300, 420}, {350, 500}, {300, 420, 350, 500}},
            {"right edge past the left is reordered", {260, 200}, {20, 200}, {20, 80, 60, 380}},
            {"bottom edge past the top is reordered", {150, 380}, {150, 30}, {60, 31, 260, 80}},
            {"too narrow grows to half an inch", {260, 200}, {70, 200}, {60, 80, 60 + m, 380}},
            {"too small at the page's right edge grows left",
             {pr - 3, 100},
             {pr + 30, 108},
             {pr - m, 100, pr, 100 + m}},
            {"a press beside the page changes nothing", {pr + 20, 100}, {pr + 40, 300}, f},
        };
        for (const DragCase& c : drags) {
            SetPreviewCropFrame(f);
            ASSERT_TRUE(FrameToCrop());
            const Crop before = CropValues();
            Mouse(WM_MOUSEMOVE, c.from);
            Mouse(WM_LBUTTONDOWN, c.from);
            // While the button is down only the rubber band moves; the ants rest.
            Mouse(WM_MOUSEMOVE, c.to);
            EXPECT_EQ(PreviewCropFrame(), f) << c.what;
            EXPECT_FALSE(timerPeriod(Preview(), preview::kAntsTimer)) << c.what;
            Mouse(WM_LBUTTONUP, c.to);
            EXPECT_EQ(PreviewCropFrame(), c.frame) << c.what << ": " << Show(PreviewCropFrame());
            EXPECT_EQ(CropValues(), c.frame == f ? before : CropOf(c.frame)) << c.what;
            EXPECT_FALSE(cursorClip()) << c.what << ": the pointer stays confined";
            EXPECT_EQ(timerPeriod(Preview(), preview::kAntsTimer).value_or(0), 100u) << c.what;
        }

        // The rubber band inverts what lies under it, and the release takes it away.
        SetPreviewCropFrame(f);
        ASSERT_TRUE(FrameToCrop());
        RepaintPreview();
        Mouse(WM_MOUSEMOVE, Point{260, 200});
        Mouse(WM_LBUTTONDOWN, Point{260, 200});
        const PixelBuffer pressed = uit::surfacePixels(Preview());
        Mouse(WM_MOUSEMOVE, Point{320, 200});
        const PixelBuffer band = uit::surfacePixels(Preview());
        ASSERT_GT(band.width, 320);
        // The band's right side runs down x = 319; the picture under it is inverted.
        for (int y : {150, 250, 300})
            EXPECT_EQ(SurfaceAt(band, 319, y), ~SurfaceAt(pressed, 319, y) & 0xFFFFFFu) << y;
        Mouse(WM_LBUTTONUP, Point{320, 200});

        // A double click takes the whole page.
        SetPreviewCropFrame(f);
        Mouse(WM_LBUTTONDBLCLK, Point{150, 200});
        EXPECT_EQ(PreviewCropFrame(), page);
        EXPECT_EQ(CropValues(), CropOf(page));

        // No editing while a scan runs.
        SetPreviewCropFrame(f);
        ScanBusy = true;
        Drag(Point{260, 200}, Point{300, 200});
        Mouse(WM_LBUTTONDBLCLK, Point{150, 200});
        ScanBusy = false;
        EXPECT_EQ(PreviewCropFrame(), f);
        EXPECT_FALSE(cursorClip());
    });
    EXPECT_TRUE(ran);
}

TEST(PreviewWindow, TheFrameShowsTheColourModesProcessingAndTheDetectedPage) {
    WindowRun run("look");
    const bool ran = run.run([&](WindowDriver& d) {
        ASSERT_TRUE(d.waitFirstPreview());
        const Rect page = preview::PageRect();
        const Rect f{100, 120, 300, 420};
        SetPreviewCropFrame(f);
        ASSERT_TRUE(FrameToCrop());

        // Black and white: inside the frame only black and white; outside it the plain,
        // coloured preview.
        d.command(kPreviewBw);
        EXPECT_EQ(isDlgButtonChecked(d.main(), kPreviewBw), BST_CHECKED);
        PixelBuffer shot = uit::surfacePixels(Preview());
        ASSERT_GE(shot.width, page.right);
        int blackWhite = 0, other = 0, coloured = 0;
        for (int y = f.top + 2; y < f.bottom - 2; y += 3)
            for (int x = f.left + 2; x < f.right - 2; x += 3) {
                const uint32_t p = SurfaceAt(shot, x, y);
                (p == 0 || p == 0xFFFFFF ? blackWhite : other)++;
            }
        for (int y = 2; y < page.bottom - 2; y += 5)
            for (int x = f.right + 4; x < page.right - 2; x += 5) {
                const uint32_t p = SurfaceAt(shot, x, y);
                coloured += ((p >> 16) & 0xFF) != (p & 0xFF);
            }
        EXPECT_GT(blackWhite, 1000);
        EXPECT_EQ(other, 0);
        EXPECT_GT(coloured, 100);
        // The area beside the page shows the pattern, not the picture.
        if (page.right + 4 < shot.width) {
            EXPECT_NE(SurfaceAt(shot, page.right + 4, 10), SurfaceAt(shot, page.right - 4, 10));
        }
        d.command(kPreviewColor);
        EXPECT_EQ(TheJobInfo().currentJob.mode, 2);

        // "Find and crop the page": after the next preview the frame is the page on the glass,
        // which lies 0.58 to 7.41 inches across and 0.79 to 10.67 inches down.
        if (isDlgButtonChecked(d.panel(0), kPanelCrop) != BST_CHECKED)
            uit::click(getDlgItem(d.panel(0), kPanelCrop));
        ASSERT_EQ(isDlgButtonChecked(d.panel(0), kPanelCrop), BST_CHECKED);
        d.command(kPreviewButton);
        ASSERT_TRUE(PreviewDone(d));
        const double perInch = page.bottom / 11.7;
        const Rect found = PreviewCropFrame();
        EXPECT_NEAR(found.left, 0.58 * perInch, 6) << Show(found);
        EXPECT_NEAR(found.top, 0.79 * perInch, 6) << Show(found);
        EXPECT_NEAR(found.right, 7.41 * perInch, 6) << Show(found);
        EXPECT_NEAR(found.bottom, 10.67 * perInch, 6) << Show(found);
        const Crop crop = CropValues();
        EXPECT_NEAR(crop.left, 580, 150);
        EXPECT_NEAR(crop.bottom, 10670, 150);

        // The main window with the found frame, for a person to look at.
        d.waitFor([] { return false; }, 300); // a few ticks of the ants
        EXPECT_TRUE(uit::saveScreenshot(d.main(), PM_BINARY_DIR "/preview-window.png"));
        const PixelBuffer ants = uit::surfacePixels(Preview());
        int outline = 0;
        for (int x = found.left; x < found.right; ++x) {
            const uint32_t p = SurfaceAt(ants, x, found.top);
            outline += p == 0 || p == 0xFFFFFF;
        }
        EXPECT_GT(outline, (found.right - found.left) * 9 / 10) << "the ants are drawn";
    });
    EXPECT_TRUE(ran);
}

TEST(PreviewWindow, EveryOpeningOfTheWindowShowsThePreviewAndItsFrame) {
    // The tray window opens the window again after it was closed (a double click, a second
    // start, the scanner back on line): the preview must not stay blind.
    WindowRun run("reopen");
    run.openings = 3;
    const bool ran = run.run([&](WindowDriver& d) {
        ASSERT_TRUE(d.waitFirstPreview()) << "opening " << d.opening;
        ASSERT_TRUE(Preview()) << "opening " << d.opening << " has a preview window";
        EXPECT_FALSE(preview::PageRect().empty()) << "opening " << d.opening;
        const PixelBuffer shot = uit::surfacePixels(Preview());
        ASSERT_GT(shot.width, 100) << "opening " << d.opening;
        EXPECT_FALSE(PreviewCropFrame().empty()) << "opening " << d.opening;
    });
    EXPECT_TRUE(ran);
}
