// The main window through its control model, on the default installation and the virtual
// scanner: the job list, closing, stopping, deleting and rotating pages, the prefix check.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/core/registry.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/resources.h"
#include "platform/ui/testing.h"
#include "platform/ui/window.h"
#include "scanrun/state/page_list.h"
#include "scanrun/state/run_state.h"
#include "scanrun/window/main_window_internal.h"
#include "scanrun/window/main_window_panels.h"
#include "scanrun/window/main_window_state.h"
#include "settings/program_settings.h"
#include "settings/settings_root.h"
#include "shell/libraries.h"
#include "shell/startup_values.h"
#include "tests/components/writers/tool_output.h"
#include "window_harness.h"

using namespace pm;
using namespace pm::scanrun;
using namespace pm::ui;
using namespace pm::windowtest;
namespace fs = std::filesystem;
namespace uit = pm::ui::testing;

namespace {

// Reads the entries in display order, so comparing the result checks both which jobs are offered
// and their sequence.
std::vector<std::string> ListTexts(Hwnd list) {
    std::vector<std::string> texts;
    for (int i = 0; i < listCount(list); ++i)
        texts.push_back(listText(list, i));
    return texts;
}

// A failing stat counts as "not there", whatever the reason, including a missing parent folder.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Meant for beforeOpen, so that the value is in place when the window reads its settings. The
// ASSERT leaves only this helper when the key cannot be opened; the calling test carries on.
void WriteUserValue(const char* key, const char* name, uint32_t value) {
    reg::Key k = TheSettingsRoot().productKey().openSubKey(key, reg::Access::ReadWrite);
    ASSERT_TRUE(k) << key;
    k.writeDword(name, value);
}

// Counts exact matches among the boxes recorded since the last clearRecords, so a test clears the
// records before the step it wants to judge.
int CountBoxes(const std::string& text) {
    int n = 0;
    for (const auto& box : uit::messageBoxes())
        n += box.text == text;
    return n;
}

// xdg-email, and xdg-mime naming `handler` (none when empty) for mailto: links.
void MailPrograms(WindowRun& run, const std::string& handler) {
    run.addProgram("xdg-email");
    const fs::path mime = run.binFolder / "xdg-mime";
    std::ofstream(mime) << "#!/bin/sh\necho '" << handler << "'\n";
    // A freshly written file has no execute permission, and without it the script could not be
    // started as a program.
    fs::permissions(mime, fs::perms::owner_all);
}

} // namespace

// Each case opens the window in its own WindowRun: machine prepares programs and environment
// beforehand, before changes settings or hooks just ahead of opening. A stored purpose the machine
// cannot serve falls back to 0, as Purpose 4 does without a printer.
TEST(MainWindow, JobListOffersWhatTheMachineCanRun) {
    struct Case {
        const char* name;
        std::function<void(WindowRun&)> machine;
        std::function<void()> before;
        std::vector<uint32_t> strings; // entries in order, as string ids (0: Sorell)
        int purpose;
    } cases[] = {
        {"plain", nullptr, nullptr, {139, 137, 140}, 0},
        {"mail",
         [](WindowRun& r) { MailPrograms(r, "mailer.desktop"); },
         nullptr,
         {139, 137, 140, 138},
         0},
        {"mailwithoutmailer",
         [](WindowRun& r) { MailPrograms(r, ""); },
         nullptr,
         {139, 137, 140},
         0},
        {"copywithoutprinter",
         nullptr,
         [] { WriteUserValue("Default Job Info", "Purpose", 4); },
         {139, 137, 140},
         0},
        {"printer",
         nullptr,
         [] {
             // Availability has to be set before the window opens. The same stored purpose without
             // it is the copywithoutprinter case, which ends on job 0.
             shell::TheLibraries().printerAvailable = true;
             WriteUserValue("Default Job Info", "Purpose", 4);
         },
         {139, 137, 140, 136},
         4},
        {"fileoff",
         nullptr,
         [] { WriteUserValue("Default Job Info", "File Utility", 0); },
         {139, 140},
         0},
        {"ocr",
         nullptr,
         [] {
             // An OCR engine as its discovery will report it.
             auto hooks = TheJobPanelHooks();
             // The original query is copied into the new lambda and called first, so the
             // replacement alters two answers and passes the others on. Calling hooks.availability
             // from inside instead would reach the replacement itself.
             auto query = hooks.availability;
             hooks.availability = [query] {
                 JobAvailability a = query();
                 a.anyOcrEngine = a.readiris = true;
                 return a;
             };
             SetJobPanelHooks(hooks);
         },
         {139, 141, 137, 140},
         0},
        // The OCR engine Linux users have, as the install script puts it there.
        {"tesseract", [](WindowRun&) {}, nullptr, {139, 141, 137, 140}, 0},
    };
    for (const Case& c : cases) {
        WindowRun run(c.name);
        // Every other case is a machine without Tesseract's language data.
        if (std::string(c.name) != "tesseract")
            run.environment.emplace_back("TESSDATA_PREFIX", (run.folder / "no-tessdata").string());
        // Most rows leave machine null, and calling an empty std::function throws.
        if (c.machine)
            c.machine(run);
        run.beforeOpen = c.before;
        const bool ran = run.run([&](WindowDriver& d) {
            std::vector<std::string> expected;
            for (uint32_t id : c.strings)
                expected.push_back(loadString(id));
            Hwnd list = d.item(kJobList);
            EXPECT_EQ(ListTexts(list), expected) << c.name;
            EXPECT_EQ(TheJobInfo().purpose, c.purpose) << c.name;
            // The selected entry's data is the job number, not its position: in the printer case
            // the chosen entry is one of four, so its index is at most 3, while its data is 4. The
            // fallback 99 matches no purpose in the table and makes a missing selection fail.
            EXPECT_EQ(listData(list, listSelection(list)).value_or(99), uint32_t(c.purpose));
            EXPECT_TRUE(isWindowShown(d.panel(c.purpose))) << c.name;
        });
        EXPECT_TRUE(ran) << c.name;
    }
}

// Three attempts to close with pages waiting: the close-if-empty button refuses, Cancel keeps the
// window and the pages, and OK deletes the pages, resets the counters and saves each job. The
// saved values are then read from the hive file once the run is over.
TEST(MainWindow, OpensWithThePreviewAndClosesWithPagesDeletingThemAndSavingEveryJob) {
    WindowRun run("close");
    std::vector<std::string> pages;
    // Runs after the body has filled pages, which it reads by reference, so the files are checked
    // once closing is complete.
    run.afterClose = [&] {
        for (const auto& page : pages)
            EXPECT_FALSE(Exists(page)) << page;
    };
    const bool ran = run.run([&](WindowDriver& d) {
        ASSERT_TRUE(d.waitFirstPreview());
        EXPECT_TRUE(isWindowShown(d.item(kPreviewColor)));
        ASSERT_TRUE(d.scanPage(kScanColor));
        ASSERT_TRUE(d.scanPage(kScanGray));
        pages = PageFiles(TheJobInfo());
        ASSERT_EQ(pages.size(), 2u);
        for (const auto& page : pages)
            EXPECT_TRUE(Exists(page)) << page;
        EXPECT_TRUE(isWindowEnabled(d.item(kDeliverButton)));
        EXPECT_FALSE(isWindowEnabled(d.item(kDefaultsButton)));

        // Something to save in every job, and odd pages to forget.
        for (int job = 0; job < kJobTypeCount; ++job) {
            // A different value per job shows that each one is written to its own section; equal
            // values would hide a save that stored one job's settings everywhere.
            TheJobInfo().job(job)->jpegQuality = static_cast<uint16_t>(3 + job);
            TheJobInfo().job(job)->lastScanIsOdd = 1;
        }

        // The close-if-empty button refuses while pages wait.
        uit::clearRecords();
        // This button does not offer to discard pages: it shows string 115 and leaves the window
        // open.
        d.command(kCloseIfEmpty);
        EXPECT_TRUE(TheMainWindow().open);
        EXPECT_EQ(CountBoxes(loadString(115)), 1);

        // Cancel keeps everything.
        d.answer(IDCANCEL);
        d.command(kCloseButton);
        EXPECT_TRUE(TheMainWindow().open);
        EXPECT_EQ(CountBoxes(shell::FormatProductText(loadString(120), "", true)), 1);
        for (const auto& page : pages)
            EXPECT_TRUE(Exists(page));

        // The same button and question as before, now answered with OK, so the difference in
        // outcome comes from the answer alone.
        d.answer(IDOK);
        d.command(kCloseButton);
        EXPECT_FALSE(TheMainWindow().open);
        EXPECT_EQ(TheJobInfo().outputCount, 0);
        EXPECT_EQ(RunPageCount, 0);
        // The name counter returns to 0 along with the two page counts, so the next page would be
        // numbered 0001 again.
        EXPECT_EQ(PageNameCounter, 0);
        for (int job = 0; job < kJobTypeCount; ++job)
            EXPECT_EQ(TheJobInfo().job(job)->lastScanIsOdd, 0u);
    });
    EXPECT_TRUE(ran);
    const std::string hive = ReadText(run.userHive);
    for (const char* word : {"PDF", "OCR", "File", "Scan", "COPY", "Email", "Sorell"}) {
        // The leading backslash and the closing bracket tie the match to the job's own key; the
        // shared "Default Job Info" key directly under the product does not match.
        const std::string section = std::string("\\") + word + "\\Default Job Info]";
        const size_t at = hive.find(section);
        ASSERT_NE(at, std::string::npos) << word;
        // A section ends where the next line starts with a bracket. For the last section find
        // returns npos, and substr then simply runs to the end of the text.
        const size_t end = hive.find("\n[", at);
        const std::string values = hive.substr(at, end - at);
        EXPECT_NE(values.find("\"Last Scan Is Odd\"=dword:00000000"), std::string::npos) << word;
    }
    // Each job kept its own quality: 3 for PDF up to 9 for Sorell.
    const char* words[] = {"PDF", "OCR", "File", "Scan", "COPY", "Email", "Sorell"};
    for (int job = 0; job < kJobTypeCount; ++job) {
        // No check for npos is needed here, because the loop above has already ended the test if
        // one of these sections is missing.
        const size_t at = hive.find(std::string("\\") + words[job] + "\\Default Job Info]");
        const size_t end = hive.find("\n[", at);
        char expected[64];
        // The hive stores a dword as eight hex digits: job 5 (Email) was given 3 + 5 = 8 and is
        // expected as dword:00000008.
        std::snprintf(expected, sizeof expected, "\"JPEG Quality\"=dword:%08x", 3 + job);
        EXPECT_NE(hive.substr(at, end - at).find(expected), std::string::npos) << words[job];
    }
}

TEST(MainWindow, EscapeDuringAScanOnlyStopsIt) {
    WindowRun run("escape");
    // A large page gives the key time to arrive while the scanner reads.
    run.beforeOpen = [] {
        reg::Key k = TheSettingsRoot().productKey().openSubKey("PDF\\Default\\Color",
                                                               reg::Access::ReadWrite);
        k.writeDword("Resolution", 600);
    };
    const bool ran = run.run([&](WindowDriver& d) {
        ASSERT_TRUE(d.waitFirstPreview());
        uit::clearRecords();
        postMessage(d.main(), WM_COMMAND, kScanColor);
        // Busy alone is not enough to press Esc, since the flag is already set before the scanner
        // starts; the status text below marks the moment when reading has begun.
        ASSERT_TRUE(d.waitFor([] { return ScanBusy.load(); }, 10000));
        // The pipeline clears a stop that arrives before the scanner starts; press Esc once
        // the page is being read.
        const std::string reading = loadString(55);
        ASSERT_TRUE(d.waitFor([&] { return windowText(d.item(kStatusText)) == reading; }, 10000));
        uit::pressKey(d.main(), VK_ESCAPE);
        EXPECT_TRUE(d.waitIdle());
        EXPECT_TRUE(TheMainWindow().open);
        // The text after << is built only when the check fails, and then the list has an entry, so
        // front() is not called on an empty one.
        EXPECT_TRUE(uit::messageBoxes().empty()) << uit::messageBoxes().front().text;
        // A stopped page leaves no trace: it is neither counted in the run nor entered in the
        // list, and it does not close the window either.
        EXPECT_EQ(RunPageCount, 0);
        EXPECT_EQ(TheJobInfo().outputCount, 0);
        EXPECT_TRUE(isWindowEnabled(d.item(kScanColor)));
        // The next page scans as usual.
        EXPECT_TRUE(d.scanPage(kScanColor));
        // Exactly 1 also shows that the stopped scan did not add its page late.
        EXPECT_EQ(TheJobInfo().outputCount, 1);
    });
    EXPECT_TRUE(ran);
}

// Two ways of operating a control are tried: tryCommand respects the disabled state as a user's
// click would, while send delivers the command regardless. The second needs its own guard in the
// window, because disabling the button does not stop it.
TEST(MainWindow, DuringAScanNothingThatChangesTheJobOrTheRunCanBeOperated) {
    WindowRun run("locked");
    const bool ran = run.run([&](WindowDriver& d) {
        ASSERT_TRUE(d.waitFirstPreview());
        Hwnd panel = d.panel(TheJobInfo().purpose);
        const int panelIds[] = {kPanelOrientation, kPanelDigitsSpin};
        for (int id : panelIds)
            ASSERT_TRUE(isWindowEnabled(getDlgItem(panel, id))) << id;
        // Kept to show after the scan that the attempted selection changed nothing in the job.
        const int32_t orientation = TheJobInfo().currentJob.pageOrientation;
        {
            // The gate holds the scanner in its read step, so the checks run at a known point of
            // the scan and do not race against its end.
            ScannerGate reading(ScannerGate::Read);
            d.command(kScanColor);
            ASSERT_TRUE(d.waitFor([&] { return reading.waiting(); }));
            for (int id : panelIds)
                EXPECT_FALSE(isWindowEnabled(getDlgItem(panel, id))) << id;
            // Selecting in a disabled combo box has to report failure, and the orientation
            // compared later must still be the old one.
            EXPECT_FALSE(uit::selectItem(getDlgItem(panel, kPanelOrientation), 1));
            for (int id : {kCloseIfEmpty, kDefaultsButton, kExplorerTool, kDeliverButton, kJobList,
                           kPreviewButton, kScanColor})
                EXPECT_FALSE(d.tryCommand(id)) << id << " can be operated during the scan";
            // Sent anyway (another window, a script): "Done" must not free the defaults button.
            uit::clearRecords();
            // With the scan still held, the command has to be ignored without a question. Handling
            // it as usual would show a box, and could enable the defaults button in the middle of
            // a scan.
            d.send(kCloseIfEmpty);
            EXPECT_TRUE(uit::messageBoxes().empty());
            EXPECT_FALSE(isWindowEnabled(d.item(kDefaultsButton)));
            // The release has to come before the wait, because the scan cannot become idle while
            // the gate holds it.
            reading.release();
            ASSERT_TRUE(d.waitIdle());
        }
        EXPECT_EQ(TheJobInfo().currentJob.pageOrientation, orientation);
        EXPECT_EQ(TheJobInfo().outputCount, 1);
        // Afterwards they are back as they were.
        for (int id : panelIds)
            EXPECT_TRUE(isWindowEnabled(getDlgItem(panel, id))) << id;
        EXPECT_TRUE(d.reachable(d.item(kCloseIfEmpty)));
    });
    EXPECT_TRUE(ran);
}

// Deleting the last page has to undo everything the scan began: the file, both counts, the
// odd-page flag, the locked job list and the visible page tools.
TEST(MainWindow, DeletingTheOnlyPageEndsTheRunAndSparesTheUsersFiles) {
    WindowRun run("delete");
    const bool ran = run.run([&](WindowDriver& d) {
        ASSERT_TRUE(d.waitFirstPreview());
        ASSERT_TRUE(d.scanPage(kScanColor));
        const std::string page = LastPageFile(TheJobInfo());
        ASSERT_TRUE(Exists(page));
        // A file of the user's in the PDF folder that happens to carry an output name.
        const JobSettings& pdf = TheJobInfo().pdf;
        // The page itself lies in the scan folder, while this file lies in the job's output folder
        // under an output-style name. Deletion must follow the page list and not work out a name
        // from folder and prefix.
        const std::string userFile = std::string(pdf.filePath) + pdf.preFix + "0000.bmp";
        std::ofstream(userFile) << "mine";
        // Taken as a value because pdf is a reference into the live job and would show the flag
        // after the deletion.
        const uint32_t odd = pdf.lastScanIsOdd;

        d.command(kDeleteButton);
        EXPECT_FALSE(Exists(page));
        EXPECT_TRUE(Exists(userFile));
        std::remove(userFile.c_str());
        EXPECT_EQ(TheJobInfo().outputCount, 0);
        EXPECT_EQ(RunPageCount, 0);
        // Removing one page turns odd into even and back: a flag of 1 becomes 0, and a flag of 0
        // becomes 1.
        EXPECT_EQ(TheJobInfo().pdf.lastScanIsOdd, odd ? 0u : 1u);
        EXPECT_FALSE(isWindowEnabled(d.item(kDeliverButton)));
        EXPECT_TRUE(isWindowEnabled(d.item(kJobList)));
        EXPECT_TRUE(isWindowEnabled(d.item(kDefaultsButton)));
        // The page tools act on the last page, so they are hidden once there is none.
        for (int id : {kDeleteButton, kRotate90, kRotate180, kRotate270})
            EXPECT_FALSE(isWindowShown(d.item(id))) << id;
        EXPECT_EQ(ThePreviewState(), PreviewState::Deleted);

        // A second delete on the empty list (the tray window sends it, whatever the hidden
        // button's state) deletes nothing and breaks nothing.
        EXPECT_FALSE(d.tryCommand(kDeleteButton));
        // send skips the check of the button's state that tryCommand makes, so the handler itself
        // has to cope with an empty list.
        d.send(kDeleteButton);
        EXPECT_EQ(TheJobInfo().outputCount, 0);
    });
    EXPECT_TRUE(ran);
}

namespace {

// Mean difference per byte over the area two pictures share from their top-left corner.
double MeanDifference(const PmImage* a, const PmImage* b) {
    // Rotation may trim an edge, so the two sizes can differ by a few pixels; only the part both
    // pictures have is compared.
    const int w = std::min(a->header->width, b->header->width);
    const int h = std::min(a->header->height, b->header->height);
    double difference = 0;
    for (int y = 0; y < h; ++y) {
        const uint8_t* p = pm_image_row(a, y);
        const uint8_t* q = pm_image_row(b, y);
        for (int x = 0; x < w * 3; ++x)
            difference += std::abs(int(p[x]) - int(q[x]));
    }
    // Starting with double(h) keeps the whole product in floating point. The 3 stands for the
    // bytes of one pixel. An empty picture gives 0/0, which is NaN and fails the callers'
    // less-than checks.
    return difference / (double(h) * w * 3);
}

} // namespace

// The page file is rewritten in place under the same path, so the test loads it again after the
// turns and compares sizes, file length and pixels.
TEST(MainWindow, RotatingAJpegPageTurnsItWithoutLoss) {
    WindowRun run("rotate");
    const bool ran = run.run([&](WindowDriver& d) {
        ASSERT_TRUE(d.waitFirstPreview());
        ASSERT_TRUE(d.scanPage(kScanColor));
        const ImageLibApi* api = shell::TheLibraries().imageApi;
        // Hands ownership to the caller, who gives the picture back with releaseImage. After a
        // failed load the pointer stays null, which the ASSERT behind each call catches.
        auto load = [api](const std::string& path) {
            PmImage* image = nullptr;
            int32_t format = PM_FORMAT_DETECT;
            EXPECT_EQ(api->loadImage(&image, path.c_str(), &format, 1, 0, 0, nullptr, nullptr), 0);
            return image;
        };
        const std::string page = LastPageFile(TheJobInfo());
        PmImage* before = load(page);
        ASSERT_TRUE(before);
        const int w = before->header->width, h = before->header->height;

        // A quarter turn: the sides swap (an edge that is not whole blocks of the JPEG is
        // trimmed, at most 15 pixels) and the information line tells the new file size.
        d.command(kRotate90);
        PmImage* turned = load(page);
        ASSERT_TRUE(turned);
        EXPECT_NEAR(turned->header->width, h, 15);
        EXPECT_NEAR(turned->header->height, w, 15);
        api->releaseImage(turned);
        const std::string line = windowText(d.item(kLastPageInfo));
        // Measured after the first turn, when an edge may already have been trimmed, and compared
        // after the fourth. The allowance is one percent: a file of 500,000 bytes may change by
        // less than 5,000.
        const auto size = fs::file_size(page);
        for (int turn = 0; turn < 3; ++turn)
            d.command(kRotate90);
        EXPECT_LT(std::abs(double(fs::file_size(page)) - double(size)), size * 0.01)
            << "four quarter turns do not grow the file";
        // Only whether there is text is compared, because the line contains the file size and that
        // may change slightly.
        EXPECT_EQ(windowText(d.item(kLastPageInfo)).empty(), line.empty());

        // Back where it started: the same picture, not a copy compressed again and again.
        PmImage* after = load(page);
        ASSERT_TRUE(after);
        EXPECT_NEAR(after->header->width, w, 15);
        EXPECT_NEAR(after->header->height, h, 15);
        // The limit is a quarter of one brightness step per byte on average. Compressing the
        // picture anew at each turn would add up to visible differences instead.
        EXPECT_LT(MeanDifference(before, after), 0.25);

        // Half turns twice and a quarter turn each way give it back as well.
        d.command(kRotate180);
        d.command(kRotate180);
        d.command(kRotate90);
        d.command(kRotate270);
        PmImage* again = load(page);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->header->width, after->header->width);
        EXPECT_EQ(again->header->height, after->header->height);
        EXPECT_LT(MeanDifference(after, again), 0.25);
        api->releaseImage(before);
        api->releaseImage(after);
        api->releaseImage(again);
    });
    EXPECT_TRUE(ran);
}

// A refused prefix ends the scan before a page exists. An empty one stays empty in the box, while
// one with a forbidden character is replaced by the prefix the job had before, "Book".
TEST(MainWindow, AnEmptyOrBadPrefixStopsTheScanAndLeavesTheButtonsUsable) {
    struct Case {
        const char* name;
        const char* prefix;
        uint32_t message;
        const char* restored; // what the box shows afterwards
    } cases[] = {
        {"emptyprefix", "", 91, ""},
        {"badprefix", "a:b", 82, "Book"},
    };
    for (const Case& c : cases) {
        WindowRun run(c.name);
        const bool ran = run.run([&](WindowDriver& d) {
            ASSERT_TRUE(d.waitFirstPreview());
            Hwnd panel = d.panel(0);
            ASSERT_TRUE(panel);
            setItemText(panel, kPanelPrefix, c.prefix);
            d.waitFor([&] { return itemText(panel, kPanelPrefix) == c.prefix; });
            // Cleared after the prefix was typed, so that the single box expected below can only
            // come from the scan command.
            uit::clearRecords();
            d.command(kScanColor);
            EXPECT_FALSE(ScanBusy);
            const auto boxes = uit::messageBoxes();
            ASSERT_EQ(boxes.size(), 1u) << c.name;
            EXPECT_EQ(boxes[0].text, loadString(c.message));
            EXPECT_EQ(boxes[0].owner, d.main());
            EXPECT_EQ(itemText(panel, kPanelPrefix), c.restored) << c.name;
            EXPECT_EQ(TheJobInfo().outputCount, 0);
            for (int id : {kScanColor, kScanGray, kScanBw, kPreviewButton, kJobList})
                EXPECT_TRUE(isWindowEnabled(d.item(id))) << id;
            // With a good prefix the next scan runs.
            setItemText(panel, kPanelPrefix, "Chapter");
            // The edit field and the job are separate copies; waiting for the job's copy makes
            // sure the new prefix has arrived before the scan starts.
            d.waitFor([&] { return std::string(TheJobInfo().pdf.preFix) == "Chapter"; });
            EXPECT_TRUE(d.scanPage(kScanColor));
        });
        EXPECT_TRUE(ran) << c.name;
    }
}

// The first half checks that the help file's path reaches the opener program, the second that the
// button asks before closing even when no pages are waiting.
TEST(MainWindow, HelpOpensTheHelpFileAndCloseIfEmptyAsksFirst) {
    WindowRun run("help");
    run.addProgram("opener");
    run.environment.push_back({"PAGEMINT_OPENER", (run.binFolder / "opener").string()});
    const fs::path log = run.folder / "opener.log";
    const bool ran = run.run([&](WindowDriver& d) {
        d.command(kHelpButton);
        // The opener is a separate process. Its log may exist for a moment before anything is
        // written to it, so the wait asks for content as well as for the file.
        EXPECT_TRUE(d.waitFor([&] { return fs::exists(log) && !ReadText(log).empty(); }, 10000));
        EXPECT_NE(ReadText(log).find(TheProgramSettings().helpFile), std::string::npos)
            << ReadText(log);
        d.waitIdle();
        // No pages: the button asks, and Cancel keeps the window.
        uit::clearRecords();
        // The answer is set before the command, because the box is raised and answered while the
        // command is being handled.
        d.answer(IDCANCEL);
        d.command(kCloseIfEmpty);
        EXPECT_TRUE(TheMainWindow().open);
        EXPECT_EQ(CountBoxes(shell::FormatProductText(loadString(111), "", true)), 1);
        d.answer(IDOK);
        d.command(kCloseIfEmpty);
        EXPECT_FALSE(TheMainWindow().open);
    });
    EXPECT_TRUE(ran);
}

// Both ways of failing have to end in the same message: an opener that starts and reports an
// error, and one that does not exist.
TEST(MainWindow, HelpWithoutAViewerSaysWhereTheHelpIs) {
    struct Case {
        const char* name;
        const char* opener; // script of the opener, or null for none at all
    } cases[] = {
        {"nobrowser", "#!/bin/sh\nexit 3\n"}, // xdg-open's answer without a browser
        {"noopener", nullptr},
    };
    for (const Case& c : cases) {
        WindowRun run(c.name);
        if (c.opener) {
            const fs::path opener = run.binFolder / "xdg-open";
            std::ofstream(opener) << c.opener;
            fs::permissions(opener, fs::perms::owner_all);
        }
        const bool ran = run.run([&](WindowDriver& d) {
            ASSERT_TRUE(d.waitFirstPreview());
            uit::clearRecords();
            d.command(kHelpButton);
            std::string text = loadString(903);
            // Replaces the two characters "%1" by the path, giving the complete sentence that the
            // box must show.
            text.replace(text.find("%1"), 2, TheProgramSettings().helpFile);
            // The opener's failure is reported some time after the command, so the box is waited
            // for rather than expected at once.
            EXPECT_TRUE(d.waitFor([&] { return CountBoxes(text) == 1; }, 20000)) << c.name;
        });
        EXPECT_TRUE(ran) << c.name;
    }
}

TEST(MainWindow, TheScanFolderIsMadeAgainAndItsOwnFaultsHaveTheirOwnMessages) {
    WindowRun run("scanfolder");
    const bool ran = run.run([&](WindowDriver& d) {
        ASSERT_TRUE(d.waitFirstPreview());
        // A copy, so that the path stays available for the comparisons below whatever later
        // happens to the global buffer.
        const std::string folder = TempFolder;
        ASSERT_FALSE(folder.empty());
        // A cache cleaner removed it after start-up: the next scan makes it again.
        fs::remove_all(folder);
        uit::clearRecords();
        ASSERT_TRUE(d.scanPage(kScanColor));
        EXPECT_TRUE(uit::messageBoxes().empty());
        // The folder is made again under its old name, so the new page's path starts with the same
        // text as before.
        EXPECT_EQ(std::string(LastPageFile(TheJobInfo())).rfind(folder, 0), 0u);
        EXPECT_TRUE(Exists(LastPageFile(TheJobInfo())));

        // It cannot be made (a file stands in its place): its own message, not the prefix's.
        d.command(kDeleteButton);
        fs::remove_all(folder);
        // TempFolder ends with a slash, which is cut off so that an ordinary file can take the
        // name: "/x/scan/" becomes "/x/scan". The folder can then not be created until this file
        // is removed.
        std::ofstream(folder.substr(0, folder.size() - 1)) << "x";
        uit::clearRecords();
        d.command(kScanColor);
        ASSERT_TRUE(d.waitIdle());
        EXPECT_EQ(CountBoxes(loadString(904)), 1);
        // The prefix message must stay away, since it would send the user to correct a name that
        // is not at fault.
        EXPECT_EQ(CountBoxes(loadString(82)), 0);
        EXPECT_EQ(TheJobInfo().outputCount, 0);
        EXPECT_TRUE(isWindowEnabled(d.item(kScanColor)));
        fs::remove(folder.substr(0, folder.size() - 1));
        EXPECT_TRUE(d.scanPage(kScanColor));
    });
    EXPECT_TRUE(ran);
}

// A page path consists of the folder and a name such as Image0001.jpg: about 254 + 13 = 267
// characters, more than the 260-byte buffers used for page paths hold. The scan has to be refused,
// because a shortened path would name a different file.
TEST(MainWindow, AScanFolderTooLongForPagePathsRefusesTheScanInsteadOfCuttingNames) {
    WindowRun run("longcache");
    // The cache folder chosen so that the scan folder is about 254 bytes long.
    fs::path cache = run.folder / "c";
    // Each pass adds a slash and at most 40 letters, which keeps the single folder names short.
    // From 100 characters the path grows to 141, 182 and 223; the last pass adds a slash and one
    // letter and ends at 225.
    while (cache.string().size() < 224)
        cache /= std::string(std::min<size_t>(40, 224 - cache.string().size()), 'd');
    run.environment.push_back({"XDG_CACHE_HOME", cache.string()});
    const bool ran = run.run([&](WindowDriver& d) {
        ASSERT_TRUE(d.waitFirstPreview());
        // Makes sure the folder really came out long; with a short one the refusals below would
        // not be tested.
        ASSERT_GT(std::strlen(TempFolder), 240u);
        const std::string refused =
            shell::FormatProductText(loadString(905), TheProgramSettings().programName, true);
        // The second round shows that a refusal leaves nothing behind: the next attempt is refused
        // in the same way, again with one box.
        for (int page = 0; page < 2; ++page) {
            uit::clearRecords();
            d.command(kScanColor);
            ASSERT_TRUE(d.waitIdle());
            EXPECT_EQ(CountBoxes(refused), 1) << page;
        }
        EXPECT_EQ(TheJobInfo().outputCount, 0);
        EXPECT_EQ(RunPageCount, 0);
    });
    EXPECT_TRUE(ran);
}

// One WindowRun is started several times on the same home folder, so what a killed run leaves on
// disk meets the next start. Page contents are compared by hash, because recovery moves the files
// to another folder and their paths change.
TEST(MainWindow, PagesOfAKilledRunAreOfferedAtTheNextStartAndDeliveredInOrder) {
    WindowRun run("killed");
    const fs::path record = run.folder / "pages.txt";
    const fs::path cache = run.home / ".cache" / "pagemint";
    run.environment.push_back({"XDG_CACHE_HOME", (run.home / ".cache").string()});
    auto scanThenKill = [&](std::vector<int> buttons) {
        // Tells the harness that the process is meant to die this time, so that the kill does not
        // count as a failed run.
        run.expectKilled = true;
        return run.run([&](WindowDriver& d) {
            ASSERT_TRUE(d.waitFirstPreview());
            for (int button : buttons)
                ASSERT_TRUE(d.scanPage(button));
            // The body dies with its process, so variables cannot carry the result back to the
            // test; the hashes go through a file.
            std::ofstream out(record);
            for (const std::string& page : PageFiles(TheJobInfo()))
                out << std::hash<std::string>()(ReadText(page)) << "\n";
            // Closing flushes the stream. SIGKILL gives the process no chance to do it, and the
            // lines still in the buffer would be lost.
            out.close();
            ::kill(::getpid(), SIGKILL);
        });
    };
    auto recorded = [&] {
        std::vector<std::string> lines;
        std::ifstream in(record);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    };

    // Three different pages (colour, grey, black and white), then kill -9.
    ASSERT_TRUE(scanThenKill({kScanColor, kScanGray, kScanBw}));
    const std::vector<std::string> pages = recorded();
    ASSERT_EQ(pages.size(), 3u);

    // The next start offers them; Yes puts them back into the run, in order.
    run.expectKilled = false;
    // The offer appears while the window opens, before the body gets control, so the answer has to
    // be queued beforehand.
    run.beforeOpen = [] { uit::queueMessageBoxAnswer(IDYES); };
    bool ran = run.run([&](WindowDriver& d) {
        std::string offer = loadString(906);
        offer.replace(offer.find("%1"), 2, "3");
        EXPECT_EQ(CountBoxes(offer), 1);
        ASSERT_TRUE(d.waitFirstPreview());
        ASSERT_EQ(TheJobInfo().outputCount, 3);
        // The run's own count has to be restored together with the list, since a window with pages
        // but a count of 0 would be inconsistent.
        EXPECT_EQ(RunPageCount, 3);
        // The window shows the last of them as its scan left it, not the glass: the page,
        // its status line, its tools.
        EXPECT_EQ(ThePreviewState(), PreviewState::Page);
        const std::string last = LastPageFile(TheJobInfo());
        EXPECT_EQ(std::string(CurrentPagePath), last);
        EXPECT_TRUE(isWindowVisible(d.item(kLastPageInfo)));
        EXPECT_EQ(windowText(d.item(kLastPageInfo)),
                  formatText(loadString(59),
                             {loadString(61), "300", FormatPageSize(fs::file_size(last)), "3"}))
            << "the black-and-white page, kept in grey";
        for (int id : {kDeleteButton, kRotate90, kRotate180, kRotate270})
            EXPECT_TRUE(d.reachable(d.item(id))) << id;
        // With pages waiting, the job list is locked just as it is after a scan in this run.
        EXPECT_FALSE(d.reachable(d.item(kJobList)));
        std::vector<std::string> now;
        for (const std::string& page : PageFiles(TheJobInfo())) {
            // The recovered files must lie in the new run's folder, because the old one is
            // removed.
            EXPECT_EQ(page.rfind(TempFolder, 0), 0u) << page;
            now.push_back(std::to_string(std::hash<std::string>()(ReadText(page))));
        }
        EXPECT_EQ(now, pages);
        EXPECT_TRUE(isWindowEnabled(d.item(kDeliverButton)));
        // The interrupted run's folder is gone; this run's is the only one.
        int folders = 0;
        // Adds 1 for each directory and 0 for other entries. A second folder would mean that the
        // interrupted run had been left behind.
        for (const auto& entry : fs::directory_iterator(cache))
            folders += entry.is_directory();
        EXPECT_EQ(folders, 1);
        // A page scanned now follows them.
        ASSERT_TRUE(d.scanPage(kScanColor));
        EXPECT_EQ(TheJobInfo().outputCount, 4);

        // Delivered as one PDF (the job's defaults: the Documents folder, prefix "Book"), the
        // recovered pages come first and in their order: colour, grey, black and white, then
        // the new colour page.
        const std::vector<std::string> delivered = PageFiles(TheJobInfo());
        std::vector<std::string> contents;
        for (const std::string& page : delivered)
            contents.push_back(ReadText(page));
        d.command(kDeliverButton);
        ASSERT_TRUE(d.waitFor([] { return TheJobInfo().outputCount == 0 && RunPageCount == 0; }));
        for (const std::string& page : delivered)
            EXPECT_FALSE(fs::exists(page)) << page;
        const auto images = pm::test::PdfImages((run.home / "Documents" / "Book0001.PDF").string());
        ASSERT_EQ(images.size(), 4u);
        // One entry per page in scan order. The third is the black-and-white page, which is kept
        // in grey and so appears as a grey image.
        const std::vector<std::string> colours = {"rgb", "gray", "gray", "rgb"};
        for (size_t i = 0; i < images.size(); ++i) {
            EXPECT_EQ(images[i].page, int(i + 1));
            EXPECT_EQ(images[i].color, colours[i]) << i + 1;
        }
        // The JPEG pages go into the document as they are: each page file lies in it, after
        // the one before.
        const std::string document = ReadText(run.home / "Documents" / "Book0001.PDF");
        // Each search starts behind the previous hit. That proves the order, and it keeps the
        // first and fourth page, both in colour, from matching the same place in the document if
        // they are alike.
        size_t after = 0;
        for (size_t i = 0; i < contents.size(); ++i) {
            const size_t at = document.find(contents[i], after);
            ASSERT_NE(at, std::string::npos) << "page " << i + 1;
            after = at + contents[i].size();
        }
    });
    EXPECT_TRUE(ran);
    // Closed cleanly: the run's pages and its folder are gone.
    EXPECT_TRUE(fs::is_empty(cache));

    // No discards them.
    ASSERT_TRUE(scanThenKill({kScanColor}));
    run.expectKilled = false;
    // Set anew for this start, since the hook from the earlier run would answer Yes.
    run.beforeOpen = [] { uit::queueMessageBoxAnswer(IDNO); };
    ran = run.run([&](WindowDriver& d) {
        ASSERT_TRUE(d.waitFirstPreview());
        EXPECT_EQ(TheJobInfo().outputCount, 0);
        EXPECT_EQ(RunPageCount, 0);
    });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(fs::is_empty(cache));
}

// A replaced delivery hook records what it is given and plays two outcomes: pages written, which
// frees the window for another job, and pages kept, which leaves the run open.
TEST(MainWindow, DeliverHandsThePageListOnAndTheScannerButtonScansInItsMode) {
    WindowRun run("deliver");
    std::vector<std::vector<std::string>> delivered;
    bool takesPages = true; // a delivery that wrote its pages ends the run
    run.beforeOpen = [&] {
        auto hooks = TheJobPanelHooks();
        hooks.deliver = [&](JobInfo& info) {
            // Recorded before the list is emptied, as afterwards there would be nothing to
            // compare.
            delivered.push_back(PageFiles(info));
            if (takesPages) {
                EmptyPageList(info);
                RunPageCount = 0;
            }
            // The returned outcome is the same in both cases. What tells the window that the run
            // is over is the emptied list and the page count set to 0.
            return DeliveryOutcome{true, false};
        };
        SetJobPanelHooks(hooks);
    };
    const bool ran = run.run([&](WindowDriver& d) {
        ASSERT_TRUE(d.waitFirstPreview());
        // Nothing to deliver yet: the button is disabled, and the command sent anyway only
        // says so.
        uit::clearRecords();
        EXPECT_FALSE(d.tryCommand(kDeliverButton));
        // Sent past the disabled button, the command must show its message and not call the hook.
        d.send(kDeliverButton);
        EXPECT_EQ(CountBoxes(loadString(114)), 1);
        EXPECT_TRUE(delivered.empty());

        // The scanner's scan button keeps the colour mode its mode buttons chose.
        TheJobInfo().currentJob.mode = 1;
        postMessage(d.main(), WM_USER, 1);
        // Both conditions are needed: before the posted message is handled ScanBusy is false too,
        // so waiting for idle alone could end before the scan begins.
        ASSERT_TRUE(d.waitFor([] { return !ScanBusy && TheJobInfo().outputCount == 1; }, 90000));
        EXPECT_EQ(LastScanMode, 1);
        ASSERT_TRUE(d.scanPage(kScanColor));
        const std::vector<std::string> pages = PageFiles(TheJobInfo());
        ASSERT_EQ(pages.size(), 2u);

        d.command(kDeliverButton);
        ASSERT_EQ(delivered.size(), 1u);
        // The hook must receive both pages in scan order, the one from the scanner's button and
        // the one from the window's.
        EXPECT_EQ(delivered[0], pages);
        EXPECT_TRUE(isWindowShown(d.main()));
        EXPECT_FALSE(isWindowEnabled(d.item(kDeliverButton)));
        EXPECT_TRUE(isWindowEnabled(d.item(kJobList)));
        EXPECT_TRUE(isWindowEnabled(d.item(kDefaultsButton)));
        EXPECT_FALSE(isWindowShown(d.item(kDeleteButton)));
        EXPECT_EQ(SavedPageCounter, 0);
        // Deleting the files is the delivery's business.
        for (const auto& page : pages)
            EXPECT_TRUE(Exists(page)) << page;

        // A delivery that could not write its pages keeps them, and with them the run: the
        // job list stays locked so another job cannot drop them, and Deliver can try again.
        takesPages = false;
        ASSERT_TRUE(d.scanPage(kScanColor));
        d.command(kDeliverButton);
        ASSERT_EQ(delivered.size(), 2u);
        EXPECT_EQ(TheJobInfo().outputCount, 1);
        EXPECT_TRUE(isWindowShown(d.main()));
        EXPECT_TRUE(isWindowEnabled(d.item(kDeliverButton)));
        EXPECT_FALSE(isWindowEnabled(d.item(kJobList)));
        EXPECT_FALSE(isWindowEnabled(d.item(kDefaultsButton)));
        EXPECT_TRUE(isWindowShown(d.item(kDeleteButton)));
    });
    EXPECT_TRUE(ran);
}

// Uses the regular delivery hook. The pages have nowhere to go, so the message must be followed by
// a window that still holds the page and lets Deliver be pressed again.
TEST(MainWindow, ScanJobWithoutAnApplicationKeepsItsRunOpen) {
    WindowRun run("scanjob");
    run.beforeOpen = [] { WriteUserValue("Default Job Info", "Purpose", 3); };
    const bool ran = run.run([&](WindowDriver& d) {
        ASSERT_TRUE(d.waitFirstPreview());
        // Stops here if the stored purpose was not taken over, since the checks below would then
        // describe another job.
        ASSERT_EQ(TheJobInfo().purpose, 3);
        ASSERT_TRUE(d.scanPage(kScanColor));
        uit::clearRecords();
        d.command(kDeliverButton);
        EXPECT_EQ(CountBoxes(loadString(179)), 1);
        EXPECT_TRUE(isWindowShown(d.main()));
        EXPECT_TRUE(isWindowEnabled(d.item(kDeliverButton)));
        EXPECT_FALSE(isWindowEnabled(d.item(kJobList)));
        EXPECT_TRUE(isWindowShown(d.item(kDeleteButton)));
        EXPECT_EQ(TheJobInfo().outputCount, 1);
    });
    EXPECT_TRUE(ran);
}

TEST(MainWindow, AdjustDialogLayoutRePlacesThePreviewAndItsTools) {
    WindowRun run("layout");
    // Written before the window opens, so that the placement is already done when the body
    // measures it.
    run.beforeOpen = [] { TheSettingsRoot().productKey().writeDword("Adjust Dialog Layout", 1); };
    const bool ran = run.run([&](WindowDriver& d) {
        const Size units = dialogBaseUnits();
        // Half of each base unit is the grid step. With units of 8 by 16 pixels, bx is 4 and by is
        // 8, which puts the frame at 8, 8.
        const int bx = units.width / 2, by = units.height / 2;
        const Rect frame = rectInParent(d.item(kPreviewFrame));
        EXPECT_EQ(frame.left, 2 * bx);
        EXPECT_EQ(frame.top, by);
        EXPECT_EQ(
            rectInParent(d.item(kPreviewPlaceholder)),
            Rect::fromSize(4 * bx, 2 * by, frame.width() - 6 * bx - 36, frame.height() - 2 * by));
        // The 36 pixels left free beside the placeholder are the button column. With by = 8 this
        // button stands at a height of 3 * 8 + 36 = 60, one button height below the column's start
        // at 24.
        EXPECT_EQ(rectInParent(d.item(kPreviewGray)),
                  Rect::fromSize(frame.width() - 36, 3 * by + 36, 36, 36));
        EXPECT_EQ(rectInParent(d.item(1044)),
                  Rect::fromSize(frame.width() + 5 * bx + 4, by + 60, 32, 32));
    });
    EXPECT_TRUE(ran);
}
