// The COPY job as a user runs it: the program starts with the printer library over a private
// cupsd, scans pages on the virtual scanner and prints each one; the PDFs that CUPS's filters
// produced are read back (pages, paper, copies, printed size), and the page files must be gone
// only for the pages CUPS accepted.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "cups_server.h"
#include "delivery/copy/copy_job.h"
#include "platform/ui/controls.h"
#include "platform/ui/testing.h"
#include "platform/ui/window.h"
#include "scanrun/state/page_list.h"
#include "scanrun/window/main_window_state.h"
#include "settings/settings_root.h"
#include "shell/libraries.h"
#include "window_harness.h"

using namespace pm;
using namespace pm::scanrun;
using namespace pm::ui;
using namespace pm::windowtest;
namespace uit = pm::ui::testing;
namespace fs = std::filesystem;

namespace {

constexpr int kCopyPrinter = 1162, kCopyNumber = 1164, kCopyFit = 1165;

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

void WriteValue(const char* key, const char* name, uint32_t value) {
    reg::Key k = TheSettingsRoot().productKey().openSubKey(key, reg::Access::ReadWrite);
    ASSERT_TRUE(k) << key;
    k.writeDword(name, value);
}

// What each printed page file was, read just before the COPY job printed it.
struct PrintedPage {
    std::string path;
    PmFileInfo info{};
};

class CopyJob : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!server.failure().empty())
            GTEST_SKIP() << server.failure();
        ASSERT_TRUE(server.addPrinter("pm-copier"));
        ASSERT_TRUE(server.addPrinter("pm-office"));
    }

    // The program with COPY selected, its settings as given, the printer library loaded the
    // way the tray window loads it, and each page recorded before it is printed.
    void Prepare(WindowRun& run, uint32_t scale, uint32_t fitIn, uint32_t copies) {
        run.environment.push_back({"CUPS_SERVER", server.socket()});
        run.beforeOpen = [this, scale, fitIn, copies] {
            WriteValue("Default Job Info", "Purpose", 4);
            WriteValue("COPY\\Default Job Info", "Scale", scale);
            WriteValue("COPY\\Default Job Info", "FitIn", fitIn);
            WriteValue("COPY\\Default Job Info", "Center", 1);
            WriteValue("COPY\\Default Job Info", "COPYNumber", copies);
            ASSERT_TRUE(shell::LoadCopyLibrary());
            delivery::InstallCopyDelivery();
            PageDeliveryHooks hooks = PageDeliveryHooksInstalled();
            auto print = hooks.runCopyJob;
            hooks.runCopyJob = [this, print](JobInfo& info) {
                for (const std::string& page : PageFiles(info)) {
                    PrintedPage p{page, {}};
                    int32_t format = PM_FORMAT_DETECT;
                    shell::TheLibraries().imageApi->fileInfo(page.c_str(), &format, 1, &p.info);
                    pages.push_back(p);
                }
                print(info);
            };
            SetPageDeliveryHooks(hooks);
        };
    }

    // Scans one colour page; the COPY job prints it before the scan thread ends.
    static void ScanAndPrint(WindowDriver& d) {
        d.command(kScanColor);
        ASSERT_TRUE(d.waitIdle());
    }

    pm::test::CupsServer server;
    std::vector<PrintedPage> pages; // in the child
};

TEST_F(CopyJob, ThreePagesTwoCopiesAtHalfSizeArePrintedAndTheirFilesRemoved) {
    WindowRun run("copy-half");
    Prepare(run, 50, 0, 1);
    run.afterClose = [&] {
        ASSERT_EQ(pages.size(), 3u);
        for (size_t i = 0; i < pages.size(); ++i) {
            SCOPED_TRACE(pages[i].path);
            // Scanned at the colour resolution times "Scale" / 100.
            EXPECT_EQ(pages[i].info.xdpi, 150);
            EXPECT_FALSE(Exists(pages[i].path));
            const int job = static_cast<int>(i) + 1;
            ASSERT_TRUE(server.waitForOutput(job));
            const auto facts = pm::test::ReadPdfFacts(server.output(job));
            EXPECT_EQ(facts.pages, 2); // two copies
            EXPECT_NEAR(facts.widthPt, 595, 1);
            EXPECT_NEAR(facts.heightPt, 842, 1);
            // Printed at half the size on the glass: pixels / (150 dpi x 100 / 50) inches.
            const auto pictures = pm::test::ReadPdfPictures(server.output(job));
            ASSERT_EQ(pictures.size(), 2u);
            for (const auto& p : pictures) {
                EXPECT_EQ(p.width, pages[i].info.width);
                EXPECT_NEAR(p.width / p.xppi, pages[i].info.width / 300.0, 0.02);
                EXPECT_NEAR(p.height / p.yppi, pages[i].info.height / 300.0, 0.02);
            }
        }
    };
    const bool ran = run.run([&](WindowDriver& d) {
        ASSERT_TRUE(d.waitFirstPreview());
        ASSERT_EQ(TheJobInfo().purpose, 4);
        Hwnd panel = d.panel(4);
        Hwnd printers = getDlgItem(panel, kCopyPrinter);
        ASSERT_EQ(listCount(printers), 2);
        EXPECT_EQ(listText(printers, listSelection(printers)), "pm-copier"); // the CUPS default
        const fs::path shots = fs::path(PM_BINARY_DIR) / "screenshots";
        fs::create_directories(shots);
        EXPECT_TRUE(uit::saveScreenshot(d.main(), (shots / "main-COPY-printers.png").string()));
        // The user types the number of copies.
        setItemText(panel, kCopyNumber, "");
        uit::typeText(getDlgItem(panel, kCopyNumber), "2");
        for (int i = 0; i < 3; ++i) {
            ScanAndPrint(d);
            EXPECT_EQ(TheJobInfo().outputCount, 0) << "page " << i + 1;
        }
        EXPECT_FALSE(isWindowEnabled(d.item(kDeliverButton)));
        EXPECT_EQ(TheJobInfo().copy.copyNumber, 2u);
    });
    EXPECT_TRUE(ran);
}

TEST_F(CopyJob, FitInFillsThePaperAndARefusedPageIsKeptUntilThePrinterTakesIt) {
    WindowRun run("copy-fit");
    Prepare(run, 100, 0, 1);
    run.afterClose = [&] {
        ASSERT_EQ(pages.size(), 3u); // fitted page, refused page, refused page again
        EXPECT_EQ(pages[1].path, pages[2].path);
        ASSERT_TRUE(server.waitForOutput(1));
        const auto fitted = pm::test::ReadPdfPictures(server.output(1));
        ASSERT_EQ(fitted.size(), 1u);
        // A4's printable area with the driver's margins: 7.76 x 10.69 inches; the page's
        // picture fills one of the two.
        const double w = fitted[0].width / fitted[0].xppi, h = fitted[0].height / fitted[0].yppi;
        EXPECT_NEAR(std::max(w / 7.76, h / 10.69), 1.0, 0.03) << w << " x " << h;
        ASSERT_TRUE(server.waitForOutput(2));
        EXPECT_EQ(pm::test::ReadPdfFacts(server.output(2)).pages, 1);
        EXPECT_FALSE(Exists(pages[1].path));
    };
    const bool ran = run.run([&](WindowDriver& d) {
        ASSERT_TRUE(d.waitFirstPreview());
        Hwnd panel = d.panel(4);
        ASSERT_TRUE(panel);
        uit::click(getDlgItem(panel, kCopyFit));
        EXPECT_EQ(TheJobInfo().copy.fitIn, 1u);
        ScanAndPrint(d);
        EXPECT_EQ(TheJobInfo().outputCount, 0);

        // The printer stops taking jobs: the page stays in the run and the user is told.
        ASSERT_TRUE(server.run({"cupsreject", "pm-copier"}));
        uit::clearRecords();
        ScanAndPrint(d);
        ASSERT_EQ(TheJobInfo().outputCount, 1);
        const std::string kept = LastPageFile(TheJobInfo());
        EXPECT_TRUE(Exists(kept));
        const auto boxes = uit::messageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].text.find("pm-copier"), std::string::npos) << boxes[0].text;
        EXPECT_NE(boxes[0].text.find("accept"), std::string::npos) << boxes[0].text;
        EXPECT_TRUE(isWindowEnabled(d.item(kDeliverButton)));
        EXPECT_FALSE(isWindowEnabled(d.item(kJobList)));

        // Once it accepts again, printing the run again takes the kept page.
        ASSERT_TRUE(server.run({"cupsaccept", "pm-copier"}));
        PageDeliveryHooksInstalled().runCopyJob(TheJobInfo());
        EXPECT_EQ(TheJobInfo().outputCount, 0);
    });
    EXPECT_TRUE(ran);
}

// The printer options of the "..." button: CUPS's paper, sides and colour for the printer,
// chosen in the dialog, kept as this user's defaults (lpoptions) and used by the next print;
// the copies typed there are the job's.
TEST_F(CopyJob, PrinterOptionsChosenInTheDialogReachThePrintedPages) {
    WindowRun run("copy-options");
    Prepare(run, 100, 1, 1);
    run.afterClose = [&] {
        ASSERT_EQ(pages.size(), 1u);
        ASSERT_TRUE(server.waitForOutput(1));
        const auto facts = pm::test::ReadPdfFacts(server.output(1));
        EXPECT_EQ(facts.pages, 3);          // three copies
        EXPECT_NEAR(facts.widthPt, 612, 1); // US Letter
        EXPECT_NEAR(facts.heightPt, 792, 1);
    };
    const bool ran = run.run([&](WindowDriver& d) {
        ASSERT_TRUE(d.waitFirstPreview());
        Hwnd panel = d.panel(4);
        ASSERT_TRUE(panel);
        const int32_t a4Width = shell::TheLibraries().pageInfo.printableWidth;
        postMessage(panel, WM_COMMAND, makeWParam(3011, 0), toLParam(getDlgItem(panel, 3011)));
        // The dialog is there once its lists are filled: the paper list has the queue's choice.
        Hwnd dialog;
        ASSERT_TRUE(d.waitFor([&] {
            for (Hwnd w : topLevelWindows())
                if (Hwnd list = getDlgItem(w, 3422); list && listSelection(list) >= 0)
                    dialog = w;
            return static_cast<bool>(dialog);
        }));
        EXPECT_EQ(itemText(dialog, 3421), "pm-copier");
        Hwnd paper = getDlgItem(dialog, 3422);
        EXPECT_EQ(listText(paper, listSelection(paper)), "A4 (210x297mm)"); // the queue's
        const int letter = listFindText(paper, "Letter (8.5x11in)");
        ASSERT_GE(letter, 0);
        ASSERT_TRUE(uit::selectItem(paper, letter));
        EXPECT_EQ(itemText(dialog, 3425), "1");
        setItemText(dialog, 3425, "3");
        const fs::path shots = fs::path(PM_BINARY_DIR) / "screenshots";
        fs::create_directories(shots);
        EXPECT_TRUE(uit::saveScreenshot(dialog, (shots / "copy-printer-options.png").string()));
        for (const auto& problem : uit::layoutProblems(dialog))
            ADD_FAILURE() << "dialog: " << problem;
        ASSERT_TRUE(uit::click(getDlgItem(dialog, IDOK)));
        ASSERT_TRUE(d.waitFor([&] { return !isWindow(dialog); }));

        EXPECT_EQ(TheJobInfo().copy.copyNumber, 3u);
        EXPECT_EQ(itemText(panel, kCopyNumber), "3");
        EXPECT_GT(shell::TheLibraries().pageInfo.printableWidth, a4Width); // Letter is wider
        std::ifstream saved(run.home / ".cups" / "lpoptions");
        std::string options((std::istreambuf_iterator<char>(saved)), {});
        EXPECT_NE(options.find("media=na_letter_8.5x11in"), std::string::npos) << options;
        ScanAndPrint(d);
        EXPECT_EQ(TheJobInfo().outputCount, 0);
    });
    EXPECT_TRUE(ran);
}

} // namespace
