// The SANE driver against SANE's own "test" backend, configured in a temporary folder so
// that no hardware and no system settings are involved.
#include "scanner_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <dlfcn.h>
#include <filesystem>
#include <map>

// The test backend's reader thread can be cancelled before it frees its buffer; that is
// the backend's leak, not the driver's.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libsane-test.so\n";
}

namespace pm::scanner::test {
namespace {

// The backend's settings; each test changes the few it is about.
std::map<std::string, std::string> backendDefaults() {
    return {{"number_of_devices", "1"},
            {"mode", "Gray"},
            {"depth", "8"},
            {"hand-scanner", "false"},
            {"three-pass", "false"},
            {"three-pass-order", "RGB"},
            {"resolution_min", "1.0"},
            {"resolution_max", "1200.0"},
            {"resolution_quant", "1.0"},
            {"resolution", "50.0"},
            {"test-picture", "\"Solid white\""},
            {"invert-endianess", "false"},
            {"read-limit", "true"},
            {"read-limit-size", "7"},
            {"read-delay", "false"},
            {"read-delay-duration", "1000"},
            {"read-status-code", "\"Default\""},
            {"fuzzy-parameters", "false"},
            {"ppl-loss", "0"},
            {"non-blocking", "false"},
            {"select-fd", "false"},
            {"enable-test-options", "true"},
            {"geometry_min", "0.0"},
            {"geometry_max", "200.0"},
            {"geometry_quant", "0.0"},
            {"tl_x", "0.0"},
            {"tl_y", "0.0"},
            {"br_x", "80.0"},
            {"br_y", "100.0"}};
}

class SaneScanner : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::string(PM_SANE_TEST_BACKEND).empty() ||
            !std::filesystem::exists(PM_SANE_TEST_BACKEND))
            GTEST_SKIP() << "SANE's test backend is not installed";
        if (!std::filesystem::exists(PM_PROGRAM_DIR "/SaneScanner.so"))
            GTEST_SKIP() << "the SANE driver was not built";
        // The backend stays loaded so that the leak checker can name it (below).
        static void* backend = dlopen(PM_SANE_TEST_BACKEND, RTLD_NOW | RTLD_NODELETE);
        ASSERT_NE(backend, nullptr) << dlerror();
        configEnv_ = std::make_unique<ScopedEnv>("SANE_CONFIG_DIR", configFolder().path());
        iniEnv_ = std::make_unique<ScopedEnv>("PAGEMINT_SANE_INI", configFolder().file("none.ini"));
        deviceEnv_ = std::make_unique<ScopedEnv>("PAGEMINT_SANE_DEVICE", std::nullopt);
        // Kept loaded between tests: release and a new initialise must do without unloading.
        library_ = std::make_unique<DriverLibrary>(PM_PROGRAM_DIR "/SaneScanner.so",
                                                   "SCANAPI_GetFunctionTable", RTLD_NODELETE);
        ASSERT_NE(api(), nullptr) << library_->error();
    }

    void TearDown() override {
        library_.reset();
        deviceEnv_.reset();
        iniEnv_.reset();
        configEnv_.reset();
    }

    // libsane reads SANE_CONFIG_DIR once per process: every test writes the same folder.
    static const TempFolder& configFolder() {
        static TempFolder folder;
        return folder;
    }

    // Writes the configuration and starts SANE afresh with it.
    int32_t configure(const std::map<std::string, std::string>& changes = {},
                      const std::string& backends = "test\n") {
        auto settings = backendDefaults();
        for (auto& [key, value] : changes)
            settings[key] = value;
        std::string text;
        for (auto& [key, value] : settings)
            text += key + " " + value + "\n";
        writeText(configFolder().file("test.conf"), text);
        writeText(configFolder().file("dll.conf"), backends);
        api()->release();
        return api()->initialise(&kDriverVersion);
    }

    Page scan(const PmScanParams& params, const uint16_t* tone = nullptr) {
        PmImageSize size{};
        EXPECT_EQ(api()->frameSize(&params, &size), 0);
        PmScanControl control{};
        control.params = const_cast<PmScanParams*>(&params);
        control.toneTable = tone;
        EXPECT_EQ(api()->start(&control), 0);
        Page page = readPage(api(), size, 16);
        EXPECT_EQ(api()->end(), 0);
        return page;
    }

    const ScannerApi* api() const { return library_->api(); }

    std::unique_ptr<ScopedEnv> configEnv_, iniEnv_, deviceEnv_;
    std::unique_ptr<DriverLibrary> library_;
};

// Every pixel of a line is `value` (0 or 255), the padding 0.
int wrongPixels(const Page& page, uint32_t mode, uint8_t value) {
    int wrong = 0;
    const uint32_t pixels = page.size.pixelsPerLine;
    const uint32_t used = mode == 2 ? pixels * 3 : mode == 1 ? pixels : (pixels + 7) / 8;
    for (uint32_t y = 0; y < page.size.lines; ++y) {
        const uint8_t* line = page.line(y);
        for (uint32_t b = used; b < page.size.bytesPerLine; ++b)
            wrong += line[b] != 0;
        if (mode != 0) {
            for (uint32_t b = 0; b < used; ++b)
                wrong += line[b] != value;
            continue;
        }
        for (uint32_t x = 0; x < pixels; ++x)
            wrong += bool(line[x / 8] & (0x80 >> (x % 8))) != (value == 255);
        if (pixels % 8)
            wrong += (line[pixels / 8] & (0xFF >> (pixels % 8))) != 0;
    }
    return wrong;
}

TEST_F(SaneScanner, ScansInEveryModeResolutionAndArea) {
    struct Area {
        double left, top, width, height;
    };
    const Area areas[] = {{0, 0, 1, 1}, {0.5, 0.3, 2, 1.5}, {6, 7, 5, 5}};
    for (const char* picture : {"\"Solid white\"", "\"Solid black\""}) {
        ASSERT_EQ(configure({{"test-picture", picture}}), 0) << picture;
        const uint8_t value = std::string(picture) == "\"Solid white\"" ? 255 : 0;
        for (uint32_t mode : {2u, 1u, 0u})
            for (uint32_t dpi : {50u, 100u, 150u})
                for (const Area& a : areas) {
                    SCOPED_TRACE(std::string(picture) + " mode " + std::to_string(mode) + " " +
                                 std::to_string(dpi) + " dpi left " + std::to_string(a.left));
                    Page page = scan(scanParams(mode, dpi, a.left, a.top, a.width, a.height));
                    // The area is cut at the glass (200 mm); the backend truncates.
                    const double width = std::min(a.width, 200 / 25.4 - a.left);
                    const double height = std::min(a.height, 200 / 25.4 - a.top);
                    EXPECT_NEAR(page.size.pixelsPerLine, width * dpi, 1.0);
                    EXPECT_NEAR(page.size.lines, height * dpi, 1.0);
                    const uint32_t bytes = mode == 2   ? page.size.pixelsPerLine * 3
                                           : mode == 1 ? page.size.pixelsPerLine
                                                       : (page.size.pixelsPerLine + 7) / 8;
                    EXPECT_EQ(page.size.bytesPerLine, (bytes + 3) / 4 * 4);
                    EXPECT_EQ(page.result, 0);
                    EXPECT_EQ(page.linesRead, page.size.lines);
                    EXPECT_EQ(wrongPixels(page, mode, value), 0);
                }
    }
}

TEST_F(SaneScanner, ReportsTheDevicesRangesAndDepth) {
    ASSERT_EQ(configure(), 0);
    PmScannerInfo* info = nullptr;
    ASSERT_EQ(api()->information(&info), 0);
    const PmScanSourceInfo* source = info->sources[0];
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->inputBitDepth, 16u);
    EXPECT_EQ(source->lowestDpi, 1u);
    EXPECT_EQ(source->highestDpi, 1200u);
    EXPECT_NEAR(source->maxWidthInches, 200 / 25.4, 1e-6);
    EXPECT_NEAR(source->maxHeightInches, 200 / 25.4, 1e-6);
    EXPECT_EQ(api()->status(), 0);
    uint32_t code = 99;
    EXPECT_EQ(api()->pollButton(&code), 0);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(api()->lamp(3, 1), 0);
    EXPECT_EQ(api()->lamp(0, 1), PM_SCAN_BAD_ARGUMENT);
}

// The tone table for the scanner has 2^16 entries per channel here and inverts; black and
// white with a table is scanned as grey so that the table comes before the threshold.
TEST_F(SaneScanner, AppliesTheToneTableBeforeTheThreshold) {
    ASSERT_EQ(configure(), 0);
    std::vector<uint16_t> invert(3 << 16);
    for (size_t i = 0; i < invert.size(); ++i)
        invert[i] = uint16_t(65535 - (i & 0xFFFF));
    for (uint32_t mode : {2u, 1u, 0u}) {
        Page page = scan(scanParams(mode, 50, 0, 0, 1, 0.5), invert.data());
        EXPECT_EQ(page.linesRead, page.size.lines);
        EXPECT_EQ(wrongPixels(page, mode, 0), 0) << "mode " << mode;
    }
}

// Backends that cannot say how many lines are coming, that waste pixels at the end of each
// line, or that hand over a few bytes at a time still give exactly the promised frame.
TEST_F(SaneScanner, DeliversThePromisedFrameWhateverTheBackendSends) {
    const std::map<std::string, std::string> variants[] = {
        {{"hand-scanner", "true"}},
        {{"ppl-loss", "5"}},
        {{"read-limit-size", "1"}},
        {{"depth", "16"}},
    };
    for (const auto& variant : variants) {
        SCOPED_TRACE(variant.begin()->first);
        ASSERT_EQ(configure(variant), 0);
        for (uint32_t mode : {2u, 1u, 0u}) {
            Page page = scan(scanParams(mode, 60, 0.2, 0.2, 2, 1));
            EXPECT_EQ(page.result, 0);
            EXPECT_EQ(page.linesRead, page.size.lines);
            EXPECT_EQ(wrongPixels(page, mode, 255), 0) << "mode " << mode;
        }
    }
}

int stopCalls = 0;
int32_t stopOnSecondCount(int32_t event, int32_t) {
    return event == 1 && ++stopCalls == 2 ? PM_SCAN_CANCELLED : 0;
}

TEST_F(SaneScanner, NineFromTheProgressCallbackStopsTheScan) {
    ASSERT_EQ(configure(), 0);
    PmScanParams params = scanParams(1, 100, 0, 0, 2, 2);
    PmImageSize size{};
    ASSERT_EQ(api()->frameSize(&params, &size), 0);
    PmScanControl control{};
    control.params = &params;
    control.progress = stopOnSecondCount;
    stopCalls = 0;
    ASSERT_EQ(api()->start(&control), 0);
    Page page = readPage(api(), size, 50);
    EXPECT_EQ(page.result, PM_SCAN_CANCELLED);
    EXPECT_EQ(api()->end(), 0);
    EXPECT_EQ(scan(params).linesRead, size.lines); // the next scan is whole
}

TEST_F(SaneScanner, WithoutADeviceItIsNotReady) {
    EXPECT_NE(configure({}, "# no backends\n"), 0);
    PmScannerInfo* info = nullptr;
    EXPECT_EQ(api()->information(&info), PM_SCAN_NOT_READY);
    EXPECT_EQ(api()->status(), PM_SCAN_NOT_READY);
    uint32_t code = 0;
    EXPECT_EQ(api()->pollButton(&code), PM_SCAN_NOT_READY);
    PmScanParams params = scanParams(1, 100, 0, 0, 1, 1);
    PmImageSize size{};
    EXPECT_EQ(api()->frameSize(&params, &size), PM_SCAN_NOT_READY);

    ScopedEnv named("PAGEMINT_SANE_DEVICE", std::string("test:7"));
    EXPECT_NE(configure(), 0);
    ScopedEnv right("PAGEMINT_SANE_DEVICE", std::string("test:0"));
    EXPECT_EQ(api()->initialise(&kDriverVersion), 0);
}

} // namespace
} // namespace pm::scanner::test
