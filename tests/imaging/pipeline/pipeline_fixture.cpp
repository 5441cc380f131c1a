/*
 * Scans pages through the loaded libraries and reads the resulting files back for checks.
 * LoadedLibraries opens the libraries before the first test and leaves the control folder's name
 * in ControlFolder(), through which Control reaches the scanner. PipelineTest::SetUp builds a
 * private folder with a settings hive, resets the global job and run state and installs the
 * recording view. A test then calls SetJob and Scan, whose path stays in pagePath_ for the
 * measuring methods. TearDown withdraws the view and the hives before the folder is deleted.
 */
#include "pipeline_fixture.h"

#include <stdlib.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "components/scanner/common/control_folder.h"
#include "imaging/params/parameter_sets.h"
#include "imaging/pipeline/progress.h"
#include "platform/core/registry.h"
#include "scanrun/state/page_list.h"
#include "scanrun/state/page_naming.h"
#include "scanrun/state/run_state.h"
#include "settings/settings_root.h"
#include "settings/settings_store.h"
#include "shell/libraries.h"

namespace pm::test {
namespace {

inline constexpr const char* kSettingsRoot = "Software\\Tessary Corp\\Book Scanner";

std::string ProgramFile(const std::string& name) {
    return std::string(PM_PROGRAM_DIR) + "/" + name;
}

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string& ControlFolder() {
    static std::string folder;
    return folder;
}

// The four libraries, loaded by path from the program folder once for the whole run; the
// virtual scanner looks at the sample glass and listens on a private control folder.
class LoadedLibraries : public ::testing::Environment {
  public:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so the buffer must be writable, and afterwards the
        // string holds the created folder's name.
        std::string pattern = (std::filesystem::temp_directory_path() / "pm-vscan-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        ControlFolder() = pattern;
        ::setenv("PAGEMINT_VSCAN_CONTROL", pattern.c_str(), 1);
        ::setenv("PAGEMINT_VSCAN_GLASS", ProgramFile("Glass/sample-glass.png").c_str(), 1);
        ASSERT_TRUE(shell::LoadCommonLibrary(ProgramFile("CommonService.so")));
        ASSERT_TRUE(shell::LoadImageLibrary(ProgramFile("ImageLib.so")));
        ASSERT_TRUE(shell::LoadKarst(ProgramFile("KARST.so")));
        ASSERT_TRUE(shell::LoadScannerDriver(ProgramFile("VirtualScanner.so")));
        ASSERT_TRUE(shell::TheLibraries().scannerReady) << "the sample glass is missing?";
    }
    void TearDown() override {
        shell::UnloadScannerDriver();
        shell::UnloadKarst();
        shell::UnloadImageLibrary();
        shell::UnloadCommonLibrary();
        std::error_code ignored;
        std::filesystem::remove_all(ControlFolder(), ignored);
    }
};

// Registering from a global's initialiser puts the environment in place before main runs the
// tests; GoogleTest owns the object and deletes it.
[[maybe_unused]] ::testing::Environment* const kLibraries =
    ::testing::AddGlobalTestEnvironment(new LoadedLibraries);

const ImageLibApi* Il() {
    return shell::TheLibraries().imageApi;
}

// A failed load gives an empty handle and leaves formatOut untouched, so Inspect reports such a
// file with format -1. The format goes in as a request to detect and comes back as the one found.
ImageHandle Load(const std::string& path, int32_t* formatOut = nullptr) {
    PmImage* image = nullptr;
    int32_t format = PM_FORMAT_DETECT;
    if (Il()->loadImage(&image, path.c_str(), &format, 1, 7, 0, nullptr, nullptr) != 0)
        return {};
    if (formatOut)
        *formatOut = format;
    return ImageHandle(image, Il());
}

ImageHandle AsGrey(ImageHandle image) {
    if (!image || image->header->type == PM_IMAGE_GREY)
        return image;
    const int32_t methodThreshold[2] = {3, 128};
    const PmConvertOptions options{7, 0, methodThreshold};
    image.replaceWith(
        [&](PmImage* in) { return Il()->convertImage(in, PM_IMAGE_GREY, &options, 0, 0, 0); });
    return image;
}

} // namespace

void RecordingView::status(int stringId) {
    statuses.push_back(stringId);
    current_ = stringId;
}

// Percentages carry no step of their own, so they belong to the last status received. Repeats in a
// row are dropped: 0, 10, 10, 20 is listed as 0, 10, 20.
void RecordingView::progress(int percent) {
    if (current_ == kStringReadingPage &&
        (readingPercents.empty() || readingPercents.back() != percent))
        readingPercents.push_back(percent);
    // Progress can jump past the mark: with stopAt 25 and values 20 and 30, the stop comes at 30.
    // Setting stopAt back to -1 makes it a single press.
    if (stopAt >= 0 && current_ == stopInStatus && percent >= stopAt) {
        CancelRequested = true; // what the stop button does on the user-interface thread
        LastScanCancelled = true;
        stopAt = -1;
    }
}

// The header is read before the handle is moved into the preview. An empty handle leaves type -1
// and zero pixel sizes, but the inches are still recorded.
void RecordingView::pageSaved(ImageHandle shown, double widthInches, double heightInches) {
    Saved s;
    if (shown) {
        s.type = shown->header->type;
        s.width = shown->header->width;
        s.height = shown->header->height;
        s.xdpi = shown->header->xdpi;
    }
    s.widthInches = widthInches;
    s.heightInches = heightInches;
    saved.push_back(s);
    images.releaseAll();
    images.shown = std::move(shown);
}

void PipelineTest::SetUp() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pm-pipeline-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
    std::filesystem::create_directories(home_ / "scan");

    // The user's settings are the default installation's tree, as start-up copies it.
    std::string hive = ReadText(ProgramFile("machine.reg"));
    ASSERT_FALSE(hive.empty());
    // The 19 characters are "[HKEY_LOCAL_MACHINE" without the backslash, which stays as the
    // separator. The replaced text no longer matches, so searching from the same position finds
    // the next key.
    for (size_t at = 0; (at = hive.find("[HKEY_LOCAL_MACHINE\\", at)) != std::string::npos;)
        hive.replace(at, 19, "[HKEY_CURRENT_USER");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the settings are opened from it.
    std::ofstream(home_ / "user.reg", std::ios::binary) << hive;
    reg::setHivePath(reg::Root::LocalMachine, (home_ / "machine.reg").string());
    reg::setHivePath(reg::Root::CurrentUser, (home_ / "user.reg").string());
    ASSERT_TRUE(TheSettingsRoot().open(kSettingsRoot));
    // The settings are global; starting from defaults drops what an earlier test changed, such as
    // bwLevelAdjust, before the hive is read.
    TheProgramSettings() = ProgramSettings{};
    ReadStartupSettings(1);
    LoadProgramSettings();

    ReleasePageList(TheJobInfo());
    TheJobInfo() = JobInfo{};
    ResetRunState();
    CopyText(TempFolder, (home_ / "scan").string() + "/");
    Control("clear");
    Control("online");
    SetPipelineView(&view_);
}

void PipelineTest::TearDown() {
    SetPipelineView(nullptr);
    view_.images.releaseAll();
    ReleasePageList(TheJobInfo());
    ResetRunState();
    TheSettingsRoot().close();
    reg::setHivePath(reg::Root::CurrentUser, (home_ / "unused-user.reg").string());
    reg::setHivePath(reg::Root::LocalMachine, (home_ / "unused-machine.reg").string());
    Control("clear");
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
}

void PipelineTest::SetJob(int mode, uint32_t dpi, JobType purpose, uint32_t outPutType) {
    JobInfo& info = TheJobInfo();
    info.purpose = static_cast<uint16_t>(purpose);
    JobSettings& job = info.currentJob;
    job.mode = mode;
    job.outPutType = outPutType;
    job.color = ToneScanSettings{dpi, 0, 0, 0, 0, 100, 0};
    job.gray = ToneScanSettings{dpi, 0, 0, 0, 0, 100, 0};
    job.bw = BwScanSettings{dpi, 0};
    job.pageOrientation = 0;
    job.lastScanIsOdd = 0;
    job.jpegQuality = 8;
    job.tifQuality = 10;
    info.cropLeft = info.cropTop = 0;
    // The frame is in thousandths of an inch: 8.5 inches become 8500 and 11.7 become 11700.
    info.cropRight = static_cast<int32_t>(kGlassWidthInches * 1000);
    info.cropBottom = static_cast<int32_t>(kGlassHeightInches * 1000);
}

// pagePath_ is set before the scan, so after a stopped or failed page it names the file that was
// attempted.
PageOutcome PipelineTest::Scan(bool deskew, bool crop) {
    char path[260] = {};
    NamePageFile(TheJobInfo(), path);
    pagePath_ = path;
    return ScanPage(path, deskew, crop);
}

void PipelineTest::Control(const std::string& line) {
    ASSERT_TRUE(scanner::appendControlLine(ControlFolder(), line)) << line;
}

PageFile PipelineTest::Inspect(const std::string& path) const {
    PageFile f;
    int32_t format = -1;
    ImageHandle image = Load(path, &format);
    if (!image)
        return f;
    f.loaded = true;
    f.format = format;
    f.type = image->header->type;
    f.width = image->header->width;
    f.height = image->header->height;
    f.xdpi = image->header->xdpi;
    f.ydpi = image->header->ydpi;
    return f;
}

// NaN stands for a page that could not be loaded or detected. It compares false with any number,
// so a tolerance check on it fails instead of passing.
double PipelineTest::MeasureSkew(const std::string& path) const {
    ImageHandle page = AsGrey(Load(path));
    if (!page)
        return std::numeric_limits<double>::quiet_NaN();
    const reg::Key autoCrop =
        TheSettingsRoot().userRoot().openSubKey(kAutoCropKeyPath, reg::Access::Read);
    PmDetectionRecord record{};
    PmBackgroundList lid{};
    ReadDetectionParameters(autoCrop, 0, record, lid, true, true, true);
    // The page was made grey, so the background colours have to be grey levels too.
    ConvertBackgroundToGrey(lid);
    record.minWidth = record.minHeight = 0;
    uint32_t count = 0;
    LibraryBlock<PmDetectResult> result;
    if (shell::TheLibraries().karstApi->detectPage(page.get(), &record, &count, result.out()) !=
            0 ||
        count == 0)
        return std::numeric_limits<double>::quiet_NaN();
    return result.get()->angle;
}

double PipelineTest::BorderMean(const std::string& path, int band) const {
    ImageHandle page = AsGrey(Load(path));
    if (!page)
        return -1;
    const PmImageHeader* h = page->header;
    double sum = 0;
    uint64_t n = 0;
    for (int32_t y = 0; y < h->height; ++y) {
        const uint8_t* row = pm_image_row(page.get(), y);
        for (int32_t x = 0; x < h->width; ++x) {
            // Skips the interior: in a 100 x 50 image with band 5 that is 90 x 40 pixels, so 1400
            // of 5000 are averaged. Band 0 skips every pixel and gives -1; a band of half the
            // shorter side or more counts the whole image.
            if (y >= band && y < h->height - band && x >= band && x < h->width - band)
                continue;
            sum += row[x];
            ++n;
        }
    }
    return n ? sum / n : -1;
}

std::vector<std::string> PipelineTest::FilesInTempFolder() const {
    std::vector<std::string> names;
    // Lists home_/scan even if the test has pointed TempFolder elsewhere; the order of the names
    // is unspecified.
    for (const auto& entry : std::filesystem::directory_iterator(home_ / "scan"))
        names.push_back(entry.path().filename().string());
    return names;
}

} // namespace pm::test
