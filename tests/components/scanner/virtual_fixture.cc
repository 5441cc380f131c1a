/*
 * Makes the synthetic glass image, gives its exact colour at any point, and sets up the scanner
 * library around each test. SetUp writes the glass into a temporary folder, points the library at
 * it through environment variables, then loads and initialises it. TearDown undoes this in
 * reverse, so the folder goes last.
 */
#include "virtual_fixture.h"

#include <cmath>

namespace pm::scanner::test {

Picture testGlass() {
    Picture p{kGlassWidth, kGlassHeight, {}};
    p.rgb.resize(size_t(kGlassWidth) * kGlassHeight * 3);
    for (uint32_t y = 0; y < kGlassHeight; ++y)
        for (uint32_t x = 0; x < kGlassWidth; ++x) {
            uint8_t* px = &p.rgb[(size_t(y) * kGlassWidth + x) * 3];
            if (y < kGlassHeight / 2) {
                px[0] = uint8_t(x);
                px[1] = uint8_t(255 - x);
                px[2] = uint8_t(40 + 2 * y);
            } else {
                std::copy(kBlocks[x / 64], kBlocks[x / 64] + 3, px);
            }
        }
    return p;
}

void glassColour(double x, double y, double rgb[3]) {
    if (y < kGlassHeight / 2) {
        // Pixel k holds the value k and has its centre at k + 0.5, so x = 10.5 gives red 10.
        rgb[0] = x - 0.5;
        rgb[1] = 255 - (x - 0.5);
        rgb[2] = 40 + 2 * (y - 0.5);
    } else {
        const uint8_t* block = kBlocks[std::min(int(x / 64), 3)];
        for (int c = 0; c < 3; ++c)
            rgb[c] = block[c];
    }
}

void VirtualScanner::SetUp() {
    folder_ = std::make_unique<TempFolder>();
    writePng(glassPath(), testGlass(), kGlassDpi);
    glassEnv_ = std::make_unique<ScopedEnv>("PAGEMINT_VSCAN_GLASS", glassPath());
    controlEnv_ = std::make_unique<ScopedEnv>("PAGEMINT_VSCAN_CONTROL", controlFolder());
    iniEnv_ = std::make_unique<ScopedEnv>("PAGEMINT_VSCAN_INI", folder_->file("none.ini"));
    library_ = std::make_unique<DriverLibrary>(PM_PROGRAM_DIR "/VirtualScanner.so");
    ASSERT_NE(api(), nullptr) << library_->error();
    ASSERT_EQ(api()->initialise(&kDriverVersion), 0);
}

void VirtualScanner::TearDown() {
    // TearDown also runs when SetUp stopped at a failed load, so there may be no interface to
    // call.
    if (library_ && api()) {
        api()->end();
        api()->buttonCallback(nullptr, 0, 0);
    }
    library_.reset();
    iniEnv_.reset();
    controlEnv_.reset();
    glassEnv_.reset();
    folder_.reset();
}

PmImageSize VirtualScanner::frame(const PmScanParams& params) {
    PmImageSize size{};
    EXPECT_EQ(api()->frameSize(&params, &size), 0);
    return size;
}

} // namespace pm::scanner::test
