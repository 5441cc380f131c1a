// Pictures of the main window with each job's panel after the first preview and with a
// scanned page, kept in the build folder ("screenshots/") for a person to look at; the
// layout is checked for clipped and overlapping controls on the way.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/ui/controls.h"
#include "platform/ui/testing.h"
#include "platform/ui/window.h"
#include "scanrun/window/main_window_panels.h"
#include "scanrun/window/main_window_state.h"
#include "settings/job_info.h"
#include "window_harness.h"

using namespace pm;
using namespace pm::scanrun;
using namespace pm::ui;
using namespace pm::windowtest;
namespace uit = pm::ui::testing;
namespace fs = std::filesystem;

TEST(Program, ScreenshotsOfTheMainWindowWithEveryPanel) {
    const fs::path folder = fs::path(PM_BINARY_DIR) / "screenshots";
    fs::create_directories(folder);
    WindowRun run("screenshots");
    run.beforeOpen = OfferEveryJob;
    const bool ran = run.run([&](WindowDriver& d) {
        ASSERT_TRUE(d.waitFirstPreview());
        Hwnd list = d.item(kJobList);
        for (int job = kJobTypeCount - 1; job >= 0; --job) {
            uit::selectItem(list, listFindData(list, static_cast<uint32_t>(job)));
            ASSERT_TRUE(d.waitFor([&] { return d.panel(job) && isWindowShown(d.panel(job)); }));
            const std::string word(JobKeyWord(static_cast<JobType>(job)));
            const fs::path shot = folder / ("main-" + word + "-preview.png");
            EXPECT_TRUE(uit::saveScreenshot(d.main(), shot.string()));
            EXPECT_TRUE(fs::exists(shot));
            for (const auto& problem : uit::layoutProblems(d.main()))
                ADD_FAILURE() << word << " main window: " << problem;
            for (const auto& problem : uit::layoutProblems(d.panel(job)))
                ADD_FAILURE() << word << " panel: " << problem;
        }
        ASSERT_TRUE(d.scanPage(kScanColor));
        EXPECT_TRUE(uit::saveScreenshot(d.main(), (folder / "main-PDF-page.png").string()));
        for (const auto& problem : uit::layoutProblems(d.main()))
            ADD_FAILURE() << "with a page: " << problem;
    });
    EXPECT_TRUE(ran);
}
