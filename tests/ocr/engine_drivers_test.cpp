// The drivers of the Windows OCR programs against a stand-in that records its command line
// and writes the result file the real program would: the exact arguments, the result named
// by the output rule, the pages deleted only once a result exists, and the failures (program
// missing, non-zero exit, no result, hang) keeping the pages in the run with a message.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ocr/discovery.h"
#include "ocr/engine_drivers.h"
#include "platform/ui/testing.h"
#include "platform/ui/window.h"
#include "scanrun/state/page_list.h"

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
        out_ = root_ + "/out/";
        fs::create_directories(out_);
        record_ = root_ + "/record.txt";
        ::setenv("PM_OCR_RECORD", record_.c_str(), 1);
        for (const char* name : {"PM_OCR_EXIT", "PM_OCR_HANG", "PM_OCR_NO_RESULT", "PM_OCR_STDERR"})
            ::unsetenv(name);
        // The working folder is made once per process: keep it for every test.
        static const std::string cache = [] {
            std::string pattern = (fs::temp_directory_path() / "pm-drv-cache-XXXXXX").string();
            return std::string(::mkdtemp(pattern.data()));
        }();
        ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        static const bool ui = pm::ui::initialise();
        (void)ui;
        uit::setScripted(true);
        uit::clearRecords();
        JobInfo& info = TheJobInfo();
        ReleasePageList(info);
        info.currentJob = {};
        CopyText(info.currentJob.filePath, out_);
        CopyText(info.currentJob.preFix, "P");
        info.currentJob.pad = 4;
        TheOcrDiscovery() = {};
    }
    void TearDown() override {
        ReleasePageList(TheJobInfo());
        fs::remove_all(root_);
    }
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
    std::vector<std::string> Runs() {
        std::vector<std::string> lines;
        std::ifstream in(record_);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    std::string root_, out_, record_;
};

bool Exists(const std::string& path) {
    return fs::exists(path);
}

TEST_F(Drivers, AbbyyPerPageNamesEachResultAndDeletesEachPageAfterIt) {
    TheOcrDiscovery().fineCmdFound = true;
    TheOcrDiscovery().abbyyEnginePath = PM_OCR_STANDIN;
    ::setenv("PM_OCR_OUT", "/out", 1);
    TheJobInfo().purpose = static_cast<uint16_t>(JobType::Ocr);
    TheJobInfo().currentJob.outPutType = 3;
    TheJobInfo().abbyyOcrLanguage = 172;
    const auto pages = Pages(3);
    ASSERT_TRUE(RunAbbyyCommandLine(TheJobInfo(), 5));
    const auto runs = Runs();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0], pages[0] + "|/fastmode|/lang|ChinesePRC|/out|" + out_ + "P0001.xls");
    EXPECT_EQ(runs[2], pages[2] + "|/fastmode|/lang|ChinesePRC|/out|" + out_ + "P0003.xls");
    for (const auto& page : pages)
        EXPECT_FALSE(Exists(page));
    EXPECT_TRUE(uit::messageBoxes().empty());

    // Sprint 6.0 puts the output first and has its own keyword for the row.
    TheOcrDiscovery().fineCmdFound = false;
    TheJobInfo().abbyyOcrLanguage = 165;
    TheJobInfo().currentJob.outPutType = 0;
    const auto more = Pages(1);
    ASSERT_TRUE(RunAbbyyCommandLine(TheJobInfo(), 5));
    EXPECT_EQ(Runs().back(), "/out|" + out_ + "P0001.txt|/lang|UzbekCyrillic|" + more[0]);
}

TEST_F(Drivers, HanEngineSwitchesInOrderAndOneListFileForTheWholeRun) {
    TheOcrDiscovery().hanEnginePath = PM_OCR_STANDIN;
    ::setenv("PM_OCR_OUT", "-O", 1);
    TheJobInfo().hanOcrLanguage = 2;
    TheJobInfo().hanPdfq = 8;
    TheJobInfo().currentJob.allPageToOne = 1;
    const auto pages = Pages(2);
    ASSERT_TRUE(RunHanEngine(TheJobInfo(), JobType::Pdf));
    ASSERT_EQ(Runs().size(), 1u);
    const std::string run = Runs()[0];
    EXPECT_EQ(run.substr(0, run.find("|-I")), "-O" + out_ + "P0001.pdf|-Fpdf|-Q80");
    EXPECT_NE(run.find("OCR.txt|-Ljapanese|-cnotori+notskew"), std::string::npos) << run;
    EXPECT_FALSE(Exists(pages[0]) || Exists(pages[1]));
    EXPECT_TRUE(Exists(out_ + "P0001.pdf"));

    // Per page, OCR job text output, automatic orientation: one run a page, no -Q, no -c.
    TheJobInfo().currentJob.allPageToOne = 0;
    TheJobInfo().currentJob.outPutType = 2;
    TheJobInfo().currentJob.pageOrientation = 5;
    const auto three = Pages(3);
    ASSERT_TRUE(RunHanEngine(TheJobInfo(), JobType::Ocr));
    const auto runs = Runs();
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[1], "-O" + out_ + "P0001.txt|-Ftxt|-I" + three[0] + "|-Ljapanese");
    EXPECT_EQ(runs[3], "-O" + out_ + "P0003.txt|-Ftxt|-I" + three[2] + "|-Ljapanese");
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        ::setenv(c.variable, c.value, 1);
        ::setenv("PM_OCR_STDERR", "engine: licence expired", 1);
        uit::clearRecords();
        ReleasePageList(TheJobInfo());
        const auto pages = Pages(2);
        EXPECT_FALSE(RunHanEngine(TheJobInfo(), JobType::Ocr));
        for (const auto& page : pages)
            EXPECT_TRUE(Exists(page));
        EXPECT_EQ(PageFiles(TheJobInfo()), pages);
        ASSERT_EQ(uit::messageBoxes().size(), 1u);
        EXPECT_NE(uit::messageBoxes()[0].text.find(c.said), std::string::npos)
            << uit::messageBoxes()[0].text;
        EXPECT_NE(uit::messageBoxes()[0].text.find("licence expired"), std::string::npos);
        ::unsetenv(c.variable);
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
    EXPECT_EQ(Runs().back(), "/out|" + out_ + "P0001.txt|" + pages[0] + "|" + pages[1]);
    TheJobInfo().currentJob.outPutType = 3;
    const auto excel = Pages(1);
    ASSERT_TRUE(RunSprintBasic(TheJobInfo()));
    EXPECT_EQ(Runs().back(), "/send|MSExcel|" + excel[0]);

    TheFineReader7().programPath = PM_OCR_STANDIN;
    TheJobInfo().currentJob.outPutType = 1;
    TheJobInfo().currentJob.allPageToOne = 0;
    const auto batch = Pages(1);
    ASSERT_TRUE(RunFineReaderBatch(TheJobInfo()));
    EXPECT_NE(Runs().back().find(batch[0] + "|/lang|German|/send|MSWord|/OptionsFile|"),
              std::string::npos)
        << Runs().back();
    EXPECT_FALSE(Exists(batch[0]));
}

TEST_F(Drivers, PsCrGetsItsPagesOnTheCommandLine) {
    TheOcrDiscovery().maxReaderPath = PM_OCR_STANDIN;
    ::setenv("PM_OCR_OUT", "/filename=", 1);
    TheJobInfo().currentJob.allPageToOne = 1;
    TheJobInfo().currentJob.outPutType = 1;
    const auto pages = Pages(2);
    ASSERT_TRUE(RunPsCr(TheJobInfo(), 2));
    EXPECT_EQ(Runs().back(), "/target=SAVED|/filetype=RTF|/filename=" + out_ + "P0001.rtf|" +
                                 pages[0] + "|" + pages[1]);
    EXPECT_FALSE(Exists(pages[0]));
}

} // namespace
