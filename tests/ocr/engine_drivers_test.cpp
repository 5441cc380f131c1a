// The drivers of the Windows OCR programs against a stand-in that records its command line
// and writes the result file the real program would: the exact arguments, the result named
// by the output rule, the pages deleted only once a result exists, and the failures (program
// missing, non-zero exit, no result, hang) keeping the pages in the run with a message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <dlfcn.h>

#include <leptonica/allheaders.h>

#include "ocr/discovery.h"
#include "ocr/engine_drivers.h"
#include "ocr/ocr_outputs.h"
#include "platform/core/registry.h"
#include "platform/core/system.h"
#include "platform/ui/testing.h"
#include "platform/ui/window.h"
#include "scanrun/state/page_list.h"
#include "settings/program_settings.h"
#include "shell/startup.h"

namespace fs = std::filesystem;
using namespace pm;
using namespace pm::ocr;
namespace uit = pm::ui::testing;

namespace {

class Drivers : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "pm-drv-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        // The trailing slash matters, because the expected names are built by plain joining: out_
        // + "P0001.xls".
        out_ = root_ + "/out/";
        fs::create_directories(out_);
        record_ = root_ + "/record.txt";
        ::setenv("PM_OCR_RECORD", record_.c_str(), 1);
        // The environment outlives a test, and a failed ASSERT leaves a test before its own
        // clean-up, so the failure switches are cleared up front.
        for (const char* name : {"PM_OCR_EXIT", "PM_OCR_HANG", "PM_OCR_NO_RESULT", "PM_OCR_STDERR",
                                 "PM_OCR_KEEP_TIFF"})
            ::unsetenv(name);
        // The working folder is made once per process: keep it for every test.
        static const std::string cache = [] {
            std::string pattern = (fs::temp_directory_path() / "pm-drv-cache-XXXXXX").string();
            return std::string(::mkdtemp(pattern.data()));
        }();
        ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        // A static initialiser runs once in the process, so the toolkit is not started again for
        // each test.
        static const bool ui = pm::ui::initialise();
        (void)ui;
        uit::setScripted(true);
        uit::clearRecords();
        JobInfo& info = TheJobInfo();
        // The page list belongs to the process-wide job. Pages left in it would join this test's
        // run and shift the expected names and counts. Below, only currentJob is replaced; purpose
        // and the language fields keep what an earlier test gave them.
        ReleasePageList(info);
        info.currentJob = {};
        CopyText(info.currentJob.filePath, out_);
        CopyText(info.currentJob.preFix, "P");
        // Prefix "P" and a pad of 4 give the stems the tests expect: page 1 becomes P0001.
        info.currentJob.pad = 4;
        TheOcrDiscovery() = {};
    }
    void TearDown() override {
        ReleasePageList(TheJobInfo());
        // Put the program folder back before root_ is removed, since UseProgramFolder may have
        // pointed it inside root_.
        shell::TheShellState().programFolder = programFolder_;
        fs::remove_all(root_);
    }
    // A program folder holding the real TIFF library and the stand-in page-list library.
    void UseProgramFolder(bool withPageList = true) {
        // Passing false leaves pmdata.so out, which is how a test gets a program folder without
        // the page-list library. TearDown undoes the change to the shell state.
        const std::string folder = root_ + "/program/";
        fs::create_directories(folder);
        fs::create_symlink(std::string(PM_PROGRAM_DIR) + "/Sambre.so", folder + "Sambre.so");
        if (withPageList)
            fs::create_symlink(PM_PMDATA_STANDIN, folder + "pmdata.so");
        programFolder_ = shell::TheShellState().programFolder;
        shell::TheShellState().programFolder = folder;
    }
    // Page files with pixels in them, for a driver that joins them into one TIFF.
    std::vector<std::string> ImagePages(int n) {
        std::vector<std::string> pages;
        for (int i = 1; i <= n; ++i) {
            // The space in the file name is deliberate input for the drivers: a path that was
            // split at the space would show up in the record as two arguments.
            const std::string page = root_ + "/page " + std::to_string(i) + ".png";
            Pix* pix = pixCreate(200, 260, 8);
            // Each page gets its own grey, 40, 80, 120 and so on, so a test can tell from one
            // pixel which page it is looking at. At 8 bits this works for up to six pages (240).
            pixSetAllArbitrary(pix, 40 * i);
            pixSetResolution(pix, 300, 300);
            pixWrite(page.c_str(), pix, IFF_PNG);
            pixDestroy(&pix);
            // The page joins the run in the same order as in the returned vector, so tests can
            // compare PageFiles() with that vector directly.
            AppendPageFile(TheJobInfo(), page);
            pages.push_back(page);
        }
        return pages;
    }
    // The files hold plain text and not a JPEG image, which is enough where a driver just hands
    // their names on. Names start again at "page 1.jpg" on each call, so a later call recreates
    // files that an earlier run deleted.
    std::vector<std::string> Pages(int n) {
        std::vector<std::string> pages;
        for (int i = 1; i <= n; ++i) {
            const std::string page = root_ + "/page " + std::to_string(i) + ".jpg";
            std::ofstream(page) << "page";
            AppendPageFile(TheJobInfo(), page);
            pages.push_back(page);
        }
        return pages;
    }
    // One element per recorded line. For the command-line programs a line is one run with its
    // arguments joined by "|"; for Readiris it is one script command. Lines pile up within a test,
    // so later checks use back() or count the earlier runs too. A missing record gives an empty
    // vector.
    std::vector<std::string> Runs() {
        std::vector<std::string> lines;
        std::ifstream in(record_);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // programFolder_ takes the current folder when the fixture is built, so TearDown restores the
    // right value even in tests that do not call UseProgramFolder.
    std::string root_, out_, record_, programFolder_ = shell::TheShellState().programFolder;
};

bool Exists(const std::string& path) {
    return fs::exists(path);
}

TEST_F(Drivers, AbbyyPerPageNamesEachResultAndDeletesEachPageAfterIt) {
    TheOcrDiscovery().fineCmdFound = true;
    TheOcrDiscovery().abbyyEnginePath = PM_OCR_STANDIN;
    ::setenv("PM_OCR_OUT", "/out", 1);
    TheJobInfo().purpose = static_cast<uint16_t>(JobType::Ocr);
    // The meaning of outPutType depends on the driver. Here 3 gives .xls and 0 gives .txt, while
    // RunHanEngine takes 2 for .txt and RunMaxReader takes 2 for .xls.
    TheJobInfo().currentJob.outPutType = 3;
    TheJobInfo().abbyyOcrLanguage = 172;
    const auto pages = Pages(3);
    ASSERT_TRUE(RunAbbyyCommandLine(TheJobInfo(), 5));
    const auto runs = Runs();
    ASSERT_EQ(runs.size(), 3u);
    // Language 172 becomes the keyword ChinesePRC. The page comes first and the output last, and
    // the number in the output name follows the page: first page P0001, third page P0003.
    EXPECT_EQ(runs[0], pages[0] + "|/fastmode|/lang|ChinesePRC|/out|" + out_ + "P0001.xls");
    EXPECT_EQ(runs[2], pages[2] + "|/fastmode|/lang|ChinesePRC|/out|" + out_ + "P0003.xls");
    for (const auto& page : pages)
        EXPECT_FALSE(Exists(page));
    EXPECT_TRUE(uit::messageBoxes().empty());

    // The delete command finds the last page's result through the number table, even after
    // the panel's prefix changed, and leaves the other pages' results alone.
    EXPECT_EQ(delivery::PageOutputName(delivery::NumberTable::Ocr, 1), out_ + "P0002.xls");
    // If the delete command rebuilt the name from the current prefix, it would look for
    // Other0003.xls and leave P0003.xls behind.
    CopyText(TheJobInfo().currentJob.preFix, "Other");
    DeleteLastOcrOutput();
    EXPECT_FALSE(Exists(out_ + "P0003.xls"));
    EXPECT_TRUE(Exists(out_ + "P0001.xls") && Exists(out_ + "P0002.xls"));
    CopyText(TheJobInfo().currentJob.preFix, "P");

    // Sprint 6.0 puts the output first and has its own keyword for the row.
    TheOcrDiscovery().fineCmdFound = false;
    TheJobInfo().abbyyOcrLanguage = 165;
    TheJobInfo().currentJob.outPutType = 0;
    const auto more = Pages(1);
    ASSERT_TRUE(RunAbbyyCommandLine(TheJobInfo(), 5));
    // The record still holds the three earlier runs, so just the last line is compared.
    EXPECT_EQ(Runs().back(), "/out|" + out_ + "P0001.txt|/lang|UzbekCyrillic|" + more[0]);
}

TEST_F(Drivers, AbbyyOneDocumentReadsOneTiffOfAllPagesAndKeepsThePagesUntilItDelivered) {
    // The driver joins the pages with the TIFF library from the program folder, so that folder has
    // to be set up before the run.
    UseProgramFolder();
    TheOcrDiscovery().fineCmdFound = true;
    TheOcrDiscovery().abbyyEnginePath = PM_OCR_STANDIN;
    ::setenv("PM_OCR_OUT", "/out", 1);
    const std::string kept = root_ + "/given.tif";
    ::setenv("PM_OCR_KEEP_TIFF", kept.c_str(), 1);
    JobInfo& info = TheJobInfo();
    info.purpose = static_cast<uint16_t>(JobType::Pdf);
    info.currentJob.allPageToOne = 1;
    info.abbyyOcrLanguage = 172;

    // The program fails: the pages stay in the run, the joined TIFF does not stay behind.
    ::setenv("PM_OCR_EXIT", "2", 1);
    const auto pages = ImagePages(3);
    EXPECT_FALSE(RunAbbyyCommandLine(info, 5));
    // The list must be equal, order included, because the second delivery below runs from this
    // same list without adding pages again.
    EXPECT_EQ(PageFiles(info), pages);
    for (const auto& page : pages)
        EXPECT_TRUE(Exists(page));
    ASSERT_EQ(Runs().size(), 1u);
    // The first argument ends at the first "|". The joined TIFF sits in the working folder and
    // takes the stem of the result, P0001.
    const std::string tiff = Runs()[0].substr(0, Runs()[0].find('|'));
    EXPECT_EQ(tiff, sys::scanWorkingFolder() + "P0001.tif");
    EXPECT_FALSE(Exists(tiff));
    EXPECT_FALSE(Exists(out_ + "P0001.PDF"));

    // Deliver again: one TIFF of the three pages in order goes to the program.
    ::unsetenv("PM_OCR_EXIT");
    // The failed run put up a message. Dropping it makes the later check for no messages speak of
    // the second run alone.
    uit::clearRecords();
    ASSERT_TRUE(RunAbbyyCommandLine(info, 5));
    // The failed run left no P0001.PDF behind, so the second delivery gets the same number and the
    // same TIFF name again.
    EXPECT_EQ(Runs().back(), tiff + "|/fastmode|/lang|ChinesePRC|/out|" + out_ + "P0001.PDF");
    using CheckFn = int (*)(const char*, int*);
    // The test opens the TIFF library itself, to have the page count confirmed by something other
    // than the driver.
    void* sambre = ::dlopen((std::string(PM_PROGRAM_DIR) + "/Sambre.so").c_str(), RTLD_NOW);
    ASSERT_TRUE(sambre);
    const auto check = reinterpret_cast<CheckFn>(::dlsym(sambre, "Sambre_CheckFile"));
    int count = 0;
    ASSERT_TRUE(check);
    EXPECT_EQ(check(kept.c_str(), &count), 0);
    EXPECT_EQ(count, 3);
    // Leptonica counts TIFF pages from zero, so 1 is the second page, which ImagePages filled with
    // 40 * 2 = 80. Another value here would mean that the pages were joined in the wrong order.
    Pix* second = pixReadTiff(kept.c_str(), 1);
    ASSERT_TRUE(second);
    l_uint32 value = 0;
    pixGetPixel(second, 10, 10, &value);
    EXPECT_EQ(value, 80u); // the second page's grey
    pixDestroy(&second);
    ::dlclose(sambre);
    EXPECT_TRUE(Exists(out_ + "P0001.PDF"));
    EXPECT_FALSE(Exists(tiff));
    for (const auto& page : pages)
        EXPECT_FALSE(Exists(page));
    EXPECT_TRUE(PageFiles(info).empty());
    EXPECT_TRUE(uit::messageBoxes().empty());
    // Three pages in one document: not the last page's own to delete.
    DeleteLastOcrOutput();
    EXPECT_TRUE(Exists(out_ + "P0001.PDF"));
}

TEST_F(Drivers, HanEngineSwitchesInOrderAndOneListFileForTheWholeRun) {
    TheOcrDiscovery().hanEnginePath = PM_OCR_STANDIN;
    ::setenv("PM_OCR_OUT", "-O", 1);
    // These two settings reach the command line in another form: language 2 becomes -Ljapanese,
    // and a quality of 8 becomes -Q80.
    TheJobInfo().hanOcrLanguage = 2;
    TheJobInfo().hanPdfq = 8;
    TheJobInfo().currentJob.allPageToOne = 1;
    const auto pages = Pages(2);
    ASSERT_TRUE(RunHanEngine(TheJobInfo(), JobType::Pdf));
    ASSERT_EQ(Runs().size(), 1u);
    const std::string run = Runs()[0];
    // Compare up to "|-I" only: what follows is the path of the list file, which lies outside the
    // test's own folder. The next check covers its file name and the switches after it.
    EXPECT_EQ(run.substr(0, run.find("|-I")), "-O" + out_ + "P0001.pdf|-Fpdf|-Q80");
    EXPECT_NE(run.find("OCR.txt|-Ljapanese|-cnotori+notskew"), std::string::npos) << run;
    EXPECT_FALSE(Exists(pages[0]) || Exists(pages[1]));
    EXPECT_TRUE(Exists(out_ + "P0001.pdf"));
    // A document of two pages is not the last page's own: the delete command keeps it.
    DeleteLastOcrOutput();
    EXPECT_TRUE(Exists(out_ + "P0001.pdf"));

    // Per page, OCR job text output, automatic orientation: one run a page, no -Q, no -c.
    TheJobInfo().currentJob.allPageToOne = 0;
    TheJobInfo().currentJob.outPutType = 2;
    // Orientation 5 is what removes the -c switch: the first run had -cnotori+notskew, while the
    // lines expected below end at the language.
    TheJobInfo().currentJob.pageOrientation = 5;
    const auto three = Pages(3);
    ASSERT_TRUE(RunHanEngine(TheJobInfo(), JobType::Ocr));
    const auto runs = Runs();
    // One run for the document above plus three for the pages here, so the per-page lines start at
    // index 1.
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[1], "-O" + out_ + "P0001.txt|-Ftxt|-I" + three[0] + "|-Ljapanese");
    EXPECT_EQ(runs[3], "-O" + out_ + "P0003.txt|-Ftxt|-I" + three[2] + "|-Ljapanese");
    // Now each result belongs to a single page, so the delete command may remove the last one,
    // P0003.txt, and leaves P0002.txt alone.
    DeleteLastOcrOutput();
    EXPECT_FALSE(Exists(out_ + "P0003.txt"));
    EXPECT_TRUE(Exists(out_ + "P0002.txt"));
}

TEST_F(Drivers, FailuresKeepThePagesAndSayWhat) {
    TheOcrDiscovery().hanEnginePath = PM_OCR_STANDIN;
    ::setenv("PM_OCR_OUT", "-O", 1);
    ::setenv("PAGEMINT_OCR_TIME_LIMIT", "1", 1);
    struct Case {
        const char* variable;
        const char* value;
        const char* said;
    } cases[] = {
        {"PM_OCR_EXIT", "3", "exit code 3"},
        {"PM_OCR_NO_RESULT", "1", "left no result"},
        {"PM_OCR_HANG", "1", "did not finish in time"},
    };
    // The three cases share one set of checks, since the promise to the user is the same whatever
    // went wrong. The short time limit set above keeps the hanging case from holding up the test.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        ::setenv(c.variable, c.value, 1);
        ::setenv("PM_OCR_STDERR", "engine: licence expired", 1);
        uit::clearRecords();
        // A failed run leaves its pages in the list. Without this, the second case would start
        // with four pages and the comparison with PageFiles() would fail.
        ReleasePageList(TheJobInfo());
        const auto pages = Pages(2);
        EXPECT_FALSE(RunHanEngine(TheJobInfo(), JobType::Ocr));
        for (const auto& page : pages)
            EXPECT_TRUE(Exists(page));
        // Nothing was written, so the delete command has nothing of this run to remove.
        EXPECT_EQ(delivery::RecordedPages(delivery::NumberTable::Ocr), 0u);
        EXPECT_EQ(PageFiles(TheJobInfo()), pages);
        ASSERT_EQ(uit::messageBoxes().size(), 1u);
        EXPECT_NE(uit::messageBoxes()[0].text.find(c.said), std::string::npos)
            << uit::messageBoxes()[0].text;
        // The program's own error text has to reach the user along with the driver's reason.
        EXPECT_NE(uit::messageBoxes()[0].text.find("licence expired"), std::string::npos);
        ::unsetenv(c.variable);
        // The run kept these files, so the test removes them itself before the next case.
        for (const auto& page : pages)
            fs::remove(page);
    }
    // A program that is not there.
    TheOcrDiscovery().hanEnginePath = root_ + "/missing/Tavrin 6.exe";
    uit::clearRecords();
    ReleasePageList(TheJobInfo());
    const auto pages = Pages(1);
    EXPECT_FALSE(RunHanEngine(TheJobInfo(), JobType::Ocr));
    EXPECT_TRUE(Exists(pages[0]));
    ASSERT_EQ(uit::messageBoxes().size(), 1u);
    EXPECT_NE(uit::messageBoxes()[0].text.find("could not be started"), std::string::npos);
    ::unsetenv("PAGEMINT_OCR_TIME_LIMIT");
}

TEST_F(Drivers, SprintBasicAndFineReaderBatchCommands) {
    TheOcrDiscovery().abbyyEnginePath = PM_OCR_STANDIN;
    ::setenv("PM_OCR_OUT", "/out", 1);
    TheJobInfo().currentJob.allPageToOne = 1;
    const auto pages = Pages(2);
    ASSERT_TRUE(RunSprintBasic(TheJobInfo()));
    // As one document, all pages go on a single command line after the output name, with no joined
    // TIFF and no list file.
    EXPECT_EQ(Runs().back(), "/out|" + out_ + "P0001.txt|" + pages[0] + "|" + pages[1]);
    TheJobInfo().currentJob.outPutType = 3;
    const auto excel = Pages(1);
    ASSERT_TRUE(RunSprintBasic(TheJobInfo()));
    // For type 3 the text is sent to Excel, so the command line names no output file.
    EXPECT_EQ(Runs().back(), "/send|MSExcel|" + excel[0]);

    // The batch driver takes its program from TheFineReader7() and not from the discovery record,
    // so setting abbyyEnginePath is not enough here.
    TheFineReader7().programPath = PM_OCR_STANDIN;
    TheJobInfo().currentJob.outPutType = 1;
    TheJobInfo().currentJob.allPageToOne = 0;
    const auto batch = Pages(1);
    ASSERT_TRUE(RunFineReaderBatch(TheJobInfo()));
    // Search for a part of the line, because the path of the options file follows it.
    EXPECT_NE(Runs().back().find(batch[0] + "|/lang|German|/send|MSWord|/OptionsFile|"),
              std::string::npos)
        << Runs().back();
    // No result file is named on this command line, yet the page is deleted once the run has
    // succeeded.
    EXPECT_FALSE(Exists(batch[0]));
}

TEST_F(Drivers, MaxReaderGetsItsPagesThroughThePageListLibrary) {
    UseProgramFolder();
    TheOcrDiscovery().maxReaderPath = PM_OCR_STANDIN;
    ::setenv("PM_OCR_OUT", "/filename=", 1);
    const std::string calls = root_ + "/pmdata.txt";
    ::setenv("PM_PMDATA_RECORD", calls.c_str(), 1);
    JobInfo& info = TheJobInfo();
    info.currentJob.allPageToOne = 1;
    info.currentJob.outPutType = 2;
    const auto pages = Pages(2);
    // The program is not given the pages on its command line. They are written into this data
    // file, and the /r switch names it.
    const std::string data = out_ + "MR33.rd";
    // Found through the vendor's key, it is told where to save.
    ASSERT_TRUE(RunMaxReader(info, 2, true));
    EXPECT_EQ(Runs().back(),
              "/target=SAVED|/filetype=XLS|/filename=" + out_ + "P0001.xls|/r|" + data);
    std::vector<std::string> lines;
    {
        std::ifstream in(calls);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
    }
    // The order is part of the contract with the library: open, the number of pages, one call per
    // page in run order, then close.
    EXPECT_EQ(lines, (std::vector<std::string>{"open " + data + " 1", "count 2", "file " + pages[0],
                                               "file " + pages[1], "close"}));
    // The data file sits in the user's output folder, so it must not stay there after the run.
    EXPECT_FALSE(Exists(data));
    EXPECT_TRUE(Exists(out_ + "P0001.xls"));
    EXPECT_FALSE(Exists(pages[0]) || Exists(pages[1]));

    // Found through App Paths, it keeps its result itself: no output name.
    info.currentJob.allPageToOne = 0;
    info.currentJob.outPutType = 0;
    const auto one = Pages(1);
    ASSERT_TRUE(RunMaxReader(info, 1, false));
    // The flag passed as false changes two things: "saved" is in small letters and /filename= is
    // missing. Type 0 gives DOC here.
    EXPECT_EQ(Runs().back(), "/target=saved|/filetype=DOC|/r|" + data);
    EXPECT_FALSE(Exists(one[0]));
}

TEST_F(Drivers, MaxReaderWithoutThePageListLibraryKeepsThePages) {
    // The program itself is present, so the missing library is the one reason for this run to
    // fail.
    UseProgramFolder(false);
    TheOcrDiscovery().maxReaderPath = PM_OCR_STANDIN;
    const auto pages = Pages(1);
    EXPECT_FALSE(RunMaxReader(TheJobInfo(), 1, true));
    EXPECT_EQ(PageFiles(TheJobInfo()), pages);
    EXPECT_TRUE(Exists(pages[0]));
    ASSERT_EQ(uit::messageBoxes().size(), 1u);
    // The message has to name the library, so that the user can tell which file is missing.
    EXPECT_NE(uit::messageBoxes()[0].text.find("pmdata.so"), std::string::npos);
}

TEST_F(Drivers, PsCrGetsItsPagesOnTheCommandLine) {
    TheOcrDiscovery().maxReaderPath = PM_OCR_STANDIN;
    ::setenv("PM_OCR_OUT", "/filename=", 1);
    TheJobInfo().currentJob.allPageToOne = 1;
    TheJobInfo().currentJob.outPutType = 1;
    const auto pages = Pages(2);
    // No program folder is set up in this test: this driver passes the pages as arguments and does
    // without the page-list library.
    ASSERT_TRUE(RunPsCr(TheJobInfo(), 2));
    EXPECT_EQ(Runs().back(), "/target=SAVED|/filetype=RTF|/filename=" + out_ + "P0001.rtf|" +
                                 pages[0] + "|" + pages[1]);
    EXPECT_FALSE(Exists(pages[0]));
}

// Readiris's automation object is a Windows component: a stand-in library registered under
// its class id records the script and writes the result as Readiris would inside the calls.
class Readiris : public Drivers {
  protected:
    void SetUp() override {
        // The base goes first because it creates root_ and record_, and because it resets
        // currentJob, which would undo the prefix "R" set below.
        Drivers::SetUp();
        ::setenv("PM_READIRIS_RECORD", record_.c_str(), 1);
        ::unsetenv("PM_READIRIS_NO_RESULT");
        std::ofstream(root_ + "/machine.reg")
            << "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\CLSID\\{200E5A67-8693-4998-8D07-F70E8513A427}"
               "\\InprocServer32]\n@=\"" PM_READIRIS_STANDIN "\"\n";
        reg::setHivePath(reg::Root::LocalMachine, root_ + "/machine.reg");
        // Mail and the opener are the desktop's programs: stand-ins on the PATH record them.
        bin_ = root_ + "/bin";
        fs::create_directories(bin_);
        // Each call leaves its arguments, one a line, in calls/<program>.<pid>.
        fs::create_directories(root_ + "/calls");
        for (const char* program : {"xdg-email", "xdg-open"}) {
            const std::string file = root_ + "/calls/" + program;
            // The script writes to a .tmp file and then renames it within the same folder, so
            // Calls() cannot pick up a half-written list. $$ is the shell's process id, which
            // keeps two calls of the same program apart.
            std::ofstream(bin_ + "/" + program)
                << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << file
                << ".tmp$$\"\nmv \"" << file << ".tmp$$\" \"" << file << ".$$\"\n";
            // A file made by a stream is not executable, and a search of the PATH would not start
            // it.
            fs::permissions(bin_ + "/" + program, fs::perms::owner_all);
        }
        // getenv may return null, and building a std::string from null is undefined behaviour,
        // hence the fallback to an empty string.
        path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", (bin_ + ":" + path_).c_str(), 1);
        ::unsetenv("PAGEMINT_OPENER");
        ProgramSettings& program = TheProgramSettings();
        program.readirisLanguage = 9;
        program.readirisSecondLanguageCount = 1;
        program.secondLanguages[0] = 6;
        JobInfo& info = TheJobInfo();
        info.purpose = static_cast<uint16_t>(JobType::Ocr);
        // The base fixture leaves the ocr and pdf records alone, so they are emptied here before
        // the tests set their own fields.
        info.ocr = {};
        info.ocr.bookMark = 1;
        info.ocr.purpose = 1; // neither open nor mail
        info.pdf = {};
        CopyText(info.currentJob.preFix, "R");
    }
    void TearDown() override {
        ::setenv("PATH", path_.c_str(), 1);
        // The hive file lies inside root_, which the base TearDown removes, so the registry lets
        // go of it first.
        reg::setHivePath(reg::Root::LocalMachine, "");
        Drivers::TearDown();
    }
    // The argument lists of the calls of a desktop program that have ended.
    std::vector<std::vector<std::string>> Calls(const std::string& program) {
        std::vector<std::vector<std::string>> calls;
        for (const auto& entry : fs::directory_iterator(root_ + "/calls")) {
            const std::string name = entry.path().filename().string();
            // rfind with position 0 tests for a prefix. Names with .tmp belong to calls that are
            // still writing.
            if (name.rfind(program + ".", 0) != 0 || name.find(".tmp") != std::string::npos)
                continue;
            std::ifstream in(entry.path());
            calls.emplace_back();
            for (std::string line; std::getline(in, line);)
                calls.back().push_back(line);
        }
        // Directory order is unspecified and process ids say nothing about the order of the calls.
        // Sorting by arguments lets a test compare with a fixed list.
        std::sort(calls.begin(), calls.end());
        return calls;
    }
    // Waits (generously) for `count` calls of `program`.
    std::vector<std::vector<std::string>> Started(const std::string& program, size_t count) {
        // The desktop programs may still be running when the driver returns, so poll: 600 waits of
        // 100 ms make at most about a minute. On a timeout the calls found so far are returned,
        // and the caller's check on them fails.
        for (int i = 0; i < 600 && Calls(program).size() < count; ++i)
            ::usleep(100000);
        return Calls(program);
    }
    std::string bin_, path_;
};

TEST_F(Readiris, OneDocumentScriptInOrderAndTheResultMailed) {
    TheJobInfo().currentJob.allPageToOne = 1;
    // In these tests a purpose of 2 mails the result, 0 opens it and 1 does neither.
    TheJobInfo().ocr.purpose = 2;
    const auto pages = Pages(2);
    ASSERT_TRUE(RunReadirisScript(TheJobInfo(), ReadirisVariant::Doc));
    const std::string output = out_ + "R0001.doc";
    // The settings come before the pages, each page is an [input] followed by [scan_multipage],
    // and one [output] and one [ocr] close the document. The language settings 9 and 6 from SetUp
    // appear as arguments.
    const std::vector<std::string> expected = {
        "create {200E5A67-8693-4998-8D07-F70E8513A427} {FFFF908A-F7D0-45A4-BF08-6CD1E23861B4}",
        "[new_document]",
        "[pdf_params](on)",
        "[INCLUDEGRAPHICS](off)",
        "[ENCODECOLOR](off)",
        "[INSERT_COLUMN_BREAK](off)",
        "[PAGE_DESKEW](off)",
        "[input](" + pages[0] + ")",
        "[scan_multipage]",
        "[input](" + pages[1] + ")",
        "[scan_multipage]",
        "[OPTIONS_GRAPHICS_ADVANCED](0,0,0)",
        "[LANGUAGE_OCR](9)",
        "[LANGUAGE_SEC_OCR](6)",
        "[fmttext](44,1,1)",
        "[output](" + output + ",NEW)",
        "[ocr]",
        "release"};
    // The whole record is compared, so an extra or moved command fails the test just as a missing
    // one does.
    EXPECT_EQ(Runs(), expected);
    EXPECT_TRUE(Exists(output));
    EXPECT_FALSE(Exists(pages[0]) || Exists(pages[1]));
    EXPECT_TRUE(PageFiles(TheJobInfo()).empty());
    const auto mailed = Started("xdg-email", 1);
    ASSERT_EQ(mailed.size(), 1u);
    ASSERT_GE(mailed[0].size(), 2u);
    // Check just the last two arguments, which leaves the driver free to put other options before
    // the attachment.
    EXPECT_EQ(std::vector<std::string>(mailed[0].end() - 2, mailed[0].end()),
              (std::vector<std::string>{"--attach", output}));
    // A document of two pages is not the last page's own to delete.
    DeleteLastOcrOutput();
    EXPECT_TRUE(Exists(output));
}

TEST_F(Readiris, ScriptPerPageEachResultOpenedAndTheLastDeletable) {
    TheJobInfo().ocr.purpose = 0;
    // With these settings the graphics options change from (0,0,0) in the one-document script to
    // (0,1,0). The value 150 appears nowhere in the expected commands.
    TheJobInfo().ocr.retainOrReduce = 1;
    TheJobInfo().ocr.blackAndWhite = 1;
    TheJobInfo().ocr.reduceDpi = 150;
    TheJobInfo().currentJob.pageOrientation = 5;
    const auto pages = Pages(2);
    ASSERT_TRUE(RunReadirisScript(TheJobInfo(), ReadirisVariant::Doc));
    const auto runs = Runs();
    // The order differs from the one-document script: [input] comes straight after [new_document],
    // ahead of the settings. Orientation 5 adds [AUTO_ORIENTATION], and [ONE_OUTPUT_FILE_PER_PAGE]
    // is switched on.
    const std::vector<std::string> firstPage = {"[new_document]",
                                                "[input](" + pages[0] + ")",
                                                "[pdf_params](on)",
                                                "[INCLUDEGRAPHICS](off)",
                                                "[ENCODECOLOR](off)",
                                                "[INSERT_COLUMN_BREAK](off)",
                                                "[PAGE_DESKEW](off)",
                                                "[AUTO_ORIENTATION](on)",
                                                "[scan_multipage]",
                                                "[ONE_OUTPUT_FILE_PER_PAGE](on)",
                                                "[OPTIONS_GRAPHICS_ADVANCED](0,1,0)",
                                                "[LANGUAGE_OCR](9)",
                                                "[LANGUAGE_SEC_OCR](6)",
                                                "[fmttext](44,1,1)",
                                                "[output](" + out_ + "R0001.doc,NEW)",
                                                "[ocr]"};
    // The object is created once and released once for the run, which gives the 2. With 16
    // commands a page, two pages make 34 lines.
    ASSERT_EQ(runs.size(), 2 + 2 * firstPage.size());
    EXPECT_EQ(std::vector<std::string>(runs.begin() + 1, runs.begin() + 1 + firstPage.size()),
              firstPage);
    // Index 18 skips the create line, the 16 commands of the first page and the second page's
    // [new_document].
    EXPECT_EQ(runs[1 + firstPage.size() + 1], "[input](" + pages[1] + ")");
    // The script ends with [output], [ocr] and release, so the output line is third from the end.
    EXPECT_EQ(runs[runs.size() - 3], "[output](" + out_ + "R0002.doc,NEW)");
    EXPECT_TRUE(Exists(out_ + "R0001.doc") && Exists(out_ + "R0002.doc"));
    // Each result is opened.
    EXPECT_EQ(Started("xdg-open", 2),
              (std::vector<std::vector<std::string>>{{out_ + "R0001.doc"}, {out_ + "R0002.doc"}}));
    EXPECT_TRUE(Calls("xdg-email").empty());
    DeleteLastOcrOutput();
    EXPECT_FALSE(Exists(out_ + "R0002.doc"));
    EXPECT_TRUE(Exists(out_ + "R0001.doc"));
}

TEST_F(Readiris, ImagePdfAndTheOcrJobsSearchablePdfAreNeitherOpenedNorMailed) {
    // The image PDF of the PDF job: no recognition, so no language, format or [ocr].
    TheJobInfo().purpose = static_cast<uint16_t>(JobType::Pdf);
    // Although the test's name says otherwise, this first run is mailed: the PDF record's purpose
    // is 2 and the job is a PDF job, so one call of xdg-email is expected below.
    TheJobInfo().pdf.purpose = 2;
    TheJobInfo().currentJob.allPageToOne = 1;
    const auto pages = Pages(1);
    ASSERT_TRUE(RunReadirisScript(TheJobInfo(), ReadirisVariant::ImagePdf));
    auto runs = Runs();
    // The last line is the release, so the save command is the one before it.
    EXPECT_EQ(runs[runs.size() - 2], "[saveimg_multi](" + out_ + "R0001.PDF,99)");
    for (const auto& line : runs)
        EXPECT_TRUE(line.find("LANGUAGE") == std::string::npos && line != "[ocr]") << line;
    EXPECT_EQ(Started("xdg-email", 1).size(), 1u);

    // The OCR job's searchable PDF takes its purpose from the PDF record, and runs for the OCR
    // job never hand it on.
    fs::remove(record_);
    // For a PDF job the purpose of 0 set below would be a request to open the result. With the job
    // type set to OCR, neither program may be called.
    TheJobInfo().purpose = static_cast<uint16_t>(JobType::Ocr);
    TheJobInfo().pdf.purpose = 0;
    Pages(1);
    ASSERT_TRUE(RunReadirisScript(TheJobInfo(), ReadirisVariant::SearchablePdf));
    // Counted from the end: format, output, [ocr], release. The searchable PDF uses format 54
    // where the Word document used 44.
    EXPECT_EQ(Runs()[Runs().size() - 4], "[fmttext](54,1,1)");
    // R0001.PDF from the first run is still in the folder, and the second run takes the next
    // number.
    EXPECT_TRUE(Exists(out_ + "R0002.PDF"));
    ::usleep(500000);
    // A call that should not happen cannot be waited for, so the pause above gives a stray one
    // time to appear. The single mail call counted next is the one from the first run.
    EXPECT_TRUE(Calls("xdg-open").empty());
    EXPECT_EQ(Calls("xdg-email").size(), 1u);
}

TEST_F(Readiris, NoObjectOrNoResultKeepsThePages) {
    ::setenv("PM_READIRIS_NO_RESULT", "1", 1);
    const auto pages = Pages(2);
    // The script runs here but writes no file, and the driver has to notice that by itself before
    // it deletes any page.
    EXPECT_FALSE(RunReadirisScript(TheJobInfo(), ReadirisVariant::Rtf));
    EXPECT_EQ(PageFiles(TheJobInfo()), pages);
    EXPECT_TRUE(Exists(pages[0]) && Exists(pages[1]));
    ASSERT_EQ(uit::messageBoxes().size(), 1u);
    EXPECT_NE(uit::messageBoxes()[0].text.find("left no result"), std::string::npos);

    // Without a hive the class id leads to no library, so the object cannot be created. The pages
    // need not be queued again, because the failure above left them in the run.
    reg::setHivePath(reg::Root::LocalMachine, "");
    // Forget the first failure's message, so that the count of one below belongs to the second.
    uit::clearRecords();
    EXPECT_FALSE(RunReadirisScript(TheJobInfo(), ReadirisVariant::Rtf));
    EXPECT_EQ(PageFiles(TheJobInfo()), pages);
    ASSERT_EQ(uit::messageBoxes().size(), 1u);
    EXPECT_NE(uit::messageBoxes()[0].text.find("automation object"), std::string::npos);
}

} // namespace
