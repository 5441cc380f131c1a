// Page naming, the scan working folder and the run's prefix check.
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "scanrun/state/page_naming.h"
#include "scanrun/state/run_state.h"
#include "tests/settings/hive_fixture.h"

namespace pm::test {
namespace {

class PageNamingTest : public HiveTest {
  protected:
    // The page counter and the busy flag are globals shared by the tests, so they are reset before
    // each one. SetTempFolder then fills TempFolder, and its copy in folder_ is the prefix that
    // the expected paths start with.
    void SetUp() override {
        HiveTest::SetUp();
        ResetRunState();
        ASSERT_TRUE(SetTempFolder());
        folder_ = TempFolder;
    }
    std::string folder_;
    std::unique_ptr<JobInfo> info_ = std::make_unique<JobInfo>();
};

TEST_F(PageNamingTest, NameAndFormatFollowTheJob) {
    struct Case {
        JobType job;
        uint32_t outPutType;
        const char* name;
        uint32_t format;
    };
    // The job is decided before the output type: type 0 gives JPEG for File but BMP for Ocr, type
    // 2 gives PNG for Scan but BMP for Sorell, and type 3 gives JPEG for Pdf but BMP for Email.
    const Case cases[] = {
        {JobType::Pdf, 3, "Image0001.jpg", PageFormatJpeg},
        {JobType::Ocr, 0, "Image0001.bmp", PageFormatBmp},
        {JobType::File, 0, "Image0001.jpg", PageFormatJpeg},
        {JobType::File, 1, "Image0001.bmp", PageFormatBmp},
        {JobType::Scan, 2, "Image0001.png", PageFormatPng},
        {JobType::Email, 2, "Image0001.png", PageFormatPng},
        {JobType::Email, 3, "Image0001.bmp", PageFormatBmp},
        {JobType::Scan, 4, "Image0001.bmp", PageFormatBmp},
        {JobType::File, 5, "Image0001.bmp", PageFormatBmp},
        {JobType::Copy, 0, "untitled0001.bmp", PageFormatBmp},
        {JobType::Sorell, 2, "Image0001.bmp", PageFormatBmp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // NamePageFile raises the counter before it formats the name, so starting each row at 0
        // gives 0001.
        PageNameCounter = 0;
        info_->purpose = static_cast<uint16_t>(c.job);
        info_->currentJob.outPutType = c.outPutType;
        // Preset so that a call which left the format unwritten would show up below.
        info_->currentJob.fileFormat = 99;
        char path[260];
        EXPECT_EQ(NamePageFile(*info_, path), 1);
        EXPECT_EQ(std::string(path), folder_ + c.name);
        EXPECT_STREQ(CurrentPagePath, path);
        EXPECT_EQ(info_->currentJob.fileFormat, c.format);
        EXPECT_EQ(PageNameCounter, 1);
    }
}

TEST_F(PageNamingTest, CounterRunsOnAndAStoppedScanReusesItsName) {
    char first[260], second[260], again[260];
    NamePageFile(*info_, first);
    NamePageFile(*info_, second);
    // The counter goes from 2 back to 1, so the next call counts to 2 again and yields Image0002.
    --PageNameCounter; // the scan thread's step back after a stop
    NamePageFile(*info_, again);
    EXPECT_EQ(std::string(first), folder_ + "Image0001.jpg");
    EXPECT_EQ(std::string(second), folder_ + "Image0002.jpg");
    EXPECT_STREQ(again, second);

    PageNameCounter = 9999;
    char big[260];
    NamePageFile(*info_, big);
    // Four digits are a minimum width: 9999 + 1 is written in full as 10000.
    EXPECT_EQ(std::string(big), folder_ + "Image10000.jpg") << "more digits, no roll-over";
}

TEST_F(PageNamingTest, WorkingFolderIsPrivate) {
    ASSERT_FALSE(folder_.empty());
    EXPECT_EQ(folder_.back(), '/');
    struct stat st {};
    ASSERT_EQ(::stat(folder_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::getuid());
    // rfind with start position 0 can only match at the beginning, which makes it a prefix test.
    EXPECT_EQ(folder_.rfind(ProcessCacheFolder().string(), 0), 0u)
        << "under the user's own cache folder";
}

TEST_F(PageNamingTest, ARefusedPrefixLeavesNoRunBusy) {
    CopyText(info_->currentJob.preFix, "Old");
    CopyText(info_->currentJob.filePath, "/out/");
    int messages = 0;
    std::string edit = "bad:name";
    PrefixCheckHost host;
    // The lambda reads edit by reference, so assigning a new text below changes what the next
    // check sees.
    host.getEditText = [&] { return edit; };
    host.showMessage = [&](int, MessageIcon) { ++messages; };
    // Set by hand, standing for a scan that has claimed the run before its prefix is checked. A
    // refusal has to give the claim back, or later scans would find the run still busy.
    ScanBusy = true;
    EXPECT_FALSE(CheckPrefixForRun(*info_, host));
    EXPECT_FALSE(ScanBusy) << "the next scan can start";
    EXPECT_EQ(messages, 1);

    edit = "Good";
    ScanBusy = true;
    EXPECT_TRUE(CheckPrefixForRun(*info_, host));
    EXPECT_TRUE(ScanBusy) << "an accepted prefix leaves the run to the scan";
    EXPECT_STREQ(info_->currentJob.preFix, "Good");
}

} // namespace
} // namespace pm::test
