// The preview scan in the running program, through the real virtual scanner: what it asks of
// the scanner, how often the picture is refreshed, the frame it leaves and the colour mode.
// A recorder sits in front of the driver's table and of the window's pipeline view; both
// pass every call on unchanged.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "components/scanner/common/control_folder.h"
#include "platform/core/registry.h"
#include "platform/ui/controls.h"
#include "platform/ui/resources.h"
#include "platform/ui/testing.h"
#include "platform/ui/window.h"
#include "scanrun/state/run_state.h"
#include "scanrun/window/main_window_state.h"
#include "scanrun/window/preview_window_internal.h"
#include "scanrun/window/scan_thread_internal.h"
#include "settings/settings_root.h"
#include "shell/libraries.h"
#include "window_harness.h"

using namespace pm;
using namespace pm::scanrun;
using namespace pm::ui;
using namespace pm::windowtest;
namespace uit = pm::ui::testing;

namespace {

// The scan parameter record's fields, out of the packed record.
struct Params {
    // These are plain copies because the test macros bind their arguments to references, which do
    // not go with the possibly misaligned members of a packed record. They also stay valid after
    // the caller's record is gone.
    uint32_t colourMode, xdpi, ydpi;
    uint16_t bitsPerPixel;
    double left, top, width, height;
    explicit Params(const PmScanParams& p)
        : colourMode(p.colourMode), xdpi(p.xdpi), ydpi(p.ydpi), bitsPerPixel(p.bitsPerPixel),
          left(p.left), top(p.top), width(p.width), height(p.height) {}
};

// What the program asked of the scanner.
struct ScannerRecord {
    // Guards the four vectors below: the scanner may be called from the scan worker while the test
    // body reads them.
    std::mutex mutex;
    std::vector<Params> frames;
    // A copied control record still holds the caller's pointers, which may be stale once the call
    // is over. Its parameters are therefore copied into startParams at the same index.
    std::vector<PmScanControl> starts;
    std::vector<Params> startParams;
    std::vector<uint32_t> linesRead;
};
ScannerRecord& Record() {
    // The driver's table holds plain function pointers with no room for a context, so the
    // recording functions reach their record through this static. It keeps growing until
    // ForgetScans empties it.
    static ScannerRecord record;
    return record;
}
const ScannerApi* realScanner = nullptr;
// The program keeps a pointer to this table, so it must live as long as the scanner may be called.
ScannerApi recordingScanner;

int32_t RecordFrame(const PmScanParams* params, PmImageSize* size) {
    {
        // The inner block releases the lock before the call goes on, so the driver never runs with
        // the record's mutex held by this function.
        std::lock_guard lock(Record().mutex);
        Record().frames.emplace_back(*params);
    }
    return realScanner->frameSize(params, size);
}
int32_t RecordStart(const PmScanControl* control) {
    {
        std::lock_guard lock(Record().mutex);
        Record().starts.push_back(*control);
        // The parameters are read before the call is forwarded, while the caller's pointer is
        // certainly valid.
        Record().startParams.emplace_back(*control->params);
    }
    return realScanner->start(control);
}
int32_t RecordRead(uint8_t* destination, uint32_t bytes, uint32_t* lines) {
    // The driver goes first here because the line count is its output. The count is noted whatever
    // the result is.
    const int32_t result = realScanner->read(destination, bytes, lines);
    std::lock_guard lock(Record().mutex);
    Record().linesRead.push_back(*lines);
    return result;
}

void RecordScanner() {
    auto& libs = shell::TheLibraries();
    // This must be the driver's own table: had the recorder been installed already, its functions
    // would forward to themselves without end.
    realScanner = libs.scannerApi;
    ASSERT_TRUE(realScanner);
    // Copying the whole table first leaves the other entries pointing straight at the driver; only
    // the three replaced below make the detour.
    recordingScanner = *realScanner;
    recordingScanner.frameSize = RecordFrame;
    recordingScanner.start = RecordStart;
    recordingScanner.read = RecordRead;
    libs.scannerApi = &recordingScanner;
}

void ForgetScans() {
    // After this call index 0 belongs to the next scan, which lets a test count one scan apart
    // from the preview made when the window opened.
    std::lock_guard lock(Record().mutex);
    Record().frames.clear();
    Record().starts.clear();
    Record().startParams.clear();
    Record().linesRead.clear();
}

// The window's view with the percentages of the preview noted on the way.
class PercentRecorder : public PipelineView {
  public:
    // Only a reference is kept, so the window's own view must outlive the recorder.
    explicit PercentRecorder(PipelineView& window) : window_(window) {}
    void status(int id) override {
        // The window is served before the lock is taken, so a slow or re-entrant window call
        // cannot block on this mutex.
        window_.status(id);
        std::lock_guard lock(mutex_);
        current_ = id;
    }
    void progress(int percent) override {
        window_.progress(percent);
        std::lock_guard lock(mutex_);
        // Percentages count only while 54 is the latest status, and a repeated value is dropped:
        // 0, 0, 10, 10 is kept as 0, 10.
        if (current_ == 54 && (percents_.empty() || percents_.back() != percent))
            percents_.push_back(percent);
    }
    void showProgress(bool shown) override { window_.showProgress(shown); }
    void showError(int id) override { window_.showError(id); }
    void stopStatusTimer() override { window_.stopStatusTimer(); }
    void startStatusTimer() override { window_.startStatusTimer(); }
    PreviewImages* preview() override { return window_.preview(); }
    void pageSaved(ImageHandle shown, double w, double h) override {
        window_.pageSaved(std::move(shown), w, h);
    }
    std::vector<int> percents() {
        // The list is copied under the lock, so the caller can compare it while further progress
        // arrives.
        std::lock_guard lock(mutex_);
        return percents_;
    }

  private:
    PipelineView& window_;
    std::mutex mutex_;
    int current_ = 0;
    std::vector<int> percents_;
};

// A glass of 638 x 1000 pixels at 75 dpi: a preview at 75 dpi reads exactly 1000 lines.
void UseTallGlass(const std::string& path) {
    const ImageLibApi* il = shell::TheLibraries().imageApi;
    ASSERT_TRUE(il);
    PmImage* glass = il->createImage(0, PM_IMAGE_COLOUR, 0, 638, 0, 1000, 75, 75, 1, 1, 7, 0);
    ASSERT_TRUE(glass);
    for (int y = 0; y < 1000; ++y) // a light page on a dark lid
        for (int x = 0; x < 638; ++x) {
            const bool paper = x > 100 && x < 540 && y > 120 && y < 880;
            // Three bytes a pixel with the same value make a neutral grey, 230 for the paper and
            // 40 for the lid.
            std::memset(pm_image_row(glass, y) + 3 * x, paper ? 230 : 40, 3);
        }
    const PmSaveOptions options{0, -1};
    ASSERT_EQ(il->saveImage(path.c_str(), PM_FORMAT_PNG, &options, glass, nullptr, nullptr), 0);
    il->releaseImage(glass);
    // The file must be written and the variable set before the scanner is initialised, so that the
    // virtual scanner starts with this picture.
    setenv("PAGEMINT_VSCAN_GLASS", path.c_str(), 1);
    ASSERT_EQ(shell::InitialiseScanner(), 0);
}

// A glass of `width` x `height` pixels at 75 dpi, dark lid, with a light page over `paper`
// (none when it is empty).
void UseGlass(const std::string& path, int width, int height, Rect paper) {
    const ImageLibApi* il = shell::TheLibraries().imageApi;
    ASSERT_TRUE(il);
    PmImage* glass = il->createImage(0, PM_IMAGE_COLOUR, 0, width, 0, height, 75, 75, 1, 1, 7, 0);
    ASSERT_TRUE(glass);
    // An empty rectangle contains no point, so every pixel gets the lid's grey and no page can be
    // found.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            std::memset(pm_image_row(glass, y) + 3 * x, paper.contains(Point{x, y}) ? 230 : 40, 3);
    const PmSaveOptions options{0, -1};
    ASSERT_EQ(il->saveImage(path.c_str(), PM_FORMAT_PNG, &options, glass, nullptr, nullptr), 0);
    il->releaseImage(glass);
    setenv("PAGEMINT_VSCAN_GLASS", path.c_str(), 1);
    ASSERT_EQ(shell::InitialiseScanner(), 0);
}

bool WaitPreviewDone(WindowDriver& d) {
    // Both conditions are needed: the worker must have ended and the busy flag must be down before
    // the window accepts the next command. A false result means that the time ran out.
    return d.waitFor([] { return !ScanWorkerRunning() && !ScanBusy; }, 60000);
}

void Control(const std::string& line) {
    // Without the control folder no failure can be arranged, so the helper fails here before a
    // test waits for an error that cannot come.
    const char* folder = std::getenv("PAGEMINT_VSCAN_CONTROL");
    ASSERT_TRUE(folder);
    ASSERT_TRUE(scanner::appendControlLine(folder, line));
}

} // namespace

TEST(PreviewScan, ReadsTheWholeGlassInColourAtTheStandardResolution) {
    WindowRun run("preview75");
    // The recorder is installed before the window opens, because the preview that opening starts
    // is the very scan examined first.
    run.beforeOpen = [] { RecordScanner(); };
    const bool ran = run.run([&](WindowDriver& d) {
        ASSERT_TRUE(d.waitFirstPreview());
        ASSERT_TRUE(WaitPreviewDone(d));
        const PmScanSourceInfo* glass = shell::TheLibraries().scannerInfo->sources[0];
        const double glassWidth = glass->maxWidthInches, glassHeight = glass->maxHeightInches;
        {
            // The block ends the lock before the second preview below. Held any longer, it would
            // stop RecordStart in the worker, and the wait for the preview could not succeed.
            std::lock_guard lock(Record().mutex);
            ASSERT_EQ(Record().starts.size(), 1u);
            const Params& p = Record().startParams[0];
            EXPECT_EQ(p.xdpi, 75u);
            EXPECT_EQ(p.ydpi, 75u);
            EXPECT_EQ(p.colourMode, 2u);
            EXPECT_EQ(p.bitsPerPixel, 8);
            EXPECT_EQ(p.left, 0.0);
            EXPECT_EQ(p.top, 0.0);
            // Exact equality is intended: the size must be passed on as the scanner reported it,
            // and a detour through whole pixels would change it.
            EXPECT_EQ(p.width, glassWidth);
            EXPECT_EQ(p.height, glassHeight);
            const PmScanControl& c = Record().starts[0];
            EXPECT_EQ(c.flags, 0x44Fu);
            EXPECT_EQ(c.toneTable, nullptr);
            EXPECT_EQ(c.sensorKind, 0u);
            // The glass's lines in blocks of a tenth.
            const uint32_t lines = static_cast<uint32_t>(std::lround(glassHeight * 75));
            uint32_t total = 0;
            for (uint32_t got : Record().linesRead) {
                // The division drops the remainder. With 878 lines a block holds at most 87, ten
                // blocks give 870, and an eleventh read fetches the last 8, so the count below is
                // only a lower bound.
                EXPECT_LE(got, lines / 10);
                total += got;
            }
            EXPECT_EQ(total, lines);
            EXPECT_GE(Record().linesRead.size(), 10u);
        }
        // The picture is the glass at window scale; one window pixel is one image pixel.
        const Rect page = preview::PageRect();
        const PreviewImages& images = ThePreviewImages();
        ASSERT_TRUE(images.shown);
        // The picture must match the page rectangle in both directions, or positions on the frame
        // would no longer agree with positions in the image.
        EXPECT_EQ(images.shown->header->width, page.width());
        EXPECT_EQ(images.shown->header->height, page.height());
        EXPECT_TRUE(images.frameA);
        EXPECT_EQ(ThePreviewState(), PreviewState::Preview);
        EXPECT_FALSE(isWindowShown(d.item(kProgressBar)));
        for (int id : {kPreviewButton, kScanColor, kScanGray, kScanBw, kHelpButton, kJobList,
                       kDefaultsButton, kCloseButton})
            EXPECT_TRUE(isWindowEnabled(d.item(id))) << id;
        EXPECT_FALSE(isWindowEnabled(d.item(kDeliverButton)));

        // A job that scans in black and white previews in colour all the same.
        TheJobInfo().pdf.mode = 0;
        // The opening preview is already on record and would make the count of one start below
        // fail.
        ForgetScans();
        d.command(kPreviewButton);
        ASSERT_TRUE(WaitPreviewDone(d));
        // The job's own mode was just set to 0, so the 2 here must come from the preview.
        EXPECT_EQ(TheJobInfo().currentJob.mode, 2);
        EXPECT_EQ(isDlgButtonChecked(d.main(), kPreviewColor), BST_CHECKED);
        std::lock_guard lock(Record().mutex);
        ASSERT_EQ(Record().startParams.size(), 1u);
        EXPECT_EQ(Record().startParams[0].colourMode, 2u);
    });
    EXPECT_TRUE(ran);
}

TEST(PreviewScan, AThousandLinesRefreshThePictureTenTimesAtThePreviewResolution) {
    WindowRun run("preview1000");
    const std::string glassPath = (run.folder / "tall-glass.png").string();
    run.beforeOpen = [&] {
        // The glass comes first because it initialises the scanner; the recorder then copies the
        // table as it stands after that.
        UseTallGlass(glassPath);
        RecordScanner();
    };
    const bool ran = run.run([&](WindowDriver& d) {
        ASSERT_TRUE(d.waitFirstPreview());
        ASSERT_TRUE(WaitPreviewDone(d));
        // The recorder goes in after the opening preview, so the percentages belong to the second
        // one alone.
        PipelineView& window = ThePipelineView();
        PercentRecorder recorder(window);
        SetPipelineView(&recorder);
        ForgetScans();
        d.command(kPreviewButton);
        ASSERT_TRUE(WaitPreviewDone(d));
        // The recorder is a local object, so the window's view is put back before the pipeline
        // could be left with a pointer to it.
        SetPipelineView(&window);
        EXPECT_EQ(recorder.percents(),
                  (std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
        std::lock_guard lock(Record().mutex);
        // 1000 lines in tenths are ten reads of 100, with no empty read at the end. The
        // parentheses make a vector of ten elements, where braces would list the two numbers.
        EXPECT_EQ(Record().linesRead, std::vector<uint32_t>(10, 100));
        ASSERT_EQ(Record().startParams.size(), 1u);
        EXPECT_EQ(Record().startParams[0].xdpi, 75u);
    });
    EXPECT_TRUE(ran);

    // "Preview DPI" sets the resolution.
    WindowRun fine("preview100");
    fine.beforeOpen = [] {
        RecordScanner();
        reg::Key& key = TheSettingsRoot().productKey();
        ASSERT_TRUE(key);
        // The value is written before the window opens, so the opening preview already has to use
        // it, in both directions.
        key.writeDword("Preview DPI", 100);
    };
    const bool ran_fine = fine.run([&](WindowDriver& d) {
        ASSERT_TRUE(d.waitFirstPreview());
        ASSERT_TRUE(WaitPreviewDone(d));
        std::lock_guard lock(Record().mutex);
        ASSERT_FALSE(Record().startParams.empty());
        EXPECT_EQ(Record().startParams[0].xdpi, 100u);
        EXPECT_EQ(Record().startParams[0].ydpi, 100u);
    });
    EXPECT_TRUE(ran_fine);
}

TEST(PreviewScan, AScannerThatIsNotReadyIsReportedAndChangesNothing) {
    WindowRun run("previewoffline");
    const bool ran = run.run([&](WindowDriver& d) {
        ASSERT_TRUE(d.waitFirstPreview());
        ASSERT_TRUE(WaitPreviewDone(d));
        // The frame is noted before the failure, to show that a refused preview leaves the crop
        // alone.
        const Rect frame = PreviewCropFrame();
        // Boxes shown earlier are dropped, so the one counted below comes from this failure.
        uit::clearRecords();
        Control("fail status -100");
        d.command(kPreviewButton);
        ASSERT_TRUE(WaitPreviewDone(d));
        const auto boxes = uit::messageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, loadString(45));
        EXPECT_EQ(PreviewCropFrame(), frame);
        for (int id : {kPreviewButton, kScanColor, kJobList, kCloseButton})
            EXPECT_TRUE(isWindowEnabled(d.item(id))) << id;
        // The next preview runs.
        d.command(kPreviewButton);
        ASSERT_TRUE(WaitPreviewDone(d));
        // The records are not cleared in between, so still one box means that the second preview
        // reported nothing. The failure line affects a single preview.
        EXPECT_EQ(uit::messageBoxes().size(), 1u);
    });
    EXPECT_TRUE(ran);
}

TEST(PreviewScan, FindAndCropFindsSmallPagesAndFallsBackToTheWholeGlassWhenNoneIsThere) {
    WindowRun run("smallpage");
    const std::string small = (run.folder / "small-glass.png").string();
    const std::string empty = (run.folder / "empty-glass.png").string();
    // A 4 x 5 inch page 1 inch from the left and 1.5 inches from the top of the glass: much
    // smaller than the six and a half inches the smallest page would be at window scale.
    run.beforeOpen = [&] { UseGlass(small, 638, 878, Rect{75, 112, 375, 487}); };
    const bool ran = run.run([&](WindowDriver& d) {
        ASSERT_TRUE(d.waitFirstPreview());
        Hwnd panel = d.panel(TheJobInfo().purpose);
        // A click toggles the box, so it is made only when the box is not yet checked.
        if (isDlgButtonChecked(panel, kPanelCrop) != BST_CHECKED) {
            ASSERT_TRUE(uit::click(getDlgItem(panel, kPanelCrop)));
        }
        d.command(kPreviewButton);
        ASSERT_TRUE(WaitPreviewDone(d));
        // This is a reference to the live settings, so the checks after the second preview read
        // the new crop values through it.
        const JobInfo& info = TheJobInfo();
        // At 75 dpi the page's left edge at pixel 75 is 1000 thousandths and its right edge at 375
        // is 5000. The tolerance of 120 is nine pixels of the glass.
        EXPECT_NEAR(info.cropLeft, 1000, 120);
        EXPECT_NEAR(info.cropTop, 1500, 120);
        EXPECT_NEAR(info.cropRight, 5000, 120);
        EXPECT_NEAR(info.cropBottom, 6500, 120);
        // The status line may be showing some other text; only the message about a missing page
        // would be wrong here.
        EXPECT_FALSE(isWindowShown(d.item(kStatusText)) &&
                     windowText(d.item(kStatusText)) == loadString(908));

        // Nothing on the glass: the frame is the whole glass, and the status line says so.
        UseGlass(empty, 638, 878, Rect{});
        d.command(kPreviewButton);
        ASSERT_TRUE(WaitPreviewDone(d));
        const Rect page = preview::PageRect();
        EXPECT_EQ(PreviewCropFrame(), (Rect{0, 0, page.right, page.bottom}));
        // The glass is 638 / 75 = 8.5 inches wide and 878 / 75 = 11.7 inches high. The small page
        // ended at 5000 and 6500, so these bounds also show that the old crop was replaced.
        EXPECT_GT(info.cropRight, 8000);
        EXPECT_GT(info.cropBottom, 11000);
        EXPECT_TRUE(isWindowShown(d.item(kStatusText)));
        EXPECT_EQ(windowText(d.item(kStatusText)), loadString(908));
        // And a scan still gives a page.
        EXPECT_TRUE(d.scanPage(kScanColor));
    });
    EXPECT_TRUE(ran);
}
