// Pages scanned through the real virtual scanner and the real image libraries, with the
// default installation's settings in a private user hive and a private scan working folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "imaging/pipeline/pipeline_view.h"
#include "imaging/pipeline/scan_page.h"
#include "settings/job_info.h"

namespace pm::test {

// The window layer as the pipeline sees it: it records what it is told, and can press the
// stop button (set `CancelRequested` as the user-interface thread would) at a chosen moment.
class RecordingView : public PipelineView {
  public:
    void status(int stringId) override;
    void progress(int percent) override;
    void showProgress(bool shown) override { progressShown = shown; }
    void showError(int stringId) override { errors.push_back(stringId); }
    void stopStatusTimer() override { timerRunning = false; }
    void startStatusTimer() override { timerRunning = true; }
    PreviewImages* preview() override { return &images; }
    void pageSaved(ImageHandle shown, double widthInches, double heightInches) override;

    std::vector<int> statuses;
    std::vector<int> errors;
    std::vector<int> readingPercents; // progress while the page is read (status 55)
    bool progressShown = false;
    bool timerRunning = true;
    PreviewImages images;

    struct Saved {
        int type = -1, width = 0, height = 0, xdpi = 0;
        double widthInches = 0, heightInches = 0;
    };
    std::vector<Saved> saved;

    // Press stop once the status `stopInStatus` is shown and the progress reaches `stopAt`.
    int stopInStatus = 0;
    int stopAt = -1;

  private:
    int current_ = 0;
};

// What a page file holds.
struct PageFile {
    bool loaded = false;
    int type = -1, width = 0, height = 0, xdpi = 0, ydpi = 0;
    int format = -1;
};

class PipelineTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // `CurrentJob` for `mode` at `dpi` (all three modes' resolution), neutral tone, the crop
    // frame the whole glass, "Purpose" `purpose` with "OutPutType" `outPutType`.
    void SetJob(int mode, uint32_t dpi, JobType purpose = JobType::Pdf, uint32_t outPutType = 0);
    // Names the next page as the scan thread does and scans it.
    PageOutcome Scan(bool deskew, bool crop);
    // Writes a control line to the virtual scanner.
    void Control(const std::string& line);

    PageFile Inspect(const std::string& path) const;
    // Remaining skew of a page file as page detection measures it (degrees).
    double MeasureSkew(const std::string& path) const;
    // Mean grey level of the band `band` pixels wide along the edges of a page file.
    double BorderMean(const std::string& path, int band) const;
    std::vector<std::string> FilesInTempFolder() const;

    std::filesystem::path home_;
    std::string pagePath_;
    RecordingView view_;
};

// The sample glass's page: 6.4 x 9.6 inches, turned by 2.6 degrees.
inline constexpr double kPageWidthInches = 6.4, kPageHeightInches = 9.6, kPageSkew = 2.6;
inline constexpr double kGlassWidthInches = 8.5, kGlassHeightInches = 11.7;

} // namespace pm::test
