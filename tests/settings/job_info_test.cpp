// `CopyJobSettings` and the text fields of `JobInfo`.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "settings/job_info.h"
#include "tests/settings/job_fields.h"

namespace pm::test {
namespace {

// Checks how settings move between a job's own record and `currentJob`, the working copy the
// window edits. `CopyJobSettings` takes a direction flag, a job type and a flag for the mode, and
// false means from the job to the working copy. The later tests cover the short text fields and
// the key word that goes with each job type.
TEST(CopyJobSettings, ModeMovesOnlyWhenAsked) {
    auto info = std::make_unique<JobInfo>();
    FillJob(info->ocr, 1, "/x");
    info->ocr.mode = 0;
    info->currentJob.mode = 1; // as a mode button set it
    CopyJobSettings(*info, false, 1, false);
    EXPECT_EQ(info->currentJob.mode, 1);
    // The modes still differ here, so only the number of saved fields is compared. The values are
    // compared once the modes have been made equal.
    EXPECT_EQ(SavedFields(info->currentJob, JobType::Pdf).size(),
              SavedFields(info->ocr, JobType::Pdf).size());
    info->currentJob.mode = info->ocr.mode;
    EXPECT_EQ(SavedFields(info->currentJob, JobType::Ocr), SavedFields(info->ocr, JobType::Ocr));
    EXPECT_EQ(info->currentJob.readirisExtra, info->ocr.readirisExtra);

    // Now the other way: `pad` arrives in the OCR record at once, but mode 2 follows only when the
    // last argument is true.
    info->currentJob.mode = 2;
    info->currentJob.pad = 9;
    CopyJobSettings(*info, true, 1, false);
    EXPECT_EQ(info->ocr.mode, 0);
    EXPECT_EQ(info->ocr.pad, 9u);
    CopyJobSettings(*info, true, 1, true);
    EXPECT_EQ(info->ocr.mode, 2);
}

TEST(CopyJobSettings, CopyRecordKeepsItsOwnFields) {
    auto info = std::make_unique<JobInfo>();
    info->copy.scale = 175;
    info->copy.fitIn = 1;
    info->copy.center = 1;
    info->copy.copyNumber = 4;
    for (int i = 0; i < 5; ++i) {
        info->currentJob = JobSettings{};
        CopyJobSettings(*info, false, 4, true);
        // The last round stores 4, which shows that the shared fields did travel while the copy
        // record's own four stayed.
        info->currentJob.pad = static_cast<uint32_t>(i);
        CopyJobSettings(*info, true, 4, i % 2 == 0);
    }
    EXPECT_EQ(info->copy.scale, 175u);
    EXPECT_EQ(info->copy.fitIn, 1u);
    EXPECT_EQ(info->copy.center, 1u);
    EXPECT_EQ(info->copy.copyNumber, 4u);
    EXPECT_EQ(info->copy.pad, 4u);
}

TEST(CopyJobSettings, AnImpossibleJobTypeCopiesNothing) {
    auto info = std::make_unique<JobInfo>();
    info->currentJob.pad = 3;
    // -1 and 7 lie just outside the range 0 to 6, and 65535 is -1 cut to 16 bits.
    for (int type : {-1, 7, 65535}) {
        CopyJobSettings(*info, false, type, true);
        CopyJobSettings(*info, true, type, true);
    }
    EXPECT_EQ(info->currentJob.pad, 3u);
    for (int t = 0; t < kJobTypeCount; ++t)
        EXPECT_EQ(info->job(t)->pad, 0u);
    EXPECT_EQ(info->job(7), nullptr);
    EXPECT_EQ(static_cast<JobSettings*>(&info->copy), info->job(JobType::Copy));
}

TEST(CopyText, StaysZeroTerminatedAndWholeCharacters) {
    char field[6];
    // With no zero byte in the field beforehand, a missing terminator would show.
    std::memset(field, 'x', sizeof field);
    CopyText(field, "abc");
    EXPECT_STREQ(field, "abc");
    CopyText(field, "abcdefgh");
    EXPECT_STREQ(field, "abcde");
    CopyText(field, "abcdé"); // é is two bytes: it does not fit, and half of it is not kept
    EXPECT_STREQ(field, "abcd");
    CopyText(field, "日本"); // six bytes
    EXPECT_STREQ(field, "日");
    CopyText(field, "abcde");
    CopyText(field, field + 2); // from the field itself
    EXPECT_STREQ(field, "cde");
}

TEST(JobKeyWord, FollowsTheJobTypeOrder) {
    const char* words[] = {"PDF", "OCR", "File", "Scan", "COPY", "Email", "Sorell"};
    for (int t = 0; t < kJobTypeCount; ++t)
        EXPECT_EQ(JobKeyWord(static_cast<JobType>(t)), words[t]);
}

} // namespace
} // namespace pm::test
