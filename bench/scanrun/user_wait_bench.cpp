// The user's wait for a page: from the scan command of the program's own main window to the
// page drawn in its preview, through the real start-up, window and scan thread (offscreen, in
// the window tests' harness), beside `ScanPage`'s own time for the same pages in the same run.
//
// Usage: QT_QPA_PLATFORM=offscreen user_wait_bench (PM_BENCH_PAGES=n, default 20). Prints one
// line of key=value figures: the median and mean wait, the median time `ScanPage` took for the
// same pages (from its first word to the status area until it has handed the page to the
// preview; the scanner's set-up before that is not in it), and the wait over `ScanPage`.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "imaging/pipeline/pipeline_view.h"
#include "platform/ui/testing.h"
#include "scanrun/state/run_state.h"
#include "scanrun/window/main_window_state.h"
#include "scanrun/window/scan_thread_internal.h"
#include "scanrun/window/window_pipeline_view.h"
#include "window_harness.h"

using namespace pm;
using namespace pm::scanrun;
using namespace pm::windowtest;
namespace uit = pm::ui::testing;
using Clock = std::chrono::steady_clock;

namespace {

int Pages() {
    const char* n = std::getenv("PM_BENCH_PAGES");
    return n ? std::max(1, std::atoi(n)) : 20;
}

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

double Median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The window's own view, noting when the pipeline first speaks for a page and when it has
// handed the page to the preview.
class TimedView : public WindowPipelineView {
  public:
    void status(int stringId) override {
        if (!started.exchange(true))
            start = Clock::now();
        WindowPipelineView::status(stringId);
    }
    void pageSaved(ImageHandle shown, double w, double h) override {
        WindowPipelineView::pageSaved(std::move(shown), w, h);
        saved = Clock::now();
        ++pages;
    }
    std::atomic<bool> started{false};
    Clock::time_point start, saved;
    std::atomic<int> pages{0};
};

} // namespace

TEST(UserWait, FromTheScanCommandToThePageInThePreview) {
    const int pages = Pages();
    WindowRun run("user-wait");
    const bool ran = run.run([&](WindowDriver& d) {
        ASSERT_TRUE(d.waitFirstPreview());
        ASSERT_TRUE(d.waitIdle());
        TimedView view;
        const ui::Hwnd preview{TheMainWindow().previewWindow.load()};
        std::vector<double> waits, inWindow;
        // The first page warms up and is not counted.
        for (int i = 0; i <= pages; ++i) {
            ASSERT_TRUE(d.waitIdle());
            SetPipelineView(&view);
            view.started = false;
            const int before = view.pages;
            const auto start = Clock::now();
            d.command(kScanColor);
            while (view.pages == before) {
                ASSERT_LT(Seconds(start, Clock::now()), 90.0);
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
            // The loop paints what the view asked for; the grab returns once it is painted.
            uit::surfacePixels(preview);
            const auto drawn = Clock::now();
            ASSERT_TRUE(d.waitIdle());
            if (i > 0) {
                waits.push_back(Seconds(start, drawn));
                inWindow.push_back(Seconds(view.start, view.saved));
            }
        }

        double mean = 0;
        for (double w : waits)
            mean += w / waits.size();
        const double scanPage = Median(inWindow);
        std::printf("pages=%d wait_median_s=%.4f wait_mean_s=%.4f scanpage_median_s=%.4f "
                    "wait_over_scanpage=%.2f\n",
                    pages, Median(waits), mean, scanPage,
                    scanPage > 0 ? Median(waits) / scanPage : 0.0);
        std::fflush(stdout);
    });
    EXPECT_TRUE(ran);
}
