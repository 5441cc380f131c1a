// One run as a person makes it: the program starts on the default installation with the
// virtual scanner, the main window opens and previews the glass, three colour pages are
// scanned for the PDF job, one is deleted and one rotated, and the window is closed with
// confirmation. The page files are gone afterwards and the settings are in the user hive.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/ui/controls.h"
#include "platform/ui/resources.h"
#include "platform/ui/shell_dialogs.h"
#include "platform/ui/testing.h"
#include "platform/ui/window.h"
#include "scanrun/state/page_list.h"
#include "scanrun/state/run_state.h"
#include "scanrun/window/main_window_state.h"
#include "shell/libraries.h"
#include "window_harness.h"

using namespace pm;
using namespace pm::scanrun;
using namespace pm::ui;
using namespace pm::windowtest;
namespace uit = pm::ui::testing;

namespace {

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

PmFileInfo Info(const std::string& path) {
    PmFileInfo info{};
    int32_t format = PM_FORMAT_DETECT;
    const ImageLibApi* api = shell::TheLibraries().imageApi;
    EXPECT_EQ(api->fileInfo(path.c_str(), &format, 1, &info), 0) << path;
    return info;
}

} // namespace

TEST(Program, ScansThreePagesDeletesOneRotatesOneAndClosesCleanly) {
    WindowRun run("endtoend");
    std::vector<std::string> pages;
    run.afterClose = [&] {
        ASSERT_EQ(pages.size(), 3u);
        for (const auto& page : pages)
            EXPECT_FALSE(Exists(page)) << page;
    };
    const bool ran = run.run([&](WindowDriver& d) {
        ASSERT_TRUE(d.waitFirstPreview());
        EXPECT_EQ(TheJobInfo().purpose, 0);
        EXPECT_FALSE(PreviewCropFrame().empty());
        EXPECT_FALSE(isWindowEnabled(d.item(kDeliverButton)));

        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(d.scanPage(kScanColor)) << "page " << i + 1;
            pages.push_back(LastPageFile(TheJobInfo()));
        }
        EXPECT_EQ(TheJobInfo().outputCount, 3);
        EXPECT_EQ(RunPageCount, 3);
        for (const auto& page : pages) {
            ASSERT_TRUE(Exists(page)) << page;
            EXPECT_EQ(Info(page).type, PM_IMAGE_COLOUR) << page;
        }
        EXPECT_TRUE(isWindowEnabled(d.item(kDeliverButton)));
        EXPECT_TRUE(isWindowShown(d.item(kDeleteButton)));

        d.command(kDeleteButton);
        EXPECT_FALSE(Exists(pages[2]));
        EXPECT_EQ(TheJobInfo().outputCount, 2);
        EXPECT_EQ(PageFiles(TheJobInfo()), (std::vector<std::string>{pages[0], pages[1]}));

        // The rotation acts on the page that is last now.
        const PmFileInfo before = Info(pages[1]);
        d.command(kRotate90);
        const PmFileInfo after = Info(pages[1]);
        // A JPEG page turns losslessly; an edge that is not whole JPEG blocks is trimmed.
        EXPECT_NEAR(after.width, before.height, 15);
        EXPECT_NEAR(after.height, before.width, 15);

        // A setting changed in the panel, to find in the user hive.
        Hwnd spin = getDlgItem(d.panel(0), kPanelDigitsSpin);
        uit::clickUpDown(spin, true);
        EXPECT_EQ(TheJobInfo().pdf.pad, 5u);

        uit::clearRecords();
        d.answer(IDOK);
        d.command(kCloseButton);
        ASSERT_EQ(uit::messageBoxes().size(), 1u);
        EXPECT_EQ(uit::messageBoxes()[0].flags & MB_TYPEMASK, uint32_t(MB_OKCANCEL));
        EXPECT_FALSE(TheMainWindow().open);
    });
    EXPECT_TRUE(ran);
    const std::string hive = ReadText(run.userHive);
    const size_t at = hive.find("\\PDF\\Default Job Info]");
    ASSERT_NE(at, std::string::npos);
    const std::string pdf = hive.substr(at, hive.find("\n[", at) - at);
    EXPECT_NE(pdf.find("\"Pad\"=dword:00000005"), std::string::npos) << pdf;
}
