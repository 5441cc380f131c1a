// Pages that do not end as page files: stopped by the user, failed by the scanner, not
// written. None leaves a file, a list entry or a changed counter behind, every one gives the
// borrowed settings back, and each scanner fault reaches its message.
#include <cctype>
#include <cstring>
#include <string>

#include "imaging/pipeline/progress.h"
#include "pipeline_fixture.h"
#include "scanrun/state/run_state.h"
#include "settings/program_settings.h"

namespace pm::test {
namespace {

// The run as it was before the page, and the black-and-white job's grey settings.
struct Snapshot {
    uint16_t outputCount;
    int32_t saved;
    std::string lastPagePath;
    uint32_t lastScanIsOdd;
    int32_t cropLeft;
    ToneScanSettings grey;
    static Snapshot take() {
        const JobInfo& info = TheJobInfo();
        return {info.outputCount, SavedPageCounter,    LastPagePath, info.currentJob.lastScanIsOdd,
                info.cropLeft,    info.currentJob.gray};
    }
};

class Stops : public PipelineTest {
  protected:
    // A black-and-white page with crop and deskew borrows the grey settings; one page goes
    // through first so that the list and counters are not trivially empty.
    void SetUp() override {
        PipelineTest::SetUp();
        SetJob(0, 100, JobType::Ocr);
        TheJobInfo().currentJob.pageOrientation = 3;
        TheJobInfo().currentJob.gray = ToneScanSettings{300, 5, 1, 7, -9, 120, 1};
        ASSERT_EQ(Scan(true, true), PageOutcome::Saved);
        before_ = Snapshot::take();
        files_ = FilesInTempFolder().size();
        view_.errors.clear();
    }

    void ExpectNothingChanged() {
        const Snapshot now = Snapshot::take();
        EXPECT_EQ(now.outputCount, before_.outputCount);
        EXPECT_EQ(now.saved, before_.saved);
        EXPECT_EQ(now.lastPagePath, before_.lastPagePath);
        EXPECT_EQ(now.lastScanIsOdd, before_.lastScanIsOdd);
        EXPECT_EQ(now.cropLeft, before_.cropLeft);
        EXPECT_EQ(std::memcmp(&now.grey, &before_.grey, sizeof now.grey), 0);
        EXPECT_EQ(TheJobInfo().currentJob.mode, 0);
        EXPECT_FALSE(ScanningBwAsGrey());
        EXPECT_EQ(FilesInTempFolder().size(), files_) << "a stray file in the scan folder";
        EXPECT_TRUE(view_.timerRunning);
        EXPECT_FALSE(view_.progressShown);
    }

    Snapshot before_{};
    size_t files_ = 0;
};

struct StopCase {
    const char* name;
    int status; // the step in which the user presses stop
    int percent;
    bool large; // per-step progress only runs for large pages
};

class StopPressed : public Stops, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopPressed, LeavesNothingBehind) {
    const StopCase& c = GetParam();
    if (c.large)
        TheProgramSettings().imageSizeThreshold = 1;
    view_.stopInStatus = c.status;
    view_.stopAt = c.percent;
    EXPECT_EQ(Scan(true, true), PageOutcome::Cancelled);
    EXPECT_TRUE(CancelRequested) << "the scan thread must see that the page was stopped";
    EXPECT_TRUE(view_.errors.empty());
    ExpectNothingChanged();
}

INSTANTIATE_TEST_SUITE_P(
    Steps, StopPressed,
    ::testing::Values(StopCase{"reading", kStringReadingPage, 30, false},
                      StopCase{"reading_first_block", kStringReadingPage, 0, false},
                      StopCase{"deskewing_large", kStringDetectingPage, 0, true},
                      StopCase{"rotating_large", kStringRotating, 0, true},
                      StopCase{"saving_large", kStringSaving, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct FaultCase {
    const char* control; // a control line for the virtual scanner
    int message;
};

class ScannerFault : public Stops, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(ScannerFault, ReachesItsMessage) {
    const FaultCase& c = GetParam();
    Control(c.control);
    EXPECT_EQ(Scan(true, true), PageOutcome::Failed);
    EXPECT_EQ(view_.errors, std::vector<int>{c.message});
    EXPECT_FALSE(CancelRequested);
    ExpectNothingChanged();
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ScannerFault,
    ::testing::Values(FaultCase{"fail start -100", 45}, FaultCase{"fail start -99", 47},
                      FaultCase{"fail start -92", 46}, FaultCase{"fail start -90", 47},
                      FaultCase{"fail read -100", 45}, FaultCase{"fail read -99", 47},
                      FaultCase{"fail read -92", 46}, FaultCase{"fail read -90 1 3", 47},
                      FaultCase{"fail frame -99", 47}, FaultCase{"offline", 45},
                      // Every other failure is told too (902 with its code).
                      FaultCase{"fail start -1", 901}, FaultCase{"fail read -7", 902},
                      FaultCase{"fail start -5", 902}, FaultCase{"fail start 5", 902}),
    [](const auto& info) {
        std::string name = info.param.control;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST_F(Stops, PageThatCannotBeWrittenIsReportedAndNotListed) {
    CopyText(TempFolder, "/nonexistent-folder-of-pagemint/");
    EXPECT_EQ(Scan(true, true), PageOutcome::Failed);
    EXPECT_EQ(view_.errors, std::vector<int>{kStringCannotSave});
    EXPECT_EQ(LastPageJobType, static_cast<int32_t>(JobType::Ocr)); // set whatever the result
    ExpectNothingChanged();
}

} // namespace
} // namespace pm::test
