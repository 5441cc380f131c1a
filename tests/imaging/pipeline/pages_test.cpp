// Whole pages of the sample glass through ScanPage: the page file's format, type and size,
// the crop to the page and the remaining skew, the page list and the counters.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "imaging/params/parameter_sets.h"
#include "imaging/pipeline/progress.h"
#include "pipeline_fixture.h"
#include "platform/core/registry.h"
#include "scanrun/state/page_list.h"
#include "scanrun/state/run_state.h"
#include "settings/program_settings.h"
#include "settings/settings_root.h"
#include "shell/libraries.h"

namespace pm::test {
namespace {

struct PageCase {
    const char* name;
    int mode;
    JobType purpose;
    uint32_t outPutType;
    bool deskew, crop;
    int format; // of the page file
    int type;
};

const PageCase kPages[] = {
    {"colour deskew+crop", 2, JobType::Pdf, 0, true, true, PM_FORMAT_JPEG, PM_IMAGE_COLOUR},
    {"colour crop", 2, JobType::Pdf, 0, false, true, PM_FORMAT_JPEG, PM_IMAGE_COLOUR},
    {"colour deskew", 2, JobType::Pdf, 0, true, false, PM_FORMAT_JPEG, PM_IMAGE_COLOUR},
    {"colour plain", 2, JobType::Pdf, 0, false, false, PM_FORMAT_JPEG, PM_IMAGE_COLOUR},
    {"grey deskew+crop", 1, JobType::Email, 2, true, true, PM_FORMAT_PNG, PM_IMAGE_GREY},
    {"grey crop", 1, JobType::Email, 2, false, true, PM_FORMAT_PNG, PM_IMAGE_GREY},
    {"grey plain", 1, JobType::Email, 2, false, false, PM_FORMAT_PNG, PM_IMAGE_GREY},
    {"bw deskew+crop", 0, JobType::Ocr, 0, true, true, PM_FORMAT_BMP, PM_IMAGE_BW},
    {"bw crop", 0, JobType::Ocr, 0, false, true, PM_FORMAT_BMP, PM_IMAGE_BW},
    {"bw plain", 0, JobType::Ocr, 0, false, false, PM_FORMAT_BMP, PM_IMAGE_BW},
};

class Pages : public PipelineTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(Pages, EndAsPageFilesCroppedAndStraight) {
    const PageCase& c = GetParam();
    constexpr uint32_t dpi = 150;
    SetJob(c.mode, dpi, c.purpose, c.outPutType);
    const ToneScanSettings greyBefore = TheJobInfo().currentJob.gray;

    ASSERT_EQ(Scan(c.deskew, c.crop), PageOutcome::Saved);

    const PageFile f = Inspect(pagePath_);
    ASSERT_TRUE(f.loaded) << pagePath_;
    EXPECT_EQ(f.format, c.format);
    EXPECT_EQ(f.type, c.type);
    EXPECT_EQ(f.xdpi, int(dpi));

    // Expected size: the whole glass; the page's bounding box less the no-rotate margins; the
    // page itself less the after-rotation margins.
    const CutMargins m = ReadCutMargins(TheSettingsRoot().userRoot());
    const double rad = kPageSkew * std::numbers::pi / 180;
    double w = kGlassWidthInches * dpi, h = kGlassHeightInches * dpi, tolerance = 1;
    if (c.deskew) {
        w = kPageWidthInches * dpi - 2 * MarginPixels(m.rotatedX, dpi);
        h = kPageHeightInches * dpi - 2 * MarginPixels(m.rotatedY, dpi);
        tolerance = 0.01 * w;
    } else if (c.crop) {
        w = (kPageWidthInches * std::cos(rad) + kPageHeightInches * std::sin(rad)) * dpi -
            2 * MarginPixels(m.noRotateX, dpi);
        h = (kPageHeightInches * std::cos(rad) + kPageWidthInches * std::sin(rad)) * dpi -
            2 * MarginPixels(m.noRotateY, dpi);
        tolerance = 0.01 * w;
    }
    EXPECT_NEAR(f.width, w, tolerance);
    EXPECT_NEAR(f.height, h, tolerance);

    const double skew = MeasureSkew(pagePath_);
    if (c.deskew) {
        EXPECT_LT(std::fabs(skew), 0.3) << "remaining skew " << skew;
        EXPECT_GT(BorderMean(pagePath_, 3), 150) << "the dark lid along the edges";
    } else if (c.crop) {
        EXPECT_NEAR(std::fabs(skew), kPageSkew, 0.3);
    }
    std::printf("[ figures ] %-20s %5d x %-5d (expected %.0f x %.0f)  remaining skew %+.3f deg\n",
                c.name, f.width, f.height, w, h, skew);

    // In the run: listed, counted, shown.
    JobInfo& info = TheJobInfo();
    EXPECT_EQ(info.outputCount, 1);
    EXPECT_STREQ(LastPageFile(info), pagePath_.c_str());
    EXPECT_EQ(SavedPageCounter, 1);
    EXPECT_STREQ(LastPagePath, pagePath_.c_str());
    EXPECT_EQ(LastPageJobType, static_cast<int32_t>(c.purpose));
    ASSERT_EQ(view_.saved.size(), 1u);
    EXPECT_NEAR(view_.saved[0].widthInches, double(f.width) / dpi, 1e-9);
    EXPECT_NEAR(view_.saved[0].heightInches, double(f.height) / dpi, 1e-9);
    EXPECT_TRUE(view_.errors.empty());
    EXPECT_TRUE(view_.timerRunning);
    EXPECT_FALSE(view_.progressShown);
    // A black-and-white page borrowed the grey settings and gave them back.
    EXPECT_EQ(info.currentJob.mode, c.mode);
    EXPECT_EQ(std::memcmp(&info.currentJob.gray, &greyBefore, sizeof greyBefore), 0);
    EXPECT_FALSE(ScanningBwAsGrey());
}

INSTANTIATE_TEST_SUITE_P(SampleGlass, Pages, ::testing::ValuesIn(kPages), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
});

// The page is read block by block into the right rows: at the glass's own resolution the page
// file holds the glass's pixels.
TEST_F(PipelineTest, BlocksLandInTheRightRows) {
    SetJob(2, 300, JobType::Ocr); // BMP keeps every level
    JobInfo& info = TheJobInfo();
    info.cropLeft = 1000, info.cropTop = 1000, info.cropRight = 3000, info.cropBottom = 2500;
    ASSERT_EQ(Scan(false, false), PageOutcome::Saved);

    const ImageLibApi* il = shell::TheLibraries().imageApi;
    PmImage* page = nullptr;
    PmImage* glass = nullptr;
    int32_t format = PM_FORMAT_DETECT;
    ASSERT_EQ(il->loadImage(&page, pagePath_.c_str(), &format, 1, 7, 0, nullptr, nullptr), 0);
    const std::string glassPath = std::string(PM_PROGRAM_DIR) + "/Glass/sample-glass.png";
    format = PM_FORMAT_DETECT;
    ASSERT_EQ(il->loadImage(&glass, glassPath.c_str(), &format, 1, 7, 0, nullptr, nullptr), 0);
    ImageHandle pageHandle(page, il), glassHandle(glass, il);
    ASSERT_EQ(page->header->width, 600);
    ASSERT_EQ(page->header->height, 450);
    int worst = 0;
    for (int y = 0; y < 450; ++y) {
        const uint8_t* a = pm_image_row(page, y);
        const uint8_t* b = pm_image_row(glass, y + 300) + 300 * 3;
        for (int x = 0; x < 600 * 3; ++x)
            worst = std::max(worst, std::abs(int(a[x]) - int(b[x])));
    }
    EXPECT_LE(worst, 1);
}

// A descreened page is scanned finer and comes out at the requested resolution, with the
// proportions of the cropped page.
TEST_F(PipelineTest, DescreenedPageKeepsThePageProportions) {
    SetJob(1, 150, JobType::Email, 2);
    TheJobInfo().currentJob.gray.descreen = 2;
    ASSERT_EQ(Scan(true, true), PageOutcome::Saved);
    const PageFile f = Inspect(pagePath_);
    const CutMargins m = ReadCutMargins(TheSettingsRoot().userRoot());
    EXPECT_EQ(f.xdpi, 150);
    EXPECT_NEAR(f.width, kPageWidthInches * 150 - 2 * MarginPixels(m.rotatedX, 150), 0.01 * 960);
    EXPECT_NEAR(f.height, kPageHeightInches * 150 - 2 * MarginPixels(m.rotatedY, 150), 0.01 * 960);
}

// Without the detection parameters the page is kept as scanned; black and white is still
// thresholded and the settings come back.
TEST_F(PipelineTest, MissingAutoCropKeyKeepsTheUnprocessedPage) {
    {
        reg::Key front = TheSettingsRoot().userRoot().openSubKey("KARST\\Reflection Front",
                                                                 reg::Access::ReadWrite);
        ASSERT_EQ(front.deleteSubKey("Auto Crop"), reg::Ok);
    }
    for (int mode : {2, 0}) {
        SetJob(mode, 100, mode == 2 ? JobType::Pdf : JobType::Ocr);
        ASSERT_EQ(Scan(true, true), PageOutcome::Saved) << mode;
        const PageFile f = Inspect(pagePath_);
        EXPECT_EQ(f.type, mode == 2 ? PM_IMAGE_COLOUR : PM_IMAGE_BW);
        // The whole frame, its left edge moved off the glass's edge for a cropped page.
        EXPECT_EQ(TheJobInfo().cropLeft, 114);
        EXPECT_EQ(f.width, 839);
        EXPECT_EQ(f.height, 1170);
        EXPECT_EQ(TheJobInfo().currentJob.mode, mode);
    }
    EXPECT_EQ(TheJobInfo().outputCount, 2);
}

// A page of "Image Size Threshold" or more reports every step, and the preview gets a 100 dpi
// copy while the page file keeps the scan's resolution.
TEST_F(PipelineTest, LargePageReportsEachStepAndShowsA100DpiCopy) {
    TheProgramSettings().imageSizeThreshold = 1;
    SetJob(2, 150, JobType::Pdf);
    TheJobInfo().currentJob.pageOrientation = 1;
    TheJobInfo().currentJob.color.brightness = 10; // neutral tone would be skipped
    ASSERT_EQ(Scan(true, true), PageOutcome::Saved);
    EXPECT_TRUE(PageIsLarge());
    for (int id : {kStringNoMemory, kStringReadingPage, kStringDetectingPage, kStringToning,
                   kStringRotating, kStringSaving})
        EXPECT_NE(std::find(view_.statuses.begin(), view_.statuses.end(), id), view_.statuses.end())
            << id;
    EXPECT_TRUE(view_.errors.empty()); // 46 is a status here, not a message
    const PageFile f = Inspect(pagePath_);
    EXPECT_EQ(f.xdpi, 150);
    EXPECT_GT(f.width, f.height); // turned by 90 degrees
    ASSERT_EQ(view_.saved.size(), 1u);
    EXPECT_EQ(view_.saved[0].xdpi, 100);
    EXPECT_NEAR(view_.saved[0].width, f.width * 100.0 / 150, 1);
    EXPECT_NEAR(view_.saved[0].widthInches, f.width / 150.0, 1e-9);
}

} // namespace
} // namespace pm::test
