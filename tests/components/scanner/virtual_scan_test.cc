// Scanning the test glass through the virtual scanner library: frame sizes, the stored line
// layout, and pixel content against the glass in every mode, at resolutions that copy,
// shrink and enlarge the glass, over whole and partial areas.
#include "virtual_fixture.h"

#include <cmath>
#include <cstring>

namespace pm::scanner::test {
namespace {

// In inches, measured from the top left corner of the glass.
struct Area {
    double left, top, width, height;
};

// Lines are padded to a multiple of 4 bytes. In mode 2, 50 pixels need 150 bytes and take 152; in
// mode 0, 9 pixels need 2 bytes and take 4.
uint32_t expectedBytesPerLine(uint32_t mode, uint32_t pixels) {
    uint32_t bytes = mode == 2 ? pixels * 3 : mode == 1 ? pixels : (pixels + 7) / 8;
    return (bytes + 3) / 4 * 4;
}

// The colour the scanner should see for output pixel (i, j), or false where the pixel's
// footprint touches an edge of the glass or of a region, where the model does not hold.
bool expectedColour(const Area& a, uint32_t dpi, uint32_t i, uint32_t j, double rgb[3]) {
    const double scale = kGlassDpi / dpi; // glass pixels per output pixel
    const double x0 = a.left * kGlassDpi + i * scale, x1 = x0 + scale;
    const double y0 = a.top * kGlassDpi + j * scale, y1 = y0 + scale;
    // Resampling near an edge can mix in colours from its other side, so a pixel is left out when
    // its footprint, widened by 1.5 glass pixels each way, contains the edge. At 100 dpi from the
    // left edge, column 1 widens to -0.5 .. 3.5 and is left out, while column 2 starts at 0.5 and
    // is kept.
    const double margin = 1.5;
    auto near = [&](double lo, double hi, double edge) {
        return lo - margin < edge && hi + margin > edge;
    };
    if (near(x0, x1, 0) || near(x0, x1, kGlassWidth) || near(y0, y1, 0) ||
        near(y0, y1, kGlassHeight) || near(y0, y1, kGlassHeight / 2.0))
        return false;
    // The borders between the colour blocks count only in the bottom half, as the gradients above
    // run on across them.
    if (y0 >= kGlassHeight / 2.0)
        for (double edge : {64.0, 128.0, 192.0})
            if (near(x0, x1, edge))
                return false;
    // Where the colour is linear or flat, its mean over the footprint equals the colour at the
    // centre, so one point stands for averaging and interpolation alike. At 50 dpi from the left
    // edge, output column 10 covers glass columns 20 and 21; its centre at 21.0 gives red 20.5,
    // their mean.
    glassColour((x0 + x1) / 2, (y0 + y1) / 2, rgb);
    return true;
}

double luminance(const double rgb[3]) {
    return 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2];
}

struct ScanCase {
    uint32_t dpi;
    Area area;
};

const ScanCase kCases[] = {
    {100, {0, 0, 2.56, 2.0}},     // the glass's own resolution: a copy
    {50, {0, 0, 2.56, 2.0}},      // shrinking by 2
    {75, {0.33, 0.21, 1.5, 1.4}}, // shrinking by 4/3, a partial area
    {150, {0.1, 0.05, 2.2, 1.8}}, // enlarging by 3/2
    {300, {0.5, 0.4, 1.0, 1.2}},  // enlarging by 3
    {120, {1.0, 1.0, 5.0, 5.0}},  // an area reaching past the glass is cut at its edge
};

TEST_F(VirtualScanner, ScansMatchTheGlassInEveryModeResolutionAndArea) {
    for (uint32_t mode : {2u, 1u, 0u})
        for (const ScanCase& c : kCases) {
            SCOPED_TRACE("mode " + std::to_string(mode) + " at " + std::to_string(c.dpi) +
                         " dpi, left " + std::to_string(c.area.left));
            PmScanParams params =
                scanParams(mode, c.dpi, c.area.left, c.area.top, c.area.width, c.area.height);
            PmImageSize size = frame(params);
            // The area is cut to the glass first, then rounded to the nearest pixel. In the 120
            // dpi case 1.56 of the 5 inches remain: 187.2 pixels become 187.
            const double width = std::min(c.area.width, 2.56 - c.area.left);
            const double height = std::min(c.area.height, 2.0 - c.area.top);
            EXPECT_EQ(size.pixelsPerLine, uint32_t(std::floor(width * c.dpi + 0.5)));
            EXPECT_EQ(size.lines, uint32_t(std::floor(height * c.dpi + 0.5)));
            EXPECT_EQ(size.bytesPerLine, expectedBytesPerLine(mode, size.pixelsPerLine));

            PmScanControl control{};
            control.params = &params;
            control.flags = PM_SCAN_FLAGS_PAGE;
            ASSERT_EQ(api()->start(&control), 0);
            Page page = readPage(api(), size, 37);
            api()->end();
            ASSERT_EQ(page.result, 0);
            ASSERT_EQ(page.linesRead, size.lines);

            int checked = 0, wrong = 0;
            for (uint32_t j = 0; j < size.lines; ++j) {
                const uint8_t* line = page.line(j);
                // Padding after the last pixel is zero.
                uint32_t used = mode == 2   ? size.pixelsPerLine * 3
                                : mode == 1 ? size.pixelsPerLine
                                            : (size.pixelsPerLine + 7) / 8;
                // In mode 0 the spare low bits of the last pixel byte are not looked at, only the
                // whole bytes after it.
                for (uint32_t b = used; b < size.bytesPerLine; ++b)
                    wrong += line[b] != 0;
                for (uint32_t i = 0; i < size.pixelsPerLine; ++i) {
                    double rgb[3];
                    if (!expectedColour(c.area, c.dpi, i, j, rgb))
                        continue;
                    // The expected colour is a fraction while the page holds whole levels, so one
                    // level of difference passes, with 0.01 more for floating-point error.
                    if (mode == 2) {
                        // B, G, R
                        wrong += std::abs(line[i * 3] - rgb[2]) > 1.01 ||
                                 std::abs(line[i * 3 + 1] - rgb[1]) > 1.01 ||
                                 std::abs(line[i * 3 + 2] - rgb[0]) > 1.01;
                    } else if (mode == 1) {
                        wrong += std::abs(line[i] - luminance(rgb)) > 1.01;
                    } else {
                        double grey = luminance(rgb);
                        // This near the threshold of 128, rounding may turn the pixel either way,
                        // so it is neither judged nor counted as checked.
                        if (std::abs(grey - 128) < 2)
                            continue;
                        // The leftmost pixel is the highest bit, and a set bit means white: pixel
                        // 10 is tested with mask 0x20 in byte 1.
                        bool white = line[i / 8] & (0x80 >> (i % 8));
                        wrong += white != (grey >= 128);
                    }
                    ++checked;
                }
            }
            // Guards against passing because nearly everything was skipped: more than a quarter of
            // the page must have been compared.
            EXPECT_GT(checked, int(size.pixelsPerLine * size.lines / 4));
            EXPECT_EQ(wrong, 0);
        }
}

// Nothing is resampled here, so the bytes must match exactly, and the pixels along the edges, left
// out of the comparison above, are checked too.
TEST_F(VirtualScanner, AtTheGlassResolutionAColourScanIsTheGlassInBlueGreenRedOrder) {
    PmScanParams params = scanParams(2, 100, 0, 0, 2.56, 2.0);
    PmImageSize size = frame(params);
    PmScanControl control{};
    control.params = &params;
    ASSERT_EQ(api()->start(&control), 0);
    Page page = readPage(api(), size, 100);
    api()->end();
    ASSERT_EQ(page.result, 0);
    Picture glass = testGlass();
    for (uint32_t y = 0; y < kGlassHeight; ++y)
        for (uint32_t x = 0; x < kGlassWidth; ++x) {
            const uint8_t* want = &glass.rgb[(size_t(y) * kGlassWidth + x) * 3];
            const uint8_t* got = page.line(y) + x * 3;
            ASSERT_TRUE(got[0] == want[2] && got[1] == want[1] && got[2] == want[0])
                << "pixel " << x << "," << y;
        }
}

// At the glass's resolution an area between pixels starts at the nearest glass pixel, in every
// mode, as a sensor's elements would: the page holds the glass's own pixels.
TEST_F(VirtualScanner, AtTheGlassResolutionAnAreaStartsAtTheNearestGlassPixel) {
    struct Case {
        double left, top;
        uint32_t firstX, firstY;
    };
    // Inches times 100 round to the first pixel: 0.114 is 11.4 and gives 11, 0.116 is 11.6 and
    // gives 12; 0.203 and 0.197 both give row 20.
    const Case cases[] = {{0.114, 0.203, 11, 20}, {0.116, 0.197, 12, 20}, {1.0, 0.0, 100, 0}};
    const Picture glass = testGlass();
    for (uint32_t mode : {2u, 1u})
        for (const Case& c : cases) {
            SCOPED_TRACE("mode " + std::to_string(mode) + " left " + std::to_string(c.left));
            // At 120 x 100 pixels, these areas reach column 219 and row 119 at most, which keeps
            // the index into the glass below inside the picture.
            PmScanParams params = scanParams(mode, 100, c.left, c.top, 1.2, 1.0);
            PmImageSize size = frame(params);
            PmScanControl control{};
            control.params = &params;
            ASSERT_EQ(api()->start(&control), 0);
            Page page = readPage(api(), size, 16);
            api()->end();
            ASSERT_EQ(page.result, 0);
            for (uint32_t y = 0; y < size.lines; ++y)
                for (uint32_t x = 0; x < size.pixelsPerLine; ++x) {
                    const uint8_t* want =
                        &glass.rgb[(size_t(y + c.firstY) * kGlassWidth + x + c.firstX) * 3];
                    const uint8_t* got = page.line(y) + x * (mode == 2 ? 3 : 1);
                    // Luminance in whole numbers: the weights add up to 65536, and 32768 adds one
                    // half before the shift, to round to nearest. The red block (230, 20, 20)
                    // gives 83.
                    const int grey =
                        (want[0] * 19595 + want[1] * 38470 + want[2] * 7471 + 32768) >> 16;
                    ASSERT_TRUE(mode == 2
                                    ? got[0] == want[2] && got[1] == want[1] && got[2] == want[0]
                                    : std::abs(got[0] - grey) <= 1)
                        << "pixel " << x << "," << y;
                }
        }
}

// Scanning a rectangle equals cutting the same rectangle from a scan of the whole glass, as
// long as the rectangle lies on whole output pixels.
TEST_F(VirtualScanner, AnAreaEqualsTheSameRectangleOfAWholeScan) {
    for (uint32_t mode : {2u, 1u}) {
        auto scan = [&](PmScanParams params) {
            PmImageSize size = frame(params);
            PmScanControl control{};
            control.params = &params;
            // EXPECT rather than ASSERT, because the lambda returns a page and a fatal assertion
            // can only leave a function that returns void.
            EXPECT_EQ(api()->start(&control), 0);
            Page page = readPage(api(), size, 50);
            api()->end();
            return page;
        };
        Page whole = scan(scanParams(mode, 50, 0, 0, 2.56, 2.0));
        // At 50 dpi, 0.4 and 0.6 inches are exactly 20 columns and 30 lines, the offsets into the
        // whole page used below. Change them together.
        Page part = scan(scanParams(mode, 50, 0.4, 0.6, 1.2, 1.0));
        ASSERT_EQ(part.size.pixelsPerLine, 60u);
        ASSERT_EQ(part.size.lines, 50u);
        const uint32_t bytesPerPixel = mode == 2 ? 3 : 1;
        for (uint32_t y = 0; y < part.size.lines; ++y)
            ASSERT_EQ(std::memcmp(part.line(y), whole.line(y + 30) + 20 * bytesPerPixel,
                                  part.size.pixelsPerLine * bytesPerPixel),
                      0)
                << "mode " << mode << " line " << y;
    }
}

TEST_F(VirtualScanner, BlockSizesDoNotChangeThePage) {
    PmScanParams params = scanParams(1, 75, 0.2, 0.3, 2.0, 1.5);
    PmImageSize size = frame(params);
    std::vector<uint8_t> first;
    // 1.5 inches at 75 dpi round to 113 lines, so blocks of 7 and 100 end in a short read of 1 and
    // 13 lines, while the last size asks for the whole page at once.
    for (uint32_t block : {1u, 7u, 100u, size.lines}) {
        PmScanControl control{};
        control.params = &params;
        ASSERT_EQ(api()->start(&control), 0);
        Page page = readPage(api(), size, block);
        api()->end();
        ASSERT_EQ(page.result, 0) << block;
        if (first.empty())
            first = page.lines;
        EXPECT_EQ(page.lines, first) << "blocks of " << block << " lines";
    }
}

TEST_F(VirtualScanner, ReadDeliversOnlyWholeLinesThatFitAndNoneBeyondThePage) {
    PmScanParams params = scanParams(2, 50, 0, 0, 1.0, 0.2); // 50 x 10, 152 bytes a line
    PmImageSize size = frame(params);
    ASSERT_EQ(size.bytesPerLine, 152u);
    PmScanControl control{};
    control.params = &params;
    ASSERT_EQ(api()->start(&control), 0);
    std::vector<uint8_t> buffer(size.bytesPerLine * 20);
    // Starts at a count no read here could deliver, so that the check for 0 shows that a refused
    // call still sets it.
    uint32_t lines = 99;
    EXPECT_EQ(api()->read(buffer.data(), size.bytesPerLine - 1, &lines), PM_SCAN_BAD_ARGUMENT);
    EXPECT_EQ(lines, 0u);
    // Three and a half lines of room, 532 bytes, deliver three lines. The next read carries on
    // from there and gets the remaining 7 of 10.
    EXPECT_EQ(api()->read(buffer.data(), size.bytesPerLine * 7 / 2, &lines), 0);
    EXPECT_EQ(lines, 3u);
    EXPECT_EQ(api()->read(buffer.data(), uint32_t(buffer.size()), &lines), 0);
    EXPECT_EQ(lines, 7u);
    // Reading on after the last line is an error, not a success with no lines, so a caller has to
    // count lines against the frame size.
    EXPECT_EQ(api()->read(buffer.data(), uint32_t(buffer.size()), &lines), PM_SCAN_BAD_ARGUMENT);
    EXPECT_EQ(lines, 0u);
    EXPECT_EQ(api()->end(), 0);
    EXPECT_EQ(api()->read(buffer.data(), uint32_t(buffer.size()), &lines), PM_SCAN_BAD_ARGUMENT);
}

TEST_F(VirtualScanner, RejectsFramesItCannotScan) {
    struct Bad {
        const char* what;
        PmScanParams params;
    };
    PmScanParams colourAsBits = scanParams(2, 100, 0, 0, 1, 1);
    colourAsBits.bitsPerPixel = 1;
    PmScanParams bwAsBytes = scanParams(0, 100, 0, 0, 1, 1);
    bwAsBytes.bitsPerPixel = 8;
    PmScanParams nan = scanParams(1, 100, 0, 0, 1, 1);
    // NaN makes every ordered comparison false, so a check such as width <= 0 alone would let it
    // pass.
    nan.width = std::nan("");
    // An area may reach past the far edges and is then cut, but it may not start outside the
    // glass. The last width, 0.001 inches at 50 dpi, is 0.05 pixels and rounds to none.
    const Bad cases[] = {
        {"mode 3", scanParams(3, 100, 0, 0, 1, 1)},
        {"colour with 1 bit", colourAsBits},
        {"black and white with 8 bits", bwAsBytes},
        {"below the lowest resolution", scanParams(1, 49, 0, 0, 1, 1)},
        {"above the highest resolution", scanParams(1, 1201, 0, 0, 1, 1)},
        {"left of the glass", scanParams(1, 100, -0.1, 0, 1, 1)},
        {"no width", scanParams(1, 100, 0, 0, 0, 1)},
        {"negative height", scanParams(1, 100, 0, 0, 1, -1)},
        {"starting past the glass", scanParams(1, 100, 2.6, 0, 1, 1)},
        {"not a number", nan},
        {"smaller than a pixel", scanParams(1, 50, 0, 0, 0.001, 1)},
    };
    for (const Bad& bad : cases) {
        PmImageSize size{};
        EXPECT_EQ(api()->frameSize(&bad.params, &size), PM_SCAN_BAD_ARGUMENT) << bad.what;
        PmScanControl control{};
        // The record holds a pointer to non-const parameters while the cases are const, so start
        // must not write through it.
        control.params = const_cast<PmScanParams*>(&bad.params);
        EXPECT_EQ(api()->start(&control), PM_SCAN_BAD_ARGUMENT) << bad.what;
    }
    PmImageSize size{};
    EXPECT_EQ(api()->frameSize(nullptr, &size), PM_SCAN_BAD_ARGUMENT);
    EXPECT_EQ(api()->start(nullptr), PM_SCAN_BAD_ARGUMENT);
}

TEST_F(VirtualScanner, ReportsTheGlassAndItsAbilities) {
    PmScannerInfo* info = nullptr;
    ASSERT_EQ(api()->information(&info), 0);
    ASSERT_NE(info, nullptr);
    const PmScanSourceInfo* source = info->sources[0];
    ASSERT_NE(source, nullptr);
    // SetUp names an INI that does not exist, so these are the library's own defaults; the size
    // follows from the glass, 256 / 100 by 200 / 100 inches.
    EXPECT_EQ(source->inputBitDepth, 16u);
    EXPECT_EQ(source->sensorKind, 0u);
    EXPECT_EQ(source->lowestDpi, 50u);
    EXPECT_EQ(source->highestDpi, 1200u);
    EXPECT_DOUBLE_EQ(source->maxWidthInches, 2.56);
    EXPECT_DOUBLE_EQ(source->maxHeightInches, 2.0);
    for (int s = 1; s < 5; ++s)
        EXPECT_EQ(info->sources[s], nullptr);
    PmVersion wrong{{1, 0, 0, 1}};
    EXPECT_NE(api()->initialise(&wrong), 0);
    EXPECT_NE(api()->initialise(nullptr), 0);
}

// The INI beside the library (or named by the environment) sets the sensor and the glass's
// resolution; a glass without pHYs is taken at GlassDpi.
TEST_F(VirtualScanner, TakesItsSensorFromTheSettingsFile) {
    Picture glass = testGlass();
    writePng(folder_->file("plain.png"), glass, std::nullopt);
    writeText(folder_->file("scanner.ini"), "[VirtualScanner]\n"
                                            "Glass=plain.png\n"
                                            "GlassDpi=200\n"
                                            "InputBitDepth=12\n"
                                            "SensorKind=2\n"
                                            "LowestDpi=75\n"
                                            "HighestDpi=600\n");
    // SetUp has pointed this variable at its own glass, so it is cleared for the INI's Glass line
    // to take effect. The second initialise below then takes up the new settings.
    ScopedEnv noGlass("PAGEMINT_VSCAN_GLASS", std::nullopt);
    ScopedEnv ini("PAGEMINT_VSCAN_INI", folder_->file("scanner.ini"));
    ASSERT_EQ(api()->initialise(&kDriverVersion), 0);
    PmScannerInfo* info = nullptr;
    ASSERT_EQ(api()->information(&info), 0);
    EXPECT_EQ(info->sources[0]->inputBitDepth, 12u);
    EXPECT_EQ(info->sources[0]->sensorKind, 2u);
    EXPECT_EQ(info->sources[0]->lowestDpi, 75u);
    EXPECT_EQ(info->sources[0]->highestDpi, 600u);
    EXPECT_DOUBLE_EQ(info->sources[0]->maxWidthInches, 1.28);
    PmScanParams params = scanParams(1, 100, 0, 0, 1.28, 1.0);
    PmImageSize size{};
    EXPECT_EQ(api()->frameSize(&params, &size), 0);
    EXPECT_EQ(size.pixelsPerLine, 128u);
    // 50 dpi is accepted by default but lies below the LowestDpi of 75 set here.
    params = scanParams(1, 50, 0, 0, 1, 1);
    EXPECT_EQ(api()->frameSize(&params, &size), PM_SCAN_BAD_ARGUMENT);
}

// Grey comes from the channel the control record's sensor kind names.
TEST_F(VirtualScanner, GreyFollowsTheSensorKind) {
    PmScanParams params = scanParams(1, 100, 0, 1.0, 2.56, 1.0); // the colour blocks
    PmImageSize size = frame(params);
    for (uint32_t kind = 0; kind < 4; ++kind) {
        PmScanControl control{};
        control.params = &params;
        control.sensorKind = kind;
        ASSERT_EQ(api()->start(&control), 0);
        Page page = readPage(api(), size, 100);
        api()->end();
        for (int block = 0; block < 4; ++block) {
            const uint8_t* c = kBlocks[block];
            // Kinds 1 to 3 take red, green or blue alone, and 0 the luminance: kind 2 on the
            // second block (20, 200, 40) expects 200.
            double want = kind == 0 ? 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2] : c[kind - 1];
            EXPECT_NEAR(page.line(50)[block * 64 + 32], want, 1.01)
                << "kind " << kind << " block " << block;
        }
    }
    PmScanControl control{};
    control.params = &params;
    control.sensorKind = 4;
    EXPECT_EQ(api()->start(&control), PM_SCAN_BAD_ARGUMENT);
}

// The tone table maps sensor levels (2^depth of them per channel, red, green, blue one after
// another) and the driver keeps the top 8 bits; it is copied at the start, as the program
// frees it right after.
TEST_F(VirtualScanner, AppliesTheToneTableAtTheSensorsDepth) {
    for (uint32_t depth : {8u, 12u, 16u}) {
        writeText(folder_->file("depth.ini"),
                  "[VirtualScanner]\nInputBitDepth=" + std::to_string(depth) + "\n");
        ScopedEnv ini("PAGEMINT_VSCAN_INI", folder_->file("depth.ini"));
        ASSERT_EQ(api()->initialise(&kDriverVersion), 0);
        // A depth of 12 gives 4096 entries per channel, levels 0 to 4095; at 16, top is 65535 and
        // still fits the table's type.
        const uint32_t entries = 1u << depth, top = entries - 1;
        for (uint32_t mode : {2u, 1u, 0u}) {
            SCOPED_TRACE("depth " + std::to_string(depth) + " mode " + std::to_string(mode));
            // Colour: red inverted, green kept, blue halved. Grey and black and white: inverted.
            std::vector<uint16_t> table(entries * (mode == 2 ? 3 : 1));
            for (uint32_t l = 0; l < entries; ++l) {
                table[l] = uint16_t(top - l);
                if (mode == 2) {
                    table[entries + l] = uint16_t(l);
                    table[2 * entries + l] = uint16_t(l / 2);
                }
            }
            PmScanParams params = scanParams(mode, 100, 0, 0, 2.56, 2.0);
            PmImageSize size = frame(params);
            PmScanControl control{};
            control.params = &params;
            control.toneTable = table.data();
            ASSERT_EQ(api()->start(&control), 0);
            // Overwritten as soon as start returns: a driver that kept only the pointer would map
            // every level to 0 and fail the checks below.
            std::fill(table.begin(), table.end(), uint16_t(0));
            Page page = readPage(api(), size, 64);
            api()->end();
            Picture glass = testGlass();
            // Row 10 lies in the gradients and row 150 in the blocks. At x 5, y 10 the glass is
            // (5, 250, 60), so the colour page should hold blue 30, green 250 and red 250.
            for (uint32_t y : {10u, 150u})
                for (uint32_t x : {5u, 100u, 250u}) {
                    const uint8_t* g = &glass.rgb[(size_t(y) * kGlassWidth + x) * 3];
                    const uint8_t* out = page.line(y);
                    if (mode == 2) {
                        EXPECT_NEAR(out[x * 3 + 2], 255 - g[0], 1);
                        EXPECT_NEAR(out[x * 3 + 1], g[1], 1);
                        EXPECT_NEAR(out[x * 3], g[2] / 2, 1);
                        continue;
                    }
                    double grey = 0.299 * g[0] + 0.587 * g[1] + 0.114 * g[2];
                    if (mode == 1) {
                        EXPECT_NEAR(out[x], 255 - grey, 1.01);
                    } else if (std::abs(grey - 127.5) > 2) {
                        // The table comes before the cut to black and white: a grey of 100 becomes
                        // 155 and must be white. Greys within 2 of the middle are skipped, as
                        // rounding could turn them either way.
                        EXPECT_EQ(bool(out[x / 8] & (0x80 >> (x % 8))), 255 - grey >= 128);
                    }
                }
        }
    }
}

} // namespace
} // namespace pm::scanner::test
