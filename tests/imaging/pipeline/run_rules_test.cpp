// Rules that span pages: odd and even pages turned in turn, the block size of the reading,
// and the crop frame's left edge moved off the glass's edge.
#include <cstring>
#include <vector>

#include "imaging/pipeline/progress.h"
#include "imaging/pipeline/scan_setup.h"
#include "pipeline_fixture.h"
#include "scanrun/state/run_state.h"
#include "shell/libraries.h"

namespace pm::test {
namespace {

const ImageLibApi* Il() {
    return shell::TheLibraries().imageApi;
}

ImageHandle LoadPage(const std::string& path) {
    PmImage* image = nullptr;
    int32_t format = PM_FORMAT_DETECT;
    EXPECT_EQ(Il()->loadImage(&image, path.c_str(), &format, 1, 7, 0, nullptr, nullptr), 0);
    return ImageHandle(image, Il());
}

bool SamePixels(const PmImage* a, const PmImage* b) {
    const PmImageHeader *ha = a->header, *hb = b->header;
    if (ha->type != hb->type || ha->width != hb->width || ha->height != hb->height)
        return false;
    const size_t bytes = size_t(ha->width) * 3;
    for (int32_t y = 0; y < ha->height; ++y)
        if (std::memcmp(pm_image_row(a, y), pm_image_row(b, y), bytes) != 0)
            return false;
    return true;
}

class Orientation : public PipelineTest {
  protected:
    // A small corner of the glass, so that every turn shows; BMP keeps the pixels exact.
    void SetUp() override {
        PipelineTest::SetUp();
        SetJob(2, 100, JobType::Ocr);
        JobInfo& info = TheJobInfo();
        info.cropLeft = 500, info.cropTop = 700, info.cropRight = 3500, info.cropBottom = 2200;
        ASSERT_EQ(Scan(false, false), PageOutcome::Saved);
        upright_ = LoadPage(pagePath_);
        ASSERT_TRUE(upright_);
        turned_ = upright_.derive(
            [](PmImage* in) { return Il()->rotateImage(in, 180, nullptr, 0, nullptr, nullptr); });
        ASSERT_TRUE(turned_);
    }
    ImageHandle upright_, turned_;
};

TEST_F(Orientation, AlternatePagesAreTurned) {
    struct Case {
        uint16_t orientation;
        std::vector<int> angles; // over four pages, "Last Scan Is Odd" starting at 0
    };
    for (const Case& c : {Case{3, {0, 180, 0, 180}}, Case{4, {180, 0, 180, 0}}}) {
        JobSettings& job = TheJobInfo().currentJob;
        job.pageOrientation = c.orientation;
        job.lastScanIsOdd = 0;
        for (size_t i = 0; i < c.angles.size(); ++i) {
            ASSERT_EQ(Scan(false, false), PageOutcome::Saved);
            ImageHandle page = LoadPage(pagePath_);
            const PmImage* expected = c.angles[i] ? turned_.get() : upright_.get();
            EXPECT_TRUE(SamePixels(page.get(), expected))
                << "orientation " << c.orientation << " page " << i + 1;
            EXPECT_EQ(job.lastScanIsOdd, (i + 1) % 2) << "page " << i + 1;
        }
        // A stopped page does not count as odd or even.
        view_.stopInStatus = kStringReadingPage;
        view_.stopAt = 0;
        EXPECT_EQ(Scan(false, false), PageOutcome::Cancelled);
        EXPECT_EQ(job.lastScanIsOdd, 0u);
        CancelRequested = false;
    }
}

TEST_F(Orientation, QuarterTurnsSwapTheSides) {
    for (uint16_t orientation : {1, 2}) {
        TheJobInfo().currentJob.pageOrientation = orientation;
        ASSERT_EQ(Scan(false, false), PageOutcome::Saved);
        ImageHandle page = LoadPage(pagePath_);
        EXPECT_EQ(page->header->width, upright_->header->height);
        EXPECT_EQ(page->header->height, upright_->header->width);
        // 90 then 270 gives back the upright page; two quarter turns the same way the turned one.
        ImageHandle back = page.derive([&](PmImage* in) {
            return Il()->rotateImage(in, orientation == 1 ? 270 : 90, nullptr, 0, nullptr, nullptr);
        });
        EXPECT_TRUE(SamePixels(back.get(), upright_.get())) << orientation;
    }
}

TEST_F(PipelineTest, PageIsReadInBlocksOfATenthUpToAHundredLines) {
    struct Case {
        uint32_t dpi;
        int32_t heightThousandths;
        uint32_t lines, block;
    };
    for (const Case& c : {Case{100, 10000, 1000, 100}, Case{100, 5000, 500, 50},
                          Case{200, 10000, 2000, 100}, Case{100, 50, 5, 1}}) {
        SetJob(1, c.dpi, JobType::Ocr);
        JobInfo& info = TheJobInfo();
        info.cropLeft = 1000, info.cropRight = 2000;
        info.cropTop = 500, info.cropBottom = 500 + c.heightThousandths;
        view_.readingPercents.clear();
        ASSERT_EQ(Scan(false, false), PageOutcome::Saved);
        // The bar moves once per block: block lines = lines x step / 100.
        const std::vector<int>& p = view_.readingPercents;
        ASSERT_EQ(p.size(), c.lines / c.block + 1) << c.lines << " lines";
        for (size_t i = 1; i < p.size(); ++i)
            EXPECT_EQ(uint32_t(p[i] - p[i - 1]) * c.lines / 100, c.block) << c.lines << " lines";
        EXPECT_EQ(Inspect(pagePath_).height, int(c.lines));
    }
}

TEST_F(PipelineTest, CropFrameLeavesTheGlassEdgeForCroppedPages) {
    struct Case {
        int32_t left;
        bool deskew, crop;
        int32_t after;
    };
    for (const Case& c :
         {Case{20, true, true, 134}, Case{20, false, true, 134}, Case{20, true, false, 134},
          Case{39, false, true, 153}, Case{40, true, true, 40}, Case{20, false, false, 20}}) {
        SetJob(2, 50, JobType::Pdf);
        TheJobInfo().cropLeft = c.left;
        ASSERT_EQ(Scan(c.deskew, c.crop), PageOutcome::Saved);
        EXPECT_EQ(TheJobInfo().cropLeft, c.after) << c.left << " " << c.deskew << c.crop;
    }
}

// A COPY that does not fit the paper scans at resolution x "Scale" / 100, and an enlargement
// beyond the printable area reads only what the paper can hold.
TEST_F(PipelineTest, CopyScaleGoesIntoTheResolution) {
    struct Case {
        uint32_t scale, fitIn;
        bool printer; // a printable width of 3 inches (900 / 300)
        int width, xdpi;
    };
    for (const Case& c : {Case{200, 0, false, 400, 200}, Case{200, 0, true, 300, 200},
                          Case{50, 0, true, 100, 50}, Case{200, 1, true, 200, 100}}) {
        SetJob(1, 100, JobType::Copy);
        JobInfo& info = TheJobInfo();
        info.copy.scale = c.scale;
        info.copy.fitIn = c.fitIn;
        info.cropLeft = 1000, info.cropRight = 3000, info.cropTop = 1000, info.cropBottom = 2000;
        SetPrintableAreaQuery(c.printer ? +[](uint32_t& w, uint32_t& h) {
            w = 900;
            h = 3000;
            return true;
        }
                                        : nullptr);
        ASSERT_EQ(Scan(false, false), PageOutcome::Saved);
        const PageFile f = Inspect(pagePath_);
        EXPECT_EQ(f.format, PM_FORMAT_BMP);
        EXPECT_EQ(f.xdpi, c.xdpi) << c.scale << " " << c.fitIn << " " << c.printer;
        EXPECT_EQ(f.width, c.width) << c.scale << " " << c.fitIn << " " << c.printer;
    }
    SetPrintableAreaQuery(nullptr);
}

} // namespace
} // namespace pm::test
