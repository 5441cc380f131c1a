// The scan settings dialog inside the real main window: its pages, ranges and texts, the
// resolution list, the defaults, OK and Cancel, the mode that follows the tab, the two
// previews, and the settings reaching the next scanned page.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "pagemint/abi/image.h"
#include "panels/panel_rules.h"
#include "panels/scan_settings.h"
#include "panels/settings_preview.h"
#include "platform/ui/controls.h"
#include "platform/ui/resources.h"
#include "platform/ui/testing.h"
#include "platform/ui/window.h"
#include "scanrun/state/page_list.h"
#include "scanrun/window/main_window_state.h"
#include "settings/program_settings.h"
#include "shell/libraries.h"
#include "window_harness.h"

using namespace pm;
using namespace pm::panels;
using namespace pm::scanrun;
using namespace pm::ui;
using namespace pm::windowtest;
namespace uit = pm::ui::testing;

namespace {

constexpr int kFileJob = 2;

// Opens the dialog from the panel's button as the user does; the dialog runs modally on the
// user-interface thread while the script goes on.
Hwnd OpenScanSettings(const WindowDriver& d, int job) {
    Hwnd panel = d.panel(job);
    EXPECT_TRUE(panel);
    postMessage(panel, WM_COMMAND, makeWParam(kPanelScanSettings, BN_CLICKED),
                toLParam(getDlgItem(panel, kPanelScanSettings)));
    EXPECT_TRUE(d.waitFor([] { return static_cast<bool>(ScanSettingsDialog()); }));
    return ScanSettingsDialog();
}

// Closes the dialog with `id` and returns once the panel has done what follows (the copy
// back on OK): a message sent to the main window is handled only after that.
void CloseScanSettings(const WindowDriver& d, int id) {
    Hwnd dialog = ScanSettingsDialog();
    postMessage(dialog, WM_COMMAND, makeWParam(static_cast<uint32_t>(id), BN_CLICKED));
    EXPECT_TRUE(d.waitFor([&] { return !isWindow(dialog); }));
    sendMessage(d.main(), WM_NULL);
}

// Closes a dialog that a failed expectation left open, so the window can close.
struct CancelLeftOpen {
    const WindowDriver& d;
    ~CancelLeftOpen() {
        if (Hwnd dialog = ScanSettingsDialog()) {
            postMessage(dialog, WM_COMMAND, IDCANCEL);
            d.waitFor([] { return !ScanSettingsDialog(); });
        }
    }
};

Hwnd PageItem(int tab, int id) {
    return getDlgItem(ScanSettingsPage(tab), id);
}

// Scrolls a bar as the user does and returns what the page shows beside it.
std::string ScrollTo(int tab, int bar, int text, uint32_t code, int thumb = 0) {
    uit::scroll(PageItem(tab, bar), code, thumb);
    return itemText(ScanSettingsPage(tab), text);
}

double MeanLevel(const PmImage* image) {
    double sum = 0;
    const int h = image->header->height;
    const int rowBytes = image->header->width * (image->header->type == PM_IMAGE_COLOUR ? 3 : 1);
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = pm_image_row(image, y);
        for (int x = 0; x < rowBytes; ++x)
            sum += row[x];
    }
    return sum / (double(h) * rowBytes);
}

double MeanOfPixels(const PixelBuffer& pixels) {
    double sum = 0;
    for (uint32_t p : pixels.pixels)
        sum += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
    return pixels.pixels.empty() ? 0 : sum / (3.0 * pixels.pixels.size());
}

} // namespace

TEST(ScanSettings, PagesKeepTheirRangesTextsAndModes) {
    WindowRun run("settings-pages");
    const bool ran = run.run([&](WindowDriver& d) {
        CancelLeftOpen closer{d};
        ASSERT_TRUE(d.waitFirstPreview());
        const int modeBefore = TheJobInfo().currentJob.mode;
        Hwnd dialog = OpenScanSettings(d, TheJobInfo().purpose);
        ASSERT_TRUE(dialog);
        EXPECT_EQ(TheMainWindow().scanSettingsDialog.load(), dialog.value);
        Hwnd tab = getDlgItem(dialog, kSettingsTab);
        ASSERT_EQ(tabCount(tab), 4);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(tabToolTip(tab, i), loadString(i < 3 ? 1 + i : 181)) << i;
        EXPECT_EQ(TheJobInfo().currentJob.mode, 2);
        EXPECT_TRUE(isWindowShown(ScanSettingsPage(0)));
        for (int i = 1; i < 4; ++i)
            EXPECT_FALSE(isWindowShown(ScanSettingsPage(i))) << i;

        // Each bar: its range, its ends, a step at an end, a page step, a drag.
        struct BarCase {
            int tab, bar, text, low, high;
            const char *lowText, *highText;
            int32_t* field;
        };
        JobSettings& job = TheJobInfo().currentJob;
        const BarCase bars[] = {
            {0, kPageBrightness, kPageBrightnessText, -100, 100, "-100", "100",
             &job.color.brightness},
            {0, kPageContrast, kPageContrastText, -100, 100, "-100", "100", &job.color.contrast},
            {0, kPageGamma, kPageGammaText, 1, 400, "0.01", "4.00", &job.color.gamma},
            {0, kPageSaturation, kPageSaturationText, -100, 100, "-100", "100", &job.color.baohe},
            {1, kPageBrightness, kPageBrightnessText, -100, 100, "-100", "100",
             &job.gray.brightness},
            {1, kPageGamma, kPageGammaText, 1, 400, "0.01", "4.00", &job.gray.gamma},
            {2, kPageBrightness, kPageBrightnessText, -100, 100, "-100", "100", &job.bw.brightness},
        };
        for (const BarCase& c : bars) {
            SCOPED_TRACE(::testing::Message() << "tab " << c.tab << " bar " << c.bar);
            uit::selectTab(tab, c.tab);
            EXPECT_EQ(range(PageItem(c.tab, c.bar)), (Range{c.low, c.high}));
            EXPECT_EQ(ScrollTo(c.tab, c.bar, c.text, SB_BOTTOM), c.highText);
            EXPECT_EQ(*c.field, c.high);
            EXPECT_EQ(ScrollTo(c.tab, c.bar, c.text, SB_LINEDOWN), c.highText);
            EXPECT_EQ(ScrollTo(c.tab, c.bar, c.text, SB_TOP), c.lowText);
            EXPECT_EQ(ScrollTo(c.tab, c.bar, c.text, SB_LINEUP), c.lowText);
            EXPECT_EQ(*c.field, c.low);
            ScrollTo(c.tab, c.bar, c.text, SB_PAGEDOWN);
            EXPECT_EQ(*c.field, c.low + 10);
            ScrollTo(c.tab, c.bar, c.text, SB_LINEDOWN);
            EXPECT_EQ(*c.field, c.low + 11);
            ScrollTo(c.tab, c.bar, c.text, SB_THUMBTRACK, 25);
            EXPECT_EQ(*c.field, 25);
        }
        uit::selectTab(tab, 0); // only the shown page's bars can be moved
        EXPECT_EQ(ScrollTo(0, kPageGamma, kPageGammaText, SB_THUMBTRACK, 125), "1.25");
        EXPECT_FALSE(PageItem(2, kPageContrast)); // black and white has brightness only
        EXPECT_FALSE(PageItem(2, kPageDescreen));

        // The tab decides the mode; the continuous-scanning tab leaves it.
        const int modes[] = {2, 1, 0, 0};
        for (int i : {0, 1, 2, 3}) {
            uit::selectTab(tab, i);
            EXPECT_EQ(TheJobInfo().currentJob.mode, modes[i]) << i;
            for (int j = 0; j < 4; ++j)
                EXPECT_EQ(isWindowShown(ScanSettingsPage(j)), i == j) << i << " " << j;
        }

        // Descreening and automatic density.
        Hwnd descreen = PageItem(1, kPageDescreen);
        ASSERT_EQ(listCount(descreen), 4);
        EXPECT_EQ(listText(descreen, 2), loadString(39));
        uit::selectTab(tab, 1);
        uit::selectItem(descreen, 3);
        EXPECT_EQ(job.gray.descreen, 3);
        const uint32_t density = job.gray.autoDensity;
        uit::click(PageItem(1, kPageSaturation));
        EXPECT_NE(job.gray.autoDensity, density);

        // Defaults of a colour page: the job's key exists in the installation.
        uit::selectTab(tab, 0);
        uit::click(PageItem(0, kPageDefaults));
        EXPECT_EQ(job.color.resolution, 300u);
        EXPECT_EQ(job.color.brightness, 0);
        EXPECT_EQ(job.color.contrast, 0);
        EXPECT_EQ(job.color.gamma, 100);
        EXPECT_EQ(job.color.baohe, 0);
        EXPECT_EQ(job.color.autoDensity, 1u);
        EXPECT_EQ(itemText(ScanSettingsPage(0), kPageGammaText), "1.00");
        EXPECT_EQ(pos(PageItem(0, kPageBrightness)), 0);

        // Continuous scanning: the box, the spin within the installation's bounds, defaults.
        uit::selectTab(tab, 3);
        ProgramSettings& program = TheProgramSettings();
        const bool wasOn = program.continueScan;
        uit::click(PageItem(3, kPageContinue));
        EXPECT_NE(program.continueScan, wasOn);
        Hwnd spin = PageItem(3, kPageIntervalSpin);
        EXPECT_EQ(range(spin), (Range{static_cast<int>(program.continueScanMin),
                                      static_cast<int>(program.continueScanMax)}));
        const uint32_t interval = program.continueScanInterval;
        uit::clickUpDown(spin, true);
        EXPECT_EQ(program.continueScanInterval, interval + 1);
        EXPECT_EQ(itemText(ScanSettingsPage(3), kPageInterval), std::to_string(interval + 1));
        uit::click(PageItem(3, kPageDefaults));
        EXPECT_EQ(program.continueScanInterval, 5u); // the installation's "continue scan Current"
        EXPECT_FALSE(program.continueScan);
        uit::clickUpDown(spin, true);
        uit::click(PageItem(3, kPageContinue));

        CloseScanSettings(d, IDCANCEL);
        EXPECT_EQ(TheJobInfo().currentJob.mode, modeBefore);
    });
    EXPECT_TRUE(ran);
}

TEST(ScanSettings, ResolutionListTakesTheUsersOwnValueWithinTheScannersRange) {
    WindowRun run("settings-resolution");
    const bool ran = run.run([&](WindowDriver& d) {
        CancelLeftOpen closer{d};
        ASSERT_TRUE(d.waitFirstPreview());
        ASSERT_TRUE(OpenScanSettings(d, TheJobInfo().purpose));
        Hwnd page = ScanSettingsPage(0);
        Hwnd list = getDlgItem(page, kPageResolutionList);
        Hwnd text = getDlgItem(page, kPageResolutionText);
        JobSettings& job = TheJobInfo().currentJob;

        // "Reflection DPI" of the installation, and the item for a resolution of one's own.
        ASSERT_EQ(listCount(list), 8);
        EXPECT_EQ(listText(list, 0), "75");
        EXPECT_EQ(listData(list, 4), 300u);
        EXPECT_EQ(listText(list, 7), loadString(43));
        EXPECT_EQ(listData(list, 7), kOwnResolution);
        EXPECT_EQ(listSelection(list), 4); // the job's 300 dpi
        EXPECT_TRUE(windowStyle(text) & ES_READONLY);

        uit::selectItem(list, 2);
        EXPECT_EQ(job.color.resolution, 150u);
        EXPECT_EQ(itemText(page, kPageResolutionText), "150");
        EXPECT_TRUE(windowStyle(text) & ES_READONLY);

        uit::selectItem(list, 7);
        EXPECT_FALSE(windowStyle(text) & ES_READONLY);
        auto leave = [&](const char* typed) {
            setItemText(page, kPageResolutionText, typed);
            sendMessage(page, WM_COMMAND, makeWParam(kPageResolutionText, EN_KILLFOCUS),
                        toLParam(text));
        };
        // Outside what the virtual scanner scans (50 to 1200 dpi): a beep, the value before.
        for (const char* bad : {"20", "5000", ""}) {
            const int beeps = uit::beepCount();
            leave(bad);
            EXPECT_EQ(uit::beepCount(), beeps + 1) << bad;
            EXPECT_EQ(itemText(page, kPageResolutionText), "150") << bad;
            EXPECT_EQ(job.color.resolution, 150u) << bad;
        }
        leave("250");
        EXPECT_EQ(job.color.resolution, 250u);
        CloseScanSettings(d, kSettingsOk);
        EXPECT_EQ(TheJobInfo().job(TheJobInfo().purpose)->color.resolution, 250u);

        // Opened again, the own value selects the last item and shows in the text.
        ASSERT_TRUE(OpenScanSettings(d, TheJobInfo().purpose));
        page = ScanSettingsPage(0);
        list = getDlgItem(page, kPageResolutionList);
        EXPECT_EQ(listSelection(list), 7);
        EXPECT_EQ(itemText(page, kPageResolutionText), "250");
        EXPECT_FALSE(windowStyle(getDlgItem(page, kPageResolutionText)) & ES_READONLY);
        CloseScanSettings(d, IDCANCEL);
    });
    EXPECT_TRUE(ran);
}

TEST(ScanSettings, OkKeepsTheEditsAndCancelPutsBackWhatWasThere) {
    WindowRun run("settings-okcancel");
    const bool ran = run.run([&](WindowDriver& d) {
        CancelLeftOpen closer{d};
        ASSERT_TRUE(d.waitFirstPreview());
        const int job = TheJobInfo().purpose;
        const JobSettings before = *TheJobInfo().job(job);
        const bool continueBefore = TheProgramSettings().continueScan;

        ASSERT_TRUE(OpenScanSettings(d, job));
        uit::scroll(PageItem(0, kPageBrightness), SB_THUMBTRACK, 40);
        uit::selectTab(getDlgItem(ScanSettingsDialog(), kSettingsTab), 3);
        uit::click(PageItem(3, kPageContinue));
        CloseScanSettings(d, IDCANCEL);
        EXPECT_EQ(TheJobInfo().job(job)->color.brightness, before.color.brightness);
        EXPECT_EQ(TheJobInfo().currentJob.color.brightness, before.color.brightness);
        EXPECT_EQ(TheJobInfo().currentJob.mode, before.mode);
        EXPECT_EQ(TheProgramSettings().continueScan, continueBefore);

        ASSERT_TRUE(OpenScanSettings(d, job));
        uit::scroll(PageItem(0, kPageBrightness), SB_THUMBTRACK, 40);
        uit::selectTab(getDlgItem(ScanSettingsDialog(), kSettingsTab), 1);
        uit::scroll(PageItem(1, kPageContrast), SB_THUMBTRACK, -30);
        CloseScanSettings(d, kSettingsOk);
        const JobSettings& after = *TheJobInfo().job(job);
        EXPECT_EQ(after.color.brightness, 40);
        EXPECT_EQ(after.gray.contrast, -30);
        EXPECT_EQ(after.mode, before.mode); // the grey tab shown last does not switch the job
        EXPECT_NE(itemText(d.main(), kSummaryColor).find("brightness 40"), std::string::npos)
            << itemText(d.main(), kSummaryColor);
        EXPECT_NE(itemText(d.main(), kSummaryGray).find("contrast -30"), std::string::npos);
    });
    EXPECT_TRUE(ran);
}

TEST(ScanSettings, PreviewsShowTheSameSpotAndFollowTheSettings) {
    WindowRun run("settings-previews");
    const bool ran = run.run([&](WindowDriver& d) {
        CancelLeftOpen closer{d};
        ASSERT_TRUE(d.waitFirstPreview());
        ASSERT_TRUE(OpenScanSettings(d, TheJobInfo().purpose));
        Hwnd plain = PlainView();
        Hwnd modified = ModifiedView();
        ASSERT_TRUE(plain && modified);
        EXPECT_EQ(classNameOf(plain), kPlainViewClass);
        EXPECT_EQ(controlId(modified), kModifiedViewId);
        ASSERT_TRUE(d.waitFor([&] { return ViewHasImage(plain) && ViewHasImage(modified); }));
        // One image pixel per screen pixel: the frame is taller than the view.
        const PmImageHeader* frame = ThePreviewImages().frameB->header;
        const Rect client = clientRect(plain);
        ASSERT_GT(frame->height, client.height() + 30);

        // Dragging the plain view 30 pixels up moves both pictures by 30.
        uit::mouse(plain, WM_LBUTTONDOWN, Point{100, 200});
        uit::mouse(plain, WM_MOUSEMOVE, Point{100, 185});
        uit::mouse(plain, WM_MOUSEMOVE, Point{100, 170});
        uit::mouse(plain, WM_LBUTTONUP, Point{100, 170});
        EXPECT_EQ(ViewOffset(plain), (Point{0, 30}));
        EXPECT_EQ(ViewOffset(modified), (Point{0, 30}));
        // Dragged far down, the picture's top edge stops at the view's.
        uit::mouse(modified, WM_LBUTTONDOWN, Point{10, 10});
        uit::mouse(modified, WM_MOUSEMOVE, Point{300, 250});
        uit::mouse(modified, WM_LBUTTONUP, Point{300, 250});
        EXPECT_EQ(ViewOffset(plain), (Point{0, 0}));
        EXPECT_EQ(ViewOffset(modified), (Point{0, 0}));

        // Brightness and contrast change the modified view only.
        const double plainBefore = MeanOfPixels(uit::surfacePixels(plain));
        const double modifiedBefore = MeanOfPixels(uit::surfacePixels(modified));
        uit::scroll(PageItem(0, kPageBrightness), SB_THUMBTRACK, 60);
        ASSERT_TRUE(d.waitFor([&] {
            return MeanOfPixels(uit::surfacePixels(modified)) > modifiedBefore + 10;
        })) << modifiedBefore
            << " " << MeanOfPixels(uit::surfacePixels(modified));
        EXPECT_NEAR(MeanOfPixels(uit::surfacePixels(plain)), plainBefore, 0.5);
        CloseScanSettings(d, IDCANCEL);
    });
    EXPECT_TRUE(ran);
}

TEST(ScanSettings, BrightnessReachesTheNextScannedPage) {
    WindowRun run("settings-page");
    const bool ran = run.run([&](WindowDriver& d) {
        CancelLeftOpen closer{d};
        ASSERT_TRUE(d.waitFirstPreview());
        const ImageLibApi* api = shell::TheLibraries().imageApi;
        auto pageMean = [&] {
            PmImage* image = nullptr;
            int32_t format = PM_FORMAT_DETECT;
            const std::string path = LastPageFile(TheJobInfo());
            EXPECT_EQ(api->loadImage(&image, path.c_str(), &format, 1, 0, 0, nullptr, nullptr), 0);
            const double mean = image ? MeanLevel(image) : 0;
            if (image)
                api->releaseImage(image);
            return mean;
        };
        // The whole frame both times: a page found anew on each scan could differ in its margins.
        Hwnd panel = d.panel(TheJobInfo().purpose);
        if (isDlgButtonChecked(panel, kPanelCrop) == BST_CHECKED)
            uit::click(getDlgItem(panel, kPanelCrop));
        ASSERT_EQ(TheJobInfo().job(TheJobInfo().purpose)->autoCrop, 0u);
        ASSERT_TRUE(d.scanPage(kScanColor));
        const double plain = pageMean();

        ASSERT_TRUE(OpenScanSettings(d, TheJobInfo().purpose));
        uit::scroll(PageItem(0, kPageBrightness), SB_THUMBTRACK, 50);
        CloseScanSettings(d, kSettingsOk);
        ASSERT_TRUE(d.scanPage(kScanColor));
        const double brighter = pageMean();
        EXPECT_GT(brighter, plain + 15) << plain << " -> " << brighter;
    });
    EXPECT_TRUE(ran);
}

// Pictures of the dialog on each tab, with a changed brightness and contrast in both
// previews' comparison, kept in the build folder ("screenshots/") for a person to look at.
TEST(ScanSettings, ScreenshotsOfEveryTab) {
    const std::filesystem::path folder = std::filesystem::path(PM_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(folder);
    WindowRun run("settings-shots");
    const bool ran = run.run([&](WindowDriver& d) {
        CancelLeftOpen closer{d};
        ASSERT_TRUE(d.waitFirstPreview());
        Hwnd dialog = OpenScanSettings(d, TheJobInfo().purpose);
        ASSERT_TRUE(dialog);
        Hwnd tab = getDlgItem(dialog, kSettingsTab);
        const char* names[] = {"color", "gray", "bw", "continuous"};
        for (int i = 0; i < 4; ++i) {
            uit::selectTab(tab, i);
            if (i < 3)
                uit::scroll(PageItem(i, kPageBrightness), SB_THUMBTRACK, 40);
            if (i < 2)
                uit::scroll(PageItem(i, kPageContrast), SB_THUMBTRACK, 30);
            sendMessage(ModifiedView(), kRebuildView); // drawn before the picture is taken
            const std::filesystem::path shot =
                folder / (std::string("scan-settings-") + names[i] + ".png");
            EXPECT_TRUE(uit::saveScreenshot(dialog, shot.string()));
            for (const auto& problem : uit::layoutProblems(dialog))
                ADD_FAILURE() << names[i] << ": " << problem;
            for (const auto& problem : uit::layoutProblems(ScanSettingsPage(i)))
                ADD_FAILURE() << names[i] << " page: " << problem;
        }
        CloseScanSettings(d, IDCANCEL);
    });
    EXPECT_TRUE(ran);
}
