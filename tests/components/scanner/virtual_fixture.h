// A virtual scanner loaded from the program folder, pointed at a small test glass and a
// private control folder.
#pragma once

#include "components/scanner/common/control_folder.h"
#include "scanner_test_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace pm::scanner::test {

// The test glass, 256 x 200 pixels at 100 dpi (2.56 x 2.00 inches). The top half is linear
// in both directions (red rises with x, green falls with x, blue rises with y) so that both
// area averaging and linear interpolation must reproduce it exactly; the bottom half holds
// four flat colour blocks 64 pixels wide.
inline constexpr uint32_t kGlassWidth = 256, kGlassHeight = 200;
inline constexpr double kGlassDpi = 100;
inline constexpr uint8_t kBlocks[4][3] = {
    {230, 20, 20}, {20, 200, 40}, {30, 40, 220}, {250, 250, 250}};

Picture testGlass();

// The glass's colour at a point in glass pixels (continuous: pixel k covers k .. k+1).
void glassColour(double x, double y, double rgb[3]);

class VirtualScanner : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a control line as scannerctl would.
    void control(const std::string& line) {
        ASSERT_TRUE(appendControlLine(controlFolder(), line)) << line;
    }
    std::string controlFolder() const { return folder_->file("control"); }
    std::string glassPath() const { return folder_->file("glass.png"); }
    const ScannerApi* api() const { return library_->api(); }
    PmImageSize frame(const PmScanParams& params);

    std::unique_ptr<TempFolder> folder_;
    std::unique_ptr<DriverLibrary> library_;
    std::unique_ptr<ScopedEnv> glassEnv_, controlEnv_, iniEnv_;
};

} // namespace pm::scanner::test
