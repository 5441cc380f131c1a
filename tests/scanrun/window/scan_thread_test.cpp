// The scan thread in the running program, through the real virtual scanner: a scanner that is
// not ready, a page stopped or failed before it was kept, and the state each job's panel and
// the main window's buttons are left in after a page, with the page-by-page deliveries.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "components/scanner/common/control_folder.h"
#include "platform/ui/controls.h"
#include "platform/ui/resources.h"
#include "platform/ui/shell_dialogs.h"
#include "platform/ui/testing.h"
#include "platform/ui/window.h"
#include "scanrun/state/page_list.h"
#include "scanrun/state/run_state.h"
#include "scanrun/window/main_window_panels.h"
#include "scanrun/window/main_window_state.h"
#include "scanrun/window/scan_thread_internal.h"
#include "shell/libraries.h"
#include "shell/startup_values.h"
#include "window_harness.h"

using namespace pm;
using namespace pm::scanrun;
using namespace pm::ui;
using namespace pm::windowtest;
namespace uit = pm::ui::testing;

namespace {

// Passes one line to the virtual scanner through the folder named in the PAGEMINT_VSCAN_CONTROL
// environment variable. It returns void because the ASSERT macros need that. A failed ASSERT
// leaves only this helper, so the calling test goes on with the failure recorded.
void Control(const std::string& line) {
    const char* folder = std::getenv("PAGEMINT_VSCAN_CONTROL");
    ASSERT_TRUE(folder);
    ASSERT_TRUE(scanner::appendControlLine(folder, line));
}

// True for whatever stat can reach, a folder as well as a file. An error of any kind, an empty
// path included, counts as absent.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Waits for both signs of the end: the worker thread has finished and ScanBusy is cleared.
// Checking the buttons or sending the next command on one sign alone could still meet the tail of
// the last scan.
bool WorkerDone(WindowDriver& d) {
    return d.waitFor([] { return !ScanWorkerRunning() && !ScanBusy; }, 90000);
}

// The main window controls that are compared before and after a failed scan. Some of them, such as
// the deliver button and the job list, differ between an idle window and a run that holds pages.
constexpr int kWatched[] = {kDeliverButton, kJobList,   kDefaultsButton, kCloseButton, kHelpButton,
                            kPreviewButton, kScanColor, kScanGray,       kScanBw};

// Takes a snapshot keyed by control id, so two snapshots compare with a single == and a mismatch
// shows which id changed.
std::map<int, bool> Enabled(Hwnd window, const int* ids, size_t count) {
    std::map<int, bool> state;
    for (size_t i = 0; i < count; ++i)
        state[ids[i]] = isWindowEnabled(getDlgItem(window, ids[i]));
    return state;
}

// Pages at 100 dpi scan quickly.
void FastScans() {
    // Only the colour resolution is changed. A test that scans in black and white has to set
    // bw.resolution itself.
    JobInfo& info = TheJobInfo();
    for (int job = 0; job < kJobTypeCount; ++job)
        info.job(job)->color.resolution = 100;
}

} // namespace

TEST(ScanThread, AScannerThatIsNotReadyIsReportedAndTheButtonsStayAsTheyWere) {
    WindowRun run("notready");
    // The body runs as a callback, so a failed ASSERT inside it ends only the callback. The result
    // of the run itself is kept in `ran` and checked separately at the end.
    const bool ran = run.run([&](WindowDriver& d) {
        ASSERT_TRUE(d.waitFirstPreview());
        FastScans();
        ASSERT_TRUE(d.scanPage(kScanColor)); // a run with a page: the buttons differ from idle
        const auto before = Enabled(d.main(), kWatched, std::size(kWatched));
        const int32_t names = PageNameCounter;
        const uint16_t pages = RunPageCount;
        // Drops the boxes recorded so far, so the count of one below belongs to the failing scan
        // alone.
        uit::clearRecords();
        // The fault is placed before the command and is expected to last for one scan: the page
        // scanned at the end needs no further control line to succeed.
        Control("fail status -100");
        d.command(kScanColor);
        ASSERT_TRUE(WorkerDone(d));
        const auto boxes = uit::messageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, loadString(45));
        EXPECT_EQ(boxes[0].caption, shell::ProductCaption());
        // MB_ICONMASK keeps only the icon bits of the flags, so the box's buttons have no say in
        // this comparison.
        EXPECT_EQ(boxes[0].flags & MB_ICONMASK, uint32_t{MB_ICONERROR});
        // The failed scan has to restore the state of a run with a page, not the idle state.
        // Comparing the whole map catches a control that was reset to the wrong one of the two.
        EXPECT_EQ(Enabled(d.main(), kWatched, std::size(kWatched)), before);
        EXPECT_EQ(PageNameCounter, names);
        EXPECT_EQ(RunPageCount, pages);
        // The next scan starts at once.
        EXPECT_TRUE(d.scanPage(kScanColor));
        // Exactly one more than before the fault: the good page is counted and the failed attempt
        // is not.
        EXPECT_EQ(RunPageCount, pages + 1);
    });
    EXPECT_TRUE(ran);
}

// The page name ties the three scans together. The stopped page and the failed page must both
// leave PageNameCounter alone, so that the good page at the end gets the very path the stopped one
// had.
TEST(ScanThread, APageStoppedOrFailedBeforeItWasKeptLeavesTheRunAsItWas) {
    WindowRun run("stopped");
    const bool ran = run.run([&](WindowDriver& d) {
        ASSERT_TRUE(d.waitFirstPreview());
        // A large page gives the stop time to arrive while the scanner reads.
        TheJobInfo().pdf.color.resolution = 600;
        const int32_t names = PageNameCounter;
        // The command is queued and the call returns at once, which leaves the test free to watch
        // the status text and press stop in the middle of the scan.
        postMessage(d.main(), WM_COMMAND, kScanColor);
        // Stop is pressed only after the status shows string 55, so it meets a scan that is
        // already under way. Pressed earlier, it could arrive before there was anything to stop.
        ASSERT_TRUE(
            d.waitFor([&] { return itemText(d.main(), kStatusText) == loadString(55); }, 30000));
        d.command(kStopButton);
        ASSERT_TRUE(WorkerDone(d));
        // Copied into a string of its own, because later scans may write a new value into
        // CurrentPagePath and the path is needed again at the end.
        const std::string stopped = CurrentPagePath;
        EXPECT_FALSE(Exists(stopped));
        EXPECT_TRUE(LastScanCancelled);
        EXPECT_EQ(RunPageCount, 0);
        EXPECT_EQ(TheJobInfo().outputCount, 0);
        // An unchanged counter is what lets the next page reuse the stopped page's name.
        EXPECT_EQ(PageNameCounter, names);
        EXPECT_FALSE(isWindowEnabled(d.item(kDeliverButton)));
        for (int id : {kDefaultsButton, kJobList, kCloseButton, kScanColor, kPreviewButton})
            EXPECT_TRUE(isWindowEnabled(d.item(id))) << id;
        EXPECT_FALSE(isWindowShown(d.item(kProgressBar)));

        // A page the scanner fails to deliver is reported and not counted either.
        FastScans();
        uit::clearRecords();
        Control("fail read -90");
        d.command(kScanColor);
        ASSERT_TRUE(WorkerDone(d));
        ASSERT_EQ(uit::messageBoxes().size(), 1u);
        // The message depends on the fault: code -90 while reading gives string 47, whereas code
        // -100 from the status query in the test above gives string 45.
        EXPECT_EQ(uit::messageBoxes()[0].text, loadString(47));
        EXPECT_EQ(RunPageCount, 0);
        EXPECT_EQ(TheJobInfo().outputCount, 0);
        EXPECT_EQ(PageNameCounter, names);
        EXPECT_FALSE(isWindowEnabled(d.item(kDeliverButton)));

        // The next page takes the stopped page's name.
        ASSERT_TRUE(d.scanPage(kScanColor));
        EXPECT_EQ(std::string(LastPageFile(TheJobInfo())), stopped);
        EXPECT_TRUE(Exists(stopped));
        EXPECT_EQ(RunPageCount, 1);
        EXPECT_TRUE(isWindowEnabled(d.item(kDeliverButton)));
        EXPECT_FALSE(isWindowEnabled(d.item(kDefaultsButton)));
        // With a page waiting in the list the job can no longer be changed, and the deliver button
        // opens instead. After the two lost pages it was the other way round.
        EXPECT_FALSE(isWindowEnabled(d.item(kJobList)));
    });
    EXPECT_TRUE(ran);
}

TEST(ScanThread, EachJobsPanelAndTheButtonsAreLeftReadyForTheNextPage) {
    // Atomic, so the counts can be read here whichever thread runs the deliveries. They are
    // declared before `run` and so outlive it, which the hooks need because they hold them by
    // reference.
    std::atomic<int> savedFiles{0}, tiffs{0}, copies{0};
    WindowRun run("jobs");
    run.beforeOpen = [&] {
        shell::TheLibraries().printerAvailable = true;
        auto hooks = TheJobPanelHooks();
        // The existing query is copied out before the member is replaced. A wrapper that called
        // hooks.availability itself would end up calling itself without end.
        auto query = hooks.availability;
        // Starts from the real answer and overrides only what the table needs. The jobs have to be
        // offered in the list, and readiris is present while abbyyPdf is missing, so that there
        // can be one PDF case with an engine and one without.
        hooks.availability = [query] {
            JobAvailability a = query();
            a.printer = a.mail = a.anyOcrEngine = a.sorellProgram = a.scanApps = true;
            a.readiris = true;
            a.abbyyPdf = false;
            return a;
        };
        SetJobPanelHooks(hooks);
        // The program's own deliveries, counted; COPY prints nowhere here, and takes the
        // pages it printed out of the run.
        PageDeliveryHooks deliveries = PageDeliveryHooksInstalled();
        // `save` is captured before the assignment takes effect, so it holds the earlier delivery
        // and the wrapper can count first and then pass the pages on.
        deliveries.saveFilePages = [&, save = deliveries.saveFilePages](JobInfo& info) {
            ++savedFiles;
            save(info);
        };
        deliveries.writeTiffPages = [&, write = deliveries.writeTiffPages](JobInfo& info) {
            ++tiffs;
            // The hook may be unset, and then the call is only counted.
            if (write)
                write(info);
        };
        deliveries.runCopyJob = [&](JobInfo& info) {
            ++copies;
            EmptyPageList(info);
        };
        SetPageDeliveryHooks(deliveries);
    };
    using Ids = std::map<int, bool>;
    // One job with its expected outcome. `set` runs after the job is chosen and before the scan.
    // The two maps name only the controls to check, so a control left out is not tested for that
    // case.
    struct Case {
        const char* name;
        JobType job;
        std::function<void(JobSettings&)> set;
        Ids panel;       // panel control -> enabled
        Ids main;        // main window control -> enabled
        bool keptInList; // the page waits in the list for the deliver button
    } cases[] = {
        {"PDF with an installed engine",
         JobType::Pdf,
         [](JobSettings& j) {
             j.target = 1;
             // Cropping off goes with control 1310 disabled in this case. The Email case sets
             // autoCrop to 1 and expects 1310 enabled.
             j.autoCrop = 0;
         },
         {{1334, true},
          {1335, true},
          {1305, false},
          {1307, true},
          {1006, true},
          {1158, true},
          {1309, true},
          {1310, false}},
         {{kDeliverButton, true}, {kJobList, false}, {kDefaultsButton, false}},
         true},
        {"PDF with an engine that is missing",
         JobType::Pdf,
         [](JobSettings& j) { j.target = 2; },
         {{1335, false}, {1307, false}, {1305, false}},
         {{kDeliverButton, true}},
         true},
        {"OCR",
         JobType::Ocr,
         [](JobSettings& j) { j.target = 0; },
         {{1335, true}, {1307, true}, {1305, false}, {1006, true}},
         {{kDeliverButton, true}, {kJobList, false}},
         true},
        {"File as single BMP pages",
         JobType::File,
         [](JobSettings& j) {
             j.outPutType = 1;
             // Starts at 1 on purpose: the check for 0 after the scan then shows that the scan
             // cleared it.
             j.allPageToOne = 1;
         },
         {{1334, true}, {1305, true}, {1006, false}, {1307, false}, {1158, true}},
         {{kDeliverButton, false}, {kJobList, true}, {kDefaultsButton, true}},
         false},
        {"Scan into an application",
         JobType::Scan,
         [](JobSettings& j) {
             j.outPutType = 0;
             j.allPageToOne = 1;
         },
         {{1006, false}, {1314, true}, {1305, false}, {1307, true}, {1334, true}},
         {{kDeliverButton, true}},
         true},
        {"COPY",
         JobType::Copy,
         [](JobSettings&) { TheJobInfo().copy.fitIn = 0; },
         {{1162, true},
          {3011, true},
          {1165, true},
          {1121, true},
          {1316, true},
          {1164, true},
          {1057, true},
          {1158, false},
          {1013, false},
          {1016, false},
          {1321, false},
          {1309, true}},
         {{kDeliverButton, false}, {kJobList, true}, {kDefaultsButton, true}},
         false},
        {"Email with cropping",
         JobType::Email,
         [](JobSettings& j) {
             j.outPutType = 0;
             j.allPageToOne = 1;
             j.autoCrop = 1;
         },
         {{1006, false}, {1305, false}, {1307, true}, {1309, true}, {1310, true}},
         {{kDeliverButton, true}},
         true},
        {"Sorell",
         JobType::Sorell,
         [](JobSettings&) {},
         {{1334, true}, {1305, false}, {1158, false}, {1006, false}, {1309, true}},
         {{kDeliverButton, true}},
         true},
    };
    const bool ran = run.run([&](WindowDriver& d) {
        ASSERT_TRUE(d.waitFirstPreview());
        FastScans();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const int job = static_cast<int>(c.job);
            Hwnd list = d.item(kJobList);
            // Looks the job up by the data stored with the row, since a row's position need not
            // equal the job number.
            const int index = listFindData(list, static_cast<uint32_t>(job));
            ASSERT_GE(index, 0) << "the job is offered";
            // The second PDF case finds its job already selected and skips this step.
            if (listSelection(list) != index) {
                ASSERT_TRUE(uit::selectItem(list, index));
            }
            ASSERT_TRUE(d.waitFor([&] { return d.panel(job) && isWindowShown(d.panel(job)); }));
            c.set(*TheJobInfo().job(job));
            // The counters run on through all cases, so each case compares against the value it
            // started with.
            const int saved = savedFiles, copied = copies;
            ASSERT_TRUE(d.scanPage(kScanColor));
            // A scanned page is not yet the end of the work. The controls are read only after the
            // worker has ended and the run is free.
            ASSERT_TRUE(WorkerDone(d));
            Hwnd panel = d.panel(job);
            for (const auto& [id, enabled] : c.panel) {
                // Makes sure the control exists first, so that a wrong id cannot pass for a
                // disabled control.
                ASSERT_TRUE(getDlgItem(panel, id)) << id;
                EXPECT_EQ(isWindowEnabled(getDlgItem(panel, id)), enabled) << "panel " << id;
            }
            for (const auto& [id, enabled] : c.main)
                EXPECT_EQ(isWindowEnabled(d.item(id)), enabled) << "main " << id;
            for (int id : {kHelpButton, kPreviewButton, kScanColor, kCloseButton})
                EXPECT_TRUE(isWindowEnabled(d.item(id))) << id;
            EXPECT_EQ(TheJobInfo().outputCount > 0, c.keptInList);
            // The flag is held twice, in the job's own settings and in currentJob, and the two
            // must agree after a page.
            EXPECT_EQ(TheJobInfo().job(job)->lastScanIsOdd, TheJobInfo().currentJob.lastScanIsOdd);
            if (c.job == JobType::File) {
                EXPECT_EQ(savedFiles, saved + 1);
                EXPECT_EQ(itemText(panel, 1321), std::to_string(TheJobInfo().file.pad));
                EXPECT_EQ(TheJobInfo().file.allPageToOne, 0u);
                EXPECT_TRUE(Exists(LastPagePath)) << "the page's file in the job's folder";
                // rfind with position 0 can match only at the start, so this tests for a prefix:
                // "/out/p.bmp" with folder "/out" gives 0, with folder "/p" it gives npos.
                EXPECT_EQ(std::string(LastPagePath).rfind(TheJobInfo().file.filePath, 0), 0u);
            }
            if (c.job == JobType::Copy) {
                EXPECT_EQ(copies, copied + 1);
                // The replaced copy delivery emptied the page list, so the buttons that act on a
                // page are gone.
                for (int id : {kDeleteButton, kRotate90, kRotate180, kRotate270})
                    EXPECT_FALSE(isWindowShown(d.item(id))) << id;
            }
            if (c.job == JobType::Scan || c.job == JobType::Email) {
                // These cases also set the value to 1 before the scan, so 0 here is the scan's
                // doing.
                EXPECT_EQ(TheJobInfo().job(job)->allPageToOne, 0u);
            }
            // Back to an empty run, so the next job can be chosen.
            for (int i = 0; i < 4 && (TheJobInfo().outputCount > 0 || RunPageCount > 0) &&
                            d.reachable(d.item(kDeleteButton));
                 ++i)
                d.command(kDeleteButton);
            // A locked job list would mean that pages are still waiting after up to four deletes,
            // and the next case could not choose its job.
            EXPECT_TRUE(isWindowEnabled(d.item(kJobList)));
        }
        EXPECT_EQ(tiffs, 0);
    });
    EXPECT_TRUE(ran);
}

TEST(ScanThread, AScanPressedWhileAPreviewWaitsForTheScannerNeitherStartsNorFreesTheRun) {
    WindowRun run("claim");
    const bool ran = run.run([&](WindowDriver& d) {
        ASSERT_TRUE(d.waitFirstPreview());
        FastScans();
        ASSERT_TRUE(d.scanPage(kScanColor));
        const std::string page = LastPageFile(TheJobInfo());
        {
            // Holds the preview at its status query. The block keeps the gate alive until the
            // worker is done, after the release.
            ScannerGate slow(ScannerGate::Status);
            d.command(kPreviewButton);
            // The preview must really be held at the gate before the other buttons are pressed, or
            // the scan could get in first and claim the run itself.
            ASSERT_TRUE(d.waitFor([&] { return slow.waiting(); }));
            // The buttons are not locked yet: the preview waits for the scanner.
            d.command(kScanColor);
            // A refused scan must not clear the flag on its way out, because the flag belongs to
            // the preview.
            EXPECT_TRUE(ScanBusy) << "the preview still owns the run";
            d.command(kDeleteButton);
            EXPECT_EQ(TheJobInfo().outputCount, 1) << "no delete while the preview runs";
            EXPECT_TRUE(Exists(page));
            slow.release();
            ASSERT_TRUE(WorkerDone(d));
        }
        // Still one page after everything has finished, so the refused scan was dropped and not
        // merely put off until the preview ended.
        EXPECT_EQ(TheJobInfo().outputCount, 1);
        EXPECT_EQ(RunPageCount, 1);
        EXPECT_TRUE(Exists(page));
    });
    EXPECT_TRUE(ran);
}

TEST(ScanThread, EveryScannerFailureIsToldAndUnknownOnesWithTheirCode) {
    WindowRun run("faults");
    const bool ran = run.run([&](WindowDriver& d) {
        ASSERT_TRUE(d.waitFirstPreview());
        FastScans();
        // Builds the expected text for a code without a message of its own: code -5 puts "-5" in
        // place of "%1" in string 902, sign included. If the string had no "%1", replace would
        // throw and the test would fail.
        auto coded = [](int code) {
            std::string text = loadString(902);
            text.replace(text.find("%1"), 2, std::to_string(code));
            return text;
        };
        struct Case {
            const char* fault;
            std::string message;
        };
        // Faults at the start, read and status steps. Only -1 at the start has its own text here;
        // the pair -5 and 5 shows that the sign of the code reaches the user.
        const Case cases[] = {
            {"fail start -1", loadString(901)}, {"fail start -5", coded(-5)},
            {"fail start 5", coded(5)},         {"fail read 12", coded(12)},
            {"fail status -7", coded(-7)},
        };
        for (const Case& c : cases) {
            uit::clearRecords();
            Control(c.fault);
            d.command(kScanColor);
            ASSERT_TRUE(WorkerDone(d)) << c.fault;
            const auto boxes = uit::messageBoxes();
            ASSERT_EQ(boxes.size(), 1u) << c.fault;
            EXPECT_EQ(boxes[0].text, c.message) << c.fault;
            EXPECT_EQ(TheJobInfo().outputCount, 0) << c.fault;
        }
        // The scanner works again afterwards.
        EXPECT_TRUE(d.scanPage(kScanColor));
    });
    EXPECT_TRUE(ran);
}

namespace {

// Bits per pixel of a PNG or BMP page file, from its header.
int BitsPerPixel(const std::string& path) {
    // In a PNG the bit depth is byte 24 and the colour type byte 25, after the 8-byte signature, 8
    // bytes of chunk length and name, and 8 bytes of width and height. Depth times channels gives
    // the result: depth 8 with type 2 is 8 * 3 = 24, depth 1 with type 0 is 1.
    const std::string bytes = ReadText(path);
    if (bytes.size() > 30 && bytes.compare(1, 3, "PNG") == 0) {
        const int depth = static_cast<uint8_t>(bytes[24]), colour = static_cast<uint8_t>(bytes[25]);
        return depth * (colour == 2 ? 3 : colour == 6 ? 4 : colour == 4 ? 2 : 1);
    }
    // The bit count is a little-endian 16-bit value at offset 28, so bytes 24 and 0 give 24. The
    // casts to uint8_t keep a byte above 127 from turning negative where char is signed.
    if (bytes.size() > 30 && bytes.compare(0, 2, "BM") == 0)
        return static_cast<uint8_t>(bytes[28]) | static_cast<uint8_t>(bytes[29]) << 8;
    // A short file or another format gives 0, which fails a comparison with 1 instead of passing
    // by accident.
    return 0;
}

} // namespace

TEST(ScanThread, BlackAndWhitePagesAreOneBitWhereTheFormatHoldsItAndSaySoWhereNot) {
    WindowRun run("bwpages");
    const bool ran = run.run([&](WindowDriver& d) {
        ASSERT_TRUE(d.waitFirstPreview());
        FastScans();
        auto choose = [&](JobType job) {
            Hwnd list = d.item(kJobList);
            const int index = listFindData(list, static_cast<uint32_t>(job));
            ASSERT_GE(index, 0);
            if (listSelection(list) != index) {
                ASSERT_TRUE(uit::selectItem(list, index));
            }
            // Confirms that the selection reached the job info, since the settings changed next
            // belong to this job. A failure here leaves only the lambda.
            ASSERT_EQ(TheJobInfo().purpose, static_cast<int>(job));
        };
        auto scanBw = [&] {
            // Waiting for ScanBusy alone could succeed before the scan has even begun. The
            // saved-page counter has to rise as well, which proves that a new page was written.
            const int32_t saved = SavedPageCounter;
            d.command(kScanBw);
            return d.waitFor([&] { return !ScanBusy && SavedPageCounter > saved; }, 90000);
        };
        choose(JobType::File);
        struct Case {
            uint32_t outPutType; // File job: 1 BMP, 2 PNG
            bool crop;           // scanned as grey for the detection, then made black and white
        };
        for (const Case& c : {Case{2, false}, Case{2, true}, Case{1, false}, Case{1, true}}) {
            SCOPED_TRACE(std::to_string(c.outPutType) + (c.crop ? " crop" : ""));
            JobSettings& file = TheJobInfo().file;
            file.outPutType = c.outPutType;
            file.autoCrop = c.crop;
            // Set for each case because FastScans lowers the colour resolution only.
            file.bw.resolution = 100;
            ASSERT_TRUE(scanBw());
            EXPECT_EQ(BitsPerPixel(LastPagePath), 1) << LastPagePath;
            // String 907 is the notice that the format holds no black and white. It must stay away
            // for PNG and BMP and appear for the PDF job below.
            EXPECT_NE(windowText(d.item(kStatusText)), loadString(907));
        }
        // The PDF job keeps JPEG pages, which hold no black and white: the window says so.
        choose(JobType::Pdf);
        TheJobInfo().pdf.bw.resolution = 100;
        ASSERT_TRUE(scanBw());
        EXPECT_TRUE(isWindowShown(d.item(kStatusText)));
        EXPECT_EQ(windowText(d.item(kStatusText)), loadString(907));
    });
    EXPECT_TRUE(ran);
}
