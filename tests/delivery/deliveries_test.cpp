// The program's own deliveries, driven through the main window as a person drives it: pages
// scanned on the virtual scanner, the deliver button, and what lands in the job's folder, read
// with the standard tools. Failures (a folder that vanished, is read-only, is full) keep every
// page in the run, say so once, and a later Deliver writes them.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "delivery/naming/page_numbers.h"
#include "platform/ui/controls.h"
#include "platform/ui/resources.h"
#include "platform/ui/testing.h"
#include "platform/ui/window.h"
#include "scanrun/state/page_list.h"
#include "scanrun/state/run_state.h"
#include "scanrun/window/main_window_state.h"
#include "tests/components/writers/tool_output.h"
#include "window_harness.h"

using namespace pm;
using namespace pm::scanrun;
using namespace pm::ui;
using namespace pm::windowtest;
namespace uit = pm::ui::testing;
namespace fs = std::filesystem;

namespace {

std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ignored;
    for (const auto& e : fs::directory_iterator(folder, ignored))
        names.insert(e.path().filename().string());
    return names;
}

// Chooses `job` in the job list and sets its record for the next scans.
void Choose(WindowDriver& d, JobType job, const std::function<void(JobSettings&)>& set) {
    Hwnd list = d.item(kJobList);
    const int index = listFindData(list, static_cast<uint32_t>(job));
    ASSERT_GE(index, 0);
    if (listSelection(list) != index) {
        ASSERT_TRUE(uit::selectItem(list, index));
    }
    ASSERT_TRUE(d.waitFor([&] { return d.panel(int(job)) && isWindowShown(d.panel(int(job))); }));
    JobSettings& record = *TheJobInfo().job(int(job));
    record.color.resolution = 100; // small pages: the machine is shared
    set(record);
    // The scan takes its prefix from the panel's box, as the user typed it.
    setItemText(d.panel(int(job)), kPanelPrefix, record.preFix);
}

// Scans `count` pages; a page counts once it was saved (a single-image File run starts over
// with every page, so the run's count does not grow there).
void ScanPages(WindowDriver& d, int count) {
    for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(d.waitIdle());
        const int saved = SavedPageCounter;
        d.command(kScanColor);
        ASSERT_TRUE(d.waitFor([&] { return !ScanBusy && SavedPageCounter == saved + 1; }, 90000))
            << "page " << i + 1;
        ASSERT_TRUE(d.waitIdle());
    }
}

int FailureBoxes(int stringId) {
    int n = 0;
    const std::string start = loadString(stringId).substr(0, 20);
    for (const auto& box : uit::messageBoxes())
        n += box.text.rfind(start, 0) == 0;
    return n;
}

bool RunLocked(WindowDriver& d) {
    return !isWindowEnabled(d.item(kJobList)) && isWindowEnabled(d.item(kDeliverButton));
}

// A small file system of our own where the machine lets us mount one.
struct SmallDisk {
    fs::path path;
    bool mounted = false;
    SmallDisk(const fs::path& where, const char* options) : path(where) {
        fs::create_directories(path);
        mounted = ::mount("tmpfs", path.c_str(), "tmpfs", 0, options) == 0;
    }
    bool remount(const char* options) {
        return ::mount("tmpfs", path.c_str(), "tmpfs", MS_REMOUNT, options) == 0;
    }
    ~SmallDisk() {
        if (mounted)
            ::umount2(path.c_str(), MNT_DETACH);
    }
};

} // namespace

// Three JPEG pages with the File job land as Page0001..3.jpg; the scan folder keeps none of
// them; deleting the last page removes its delivered file by the name it was written under.
TEST(FileDelivery, PagesBecomeNumberedFilesAndTheDeleteCommandTakesTheLastOneBack) {
    WindowRun run("filejob");
    const fs::path out = run.home / "Scans";
    fs::create_directories(out);
    fs::create_directories(run.home / "Other");
    std::ofstream(out / "Page0002.jpg") << "the user's own file";
    const bool ran = run.run([&](WindowDriver& d) {
        ASSERT_TRUE(d.waitFirstPreview());
        Choose(d, JobType::File, [&](JobSettings& j) {
            CopyText(j.filePath, out.string() + "/");
            CopyText(j.preFix, "Page");
            j.pad = 4;
            j.outPutType = 0;
        });
        ScanPages(d, 3);
        EXPECT_EQ(Names(out), (std::set<std::string>{"Page0001.jpg", "Page0002.jpg", "Page0003.jpg",
                                                     "Page0004.jpg"}));
        EXPECT_EQ(pm::windowtest::ReadText(out / "Page0002.jpg"), "the user's own file");
        for (const auto& name : Names(TempFolder))
            EXPECT_EQ(name.find(".jpg"), std::string::npos) << name << " left in the scan folder";
        EXPECT_EQ(TheJobInfo().outputCount, 0);
        EXPECT_TRUE(isWindowEnabled(d.item(kJobList)));
        const std::string jpeg = pm::test::RunTool({"identify", (out / "Page0004.jpg").string()});
        EXPECT_NE(jpeg.find("JPEG"), std::string::npos) << jpeg;

        // The folder and prefix change in the panel; the delete command still takes back the
        // file the last page became, not a name built from the new settings.
        CopyText(TheJobInfo().file.filePath, (run.home / "Other").string() + "/");
        CopyText(TheJobInfo().file.preFix, "Else");
        d.command(kDeleteButton);
        EXPECT_EQ(Names(out),
                  (std::set<std::string>{"Page0001.jpg", "Page0002.jpg", "Page0003.jpg"}));
    });
    EXPECT_TRUE(ran);
}

// A folder that is gone, read-only or full keeps the pages in the run; the user hears once per
// run; the job list stays locked; Deliver writes them once the folder can take them.
TEST(FileDelivery, AFolderThatCannotTakeThePagesKeepsThemUntilDeliverSucceeds) {
    WindowRun run("filefail");
    const fs::path gone = run.home / "Gone";
    SmallDisk full(run.home / "Full", "size=24k");
    SmallDisk readOnly(run.home / "ReadOnly", "size=1m");
    const bool canMount = full.mounted && readOnly.mounted && readOnly.remount("ro,size=1m");
    struct Case {
        const char* name;
        fs::path folder;
        std::function<void()> mend;
    };
    std::vector<Case> cases = {{"vanished", gone, [&] { fs::create_directories(gone); }}};
    if (canMount) {
        cases.push_back({"full", full.path, [&] { full.remount("size=8m"); }});
        cases.push_back({"read-only", readOnly.path, [&] { readOnly.remount("rw,size=1m"); }});
    } else {
        std::printf("no tmpfs could be mounted: the full and read-only folders are not tried\n");
    }
    const bool ran = run.run([&](WindowDriver& d) {
        ASSERT_TRUE(d.waitFirstPreview());
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            uit::clearRecords();
            Choose(d, JobType::File, [&](JobSettings& j) {
                CopyText(j.filePath, c.folder.string() + "/");
                CopyText(j.preFix, "Page");
                j.outPutType = 0;
            });
            ScanPages(d, 2);
            EXPECT_EQ(TheJobInfo().outputCount, 2) << "both pages stay in the run";
            EXPECT_EQ(RunPageCount, 2);
            for (const std::string& page : PageFiles(TheJobInfo()))
                EXPECT_TRUE(fs::exists(page)) << page;
            EXPECT_EQ(FailureBoxes(601), 1) << "told once";
            ASSERT_FALSE(uit::messageBoxes().empty());
            EXPECT_NE(uit::messageBoxes()[0].text.find(c.folder.string()), std::string::npos);
            EXPECT_TRUE(RunLocked(d));
            std::set<std::string> names = Names(c.folder);
            for (const auto& name : names)
                EXPECT_EQ(name.rfind("Page", 0), std::string::npos) << name;

            c.mend();
            d.command(kDeliverButton);
            EXPECT_TRUE(d.waitFor([&] { return TheJobInfo().outputCount == 0; }));
            names = Names(c.folder);
            EXPECT_TRUE(names.count("Page0001.jpg") && names.count("Page0002.jpg"));
            EXPECT_TRUE(isWindowEnabled(d.item(kJobList)));
            EXPECT_FALSE(isWindowEnabled(d.item(kDeliverButton)));
        }
    });
    EXPECT_TRUE(ran);
}

// The PDF job: one document per page, or one for all; the pages are deleted once the
// documents read back.
TEST(PdfDelivery, OneDocumentPerPageOrOneForAllPages) {
    WindowRun run("pdfjob");
    const fs::path out = run.home / "Books";
    fs::create_directories(out);
    const bool ran = run.run([&](WindowDriver& d) {
        ASSERT_TRUE(d.waitFirstPreview());
        for (int allInOne : {0, 1}) {
            SCOPED_TRACE(allInOne);
            Choose(d, JobType::Pdf, [&](JobSettings& j) {
                CopyText(j.filePath, out.string() + "/");
                CopyText(j.preFix, allInOne ? "All" : "Book");
                j.pad = 3;
                j.target = 0;
                j.allPageToOne = static_cast<uint32_t>(allInOne);
            });
            ScanPages(d, 2);
            const std::vector<std::string> pages = PageFiles(TheJobInfo());
            uit::clearRecords();
            d.command(kDeliverButton);
            ASSERT_TRUE(
                d.waitFor([&] { return TheJobInfo().outputCount == 0 && RunPageCount == 0; }));
            EXPECT_TRUE(uit::messageBoxes().empty());
            for (const std::string& page : pages)
                EXPECT_FALSE(fs::exists(page)) << page;
            const std::vector<std::string> documents =
                allInOne ? std::vector<std::string>{"All001.PDF"}
                         : std::vector<std::string>{"Book001.PDF", "Book002.PDF"};
            for (const std::string& name : documents) {
                const std::string path = (out / name).string();
                ASSERT_TRUE(fs::exists(path))
                    << name << " among " << ::testing::PrintToString(Names(out));
                int status = -1;
                const std::string check = pm::test::RunTool({"qpdf", "--check", path}, &status);
                EXPECT_EQ(status, 0) << check;
                const auto images = pm::test::PdfImages(path);
                ASSERT_EQ(images.size(), allInOne ? 2u : 1u);
                for (const auto& image : images) {
                    EXPECT_EQ(image.encoding, "jpeg");
                    EXPECT_EQ(image.xppi, 100);
                }
            }
            EXPECT_TRUE(isWindowEnabled(d.item(kJobList)));
            EXPECT_TRUE(isWindowShown(d.main()));
        }
    });
    EXPECT_TRUE(ran);
}

// The File job's TIFF output in one file for the run; a full disk keeps the pages.
TEST(TiffDelivery, OneMultiPageFileForTheRunAndAFullDiskKeepsThePages) {
    WindowRun run("tiffjob");
    SmallDisk disk(run.home / "Disk", "size=16k");
    const bool ran = run.run([&](WindowDriver& d) {
        ASSERT_TRUE(d.waitFirstPreview());
        const fs::path out = disk.mounted ? disk.path : run.home / "Disk";
        Choose(d, JobType::File, [&](JobSettings& j) {
            CopyText(j.filePath, out.string() + "/");
            CopyText(j.preFix, "Doc");
            j.pad = 4;
            j.outPutType = 3;
            j.tifQuality = 8;
            j.allPageToOne = 1;
        });
        ScanPages(d, 3);
        EXPECT_EQ(TheJobInfo().outputCount, 3);
        const std::vector<std::string> pages = PageFiles(TheJobInfo());
        if (disk.mounted) {
            uit::clearRecords();
            d.command(kDeliverButton);
            EXPECT_EQ(FailureBoxes(602), 1);
            EXPECT_EQ(TheJobInfo().outputCount, 3);
            EXPECT_TRUE(RunLocked(d));
            EXPECT_TRUE(Names(out).empty()) << "no half-written file";
            ASSERT_TRUE(disk.remount("size=16m"));
        }
        d.command(kDeliverButton);
        ASSERT_TRUE(d.waitFor([&] { return TheJobInfo().outputCount == 0; }));
        for (const std::string& page : pages)
            EXPECT_FALSE(fs::exists(page)) << page;
        const std::string tif = (out / "Doc0001.tif").string();
        int status = -1;
        const std::string info = pm::test::RunTool({"tiffinfo", tif}, &status);
        EXPECT_EQ(status, 0) << info << ::testing::PrintToString(Names(out));
        size_t directories = 0;
        for (size_t at = 0; (at = info.find("TIFF Directory", at)) != std::string::npos; ++at)
            ++directories;
        EXPECT_EQ(directories, 3u);
        EXPECT_NE(info.find("Compression Scheme: JPEG"), std::string::npos) << info;

        // One uncompressed TIFF per page, written as it is scanned; the run is over at once,
        // and the delete command takes the file back.
        TheJobInfo().file.allPageToOne = 0;
        TheJobInfo().file.outPutType = 4;
        ScanPages(d, 1);
        EXPECT_EQ(TheJobInfo().outputCount, 0);
        EXPECT_TRUE(fs::exists(out / "Doc0002.tif"));
        const std::string plain = pm::test::RunTool({"tiffinfo", (out / "Doc0002.tif").string()});
        EXPECT_NE(plain.find("Compression Scheme: None"), std::string::npos) << plain;
        EXPECT_TRUE(isWindowEnabled(d.item(kJobList)));
        EXPECT_FALSE(isWindowEnabled(d.item(kDeliverButton)));
        d.command(kDeleteButton);
        EXPECT_FALSE(fs::exists(out / "Doc0002.tif"));
        EXPECT_TRUE(fs::exists(out / "Doc0001.tif"));
    });
    EXPECT_TRUE(ran);
}
