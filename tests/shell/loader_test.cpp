// The library loader against the real component libraries of the build, and stand-ins for
// what a real library never does.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "shell/libraries.h"
#include "pagemint/sanitized_malloc.h"

using namespace pm::shell;
namespace fs = std::filesystem;

namespace {
std::string program(const std::string& file) { return std::string(PM_PROGRAM_DIR) + "/" + file; }
std::string standIn(const std::string& name) {
    return std::string(PM_BINARY_DIR) + "/tests/shell/" + name + ".so";
}
} // namespace

TEST(Loader, RealLibrariesLoadAndHandBackTheirTables) {
    ASSERT_TRUE(LoadCommonLibrary(program("CommonService.so")));
    ASSERT_TRUE(LoadImageLibrary(program("ImageLib.so")));
    ASSERT_TRUE(LoadKarst(program("KARST.so")));
    auto& libs = TheLibraries();
    EXPECT_NE(libs.imageApi->createImage, nullptr);
    EXPECT_NE(libs.karstApi->detectPage, nullptr);
    EXPECT_NE(libs.commonApi->releaseBlock, nullptr);
    UnloadKarst();
    UnloadImageLibrary();
    UnloadCommonLibrary();
    EXPECT_FALSE(libs.karst.loaded());
    EXPECT_FALSE(libs.image.loaded());
    EXPECT_FALSE(libs.common.loaded());
    // Releasing twice does nothing.
    UnloadKarst();
    UnloadImageLibrary();
}

// Each library keeps the large blocks of images it released for the next page; when a run
// ended both give them back and stay ready for the next run.
TEST(Loader, RunEndTakesBackTheBlocksBothLibrariesKeep) {
#ifdef PM_SANITIZED_MALLOC
    GTEST_SKIP() << "the libraries keep nothing under a sanitizer";
#else
    ASSERT_TRUE(LoadImageLibrary(program("ImageLib.so")));
    ASSERT_TRUE(LoadKarst(program("KARST.so")));
    const ImageLibApi& il = *TheLibraries().imageApi;
    const KarstApi& karst = *TheLibraries().karstApi;
    auto resident = [] {
        long pages = 0, pagesIn = 0;
        std::ifstream("/proc/self/statm") >> pages >> pagesIn;
        return pagesIn * ::sysconf(_SC_PAGESIZE);
    };
    // A 600 dpi colour page is beyond glibc's mmap limit; 40 MB each.
    PmImage* page = il.createImage(0, PM_IMAGE_COLOUR, 0, 3700, 0, 3700, 600, 600, 1, 1, 0, 0);
    ASSERT_NE(page, nullptr);
    const long size = long{page->header->stride} * page->header->height;
    std::memset(pm_image_bits(page), 0x80, size);
    page->flags |= PM_IMAGE_RELEASE_INPUT;
    const PmSaturationRecord more{{0.2, 0, 0, 0}};
    PmImage* saturated = karst.saturation(page, &more, 0, 0); // KARST releases the page
    ASSERT_NE(saturated, nullptr);
    il.releaseImage(saturated);
    const long kept = resident();
    ReleaseKeptMemory();
    EXPECT_GT(kept - resident(), size * 3 / 2) << "each library kept one block";

    PmImage* next = il.createImage(0, PM_IMAGE_COLOUR, 0, 3700, 0, 3700, 600, 600, 1, 1, 0, 0);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(pm_image_bits(next)[size - 1], 0);
    il.releaseImage(next);
    UnloadKarst();
    UnloadImageLibrary();
    ReleaseKeptMemory(); // nothing loaded: nothing to ask
#endif
}

TEST(Loader, FailuresUnloadAndReportFalse) {
    struct Case {
        const char* what;
        std::function<bool()> load;
    } cases[] = {
        {"missing file", [] { return LoadImageLibrary("/nonexistent/ImageLib.so"); }},
        {"wrong export", [] { return LoadImageLibrary(program("KARST.so")); }},
        {"no export at all", [] { return LoadKarst(standIn("stand_in_plain")); }},
        {"null table", [] { return LoadImageLibrary(standIn("stand_in_null_table")); }},
        {"failing handshake", [] { return LoadImageLibrary(standIn("stand_in_failing")); }},
        {"common library as image library",
         [] { return LoadImageLibrary(program("CommonService.so")); }},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(c.load()) << c.what;
        EXPECT_FALSE(TheLibraries().image.loaded()) << c.what;
        EXPECT_FALSE(TheLibraries().karst.loaded()) << c.what;
        EXPECT_EQ(TheLibraries().imageApi, nullptr) << c.what;
    }
}

TEST(Loader, ImageLibraryWithoutShutDownStaysLoaded) {
    ASSERT_TRUE(LoadImageLibrary(standIn("stand_in_no_shutdown")));
    ReleaseKeptMemory(); // a table without the operation
    UnloadImageLibrary();
    EXPECT_TRUE(TheLibraries().image.loaded());
    EXPECT_NE(TheLibraries().imageApi, nullptr);
}

TEST(Loader, ScannerDriverFlags) {
    auto& libs = TheLibraries();
    // A scanner that is ready: both flags and the information block.
    setenv("PAGEMINT_VSCAN_CONTROL", (testing::TempDir() + "loader-control").c_str(), 1);
    ASSERT_TRUE(LoadScannerDriver(program("VirtualScanner.so")));
    EXPECT_FALSE(libs.advancedDriver);
    EXPECT_TRUE(libs.scannerReady);
    EXPECT_TRUE(libs.driverStarted);
    ASSERT_NE(libs.scannerInfo, nullptr);
    ASSERT_NE(libs.scannerInfo->sources[0], nullptr);
    // The record is packed: read the value, a reference to it would be misaligned.
    const double glassWidth = libs.scannerInfo->sources[0]->maxWidthInches;
    EXPECT_GT(glassWidth, 8.0);
    UnloadScannerDriver();
    EXPECT_FALSE(libs.scanner.loaded());

    // The advanced name is matched exactly; another case is an ordinary driver.
    fs::path folder = fs::path(testing::TempDir()) / ("drivers-" + std::to_string(getpid()));
    fs::create_directories(folder);
    for (const char* name : {"Brivane.so", "brivane.so"}) {
        fs::remove(folder / name);
        fs::create_symlink(program("VirtualScanner.so"), folder / name);
        ASSERT_TRUE(LoadScannerDriver((folder / name).string())) << name;
        EXPECT_EQ(libs.advancedDriver, std::string(name) == "Brivane.so") << name;
        UnloadScannerDriver();
    }

    // A driver without its glass loads, but its scanner is not ready.
    setenv("PAGEMINT_VSCAN_GLASS", "/nonexistent/glass.png", 1);
    ASSERT_TRUE(LoadScannerDriver(program("VirtualScanner.so")));
    EXPECT_FALSE(libs.scannerReady);
    EXPECT_FALSE(libs.driverStarted);
    UnloadScannerDriver();
    unsetenv("PAGEMINT_VSCAN_GLASS");

    // A library that is no driver fails.
    EXPECT_FALSE(LoadScannerDriver(program("KARST.so")));
    EXPECT_FALSE(libs.scanner.loaded());
}
