// Tone tables, levels analysis, gamma, saturation and convolution.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "tests/components/imagelib/fixture.h"

namespace pm::test {
namespace {

// A tone table whose entries the library allocates; released as the common library would.
struct Table {
    PmToneTable t;
    // The null table pointer leaves the allocation to the first call that fills the table, so at()
    // can be used after that call has succeeded and not before.
    Table(uint32_t colourFlag, uint32_t entries) : t{colourFlag, entries, 0, 0, nullptr} {}
    // The pointer is read at the end of the table's life, so a call that replaces t.table is
    // covered too. A table that was not filled holds null, and freeing null does nothing.
    ~Table() { std::free(t.table); }
    // Channels lie one after another: with 256 entries, at(2, 100) reads index 2 * 256 + 100 =
    // 612. A one-channel table has room for channel 0 alone, and nothing here checks the bound.
    uint16_t at(uint32_t channel, uint32_t i) const { return t.table[channel * t.entries + i]; }
};

// No change in brightness or contrast, a gamma of 1 and levels over the full range must give entry
// i exactly the value i. There is no tolerance, so a rounding slip in the largest table shows as
// well as one in the smallest.
TEST(ImageTone, NeutralRecordsGiveIdentityTablesOfAnySize) {
    for (uint32_t entries : {256u, 1024u, 65536u})
        for (uint32_t flag : {0u, 1u}) {
            Table b(flag, entries), c(flag, entries), g(flag, entries), l(flag, entries);
            const PmBrightnessRecord zero{0, 0, 0, 0};
            const PmGammaRecord one{1, 1, 1, 1};
            const int32_t top = static_cast<int32_t>(entries - 1);
            // A levels entry holds highlight, midpoint and shadow in that order. Highlight and
            // shadow count in table entries, so the full range of a 1024-entry table is 1023 and
            // 0, while the midpoint is a percentage of the way between them.
            const PmLevelsRecord full{{top, 50, 0}, {top, 50, 0}, {top, 50, 0}, {top, 50, 0}};
            ASSERT_EQ(il().brightnessTable(&zero, &b.t), 0);
            ASSERT_EQ(il().contrastTable(&zero, &c.t), 0);
            ASSERT_EQ(il().gammaTable(&one, &g.t), 0);
            ASSERT_EQ(il().levelsTable(&full, &l.t), 0);
            // A table with flag 0 has one channel; reading channel 1 of it would run past its
            // entries.
            for (uint32_t ch = 0; ch < (flag ? 3u : 1u); ++ch)
                for (uint32_t i = 0; i < entries; ++i) {
                    ASSERT_EQ(b.at(ch, i), i);
                    ASSERT_EQ(c.at(ch, i), i);
                    ASSERT_EQ(g.at(ch, i), i);
                    ASSERT_EQ(l.at(ch, i), i);
                }
        }
}

// The expected curves work on tones scaled to 0..1 and may leave that range; the comparison clamps
// them before scaling back to 0..255. That keeps the formulas below free of edge handling.
TEST(ImageTone, CurvesFollowTheirDefinitions) {
    const double top = 255;
    struct Case {
        const char* name;
        std::function<int32_t(PmToneTable*)> fill;
        std::function<double(double)> curve;
    };
    // The amounts sit in the last field, the master, with the three channel fields at 0. A
    // brightness amount moves the tone by amount / 200: +40 adds 0.2, which is 51 levels of 255.
    const PmBrightnessRecord brighter{0, 0, 0, 40}, darker{0, 0, 0, -100};
    // Contrast turns the curve about mid-grey. An amount of -50 halves the slope, +50 doubles it,
    // and -100 flattens it to 0.5 for all tones.
    const PmBrightnessRecord flatter{0, 0, 0, -50}, steeper{0, 0, 0, 50}, flat{0, 0, 0, -100};
    const PmGammaRecord gamma{1, 1, 1, 2.2};
    // A one-channel table takes the last entry of the record, shadow 50 and highlight 200. Tone 80
    // then lies (80 - 50) / 150 = 0.2 of the way and becomes 51; tones below 50 clamp to 0 and
    // tones above 200 to 255.
    const PmLevelsRecord levels{{255, 50, 0}, {255, 50, 0}, {255, 50, 0}, {200, 50, 50}};
    const Case cases[] = {
        {"brightness +40", [&](PmToneTable* t) { return il().brightnessTable(&brighter, t); },
         [](double x) { return x + 0.2; }},
        {"brightness -100", [&](PmToneTable* t) { return il().brightnessTable(&darker, t); },
         [](double x) { return x - 0.5; }},
        {"contrast -50", [&](PmToneTable* t) { return il().contrastTable(&flatter, t); },
         [](double x) { return (x - 0.5) * 0.5 + 0.5; }},
        {"contrast +50", [&](PmToneTable* t) { return il().contrastTable(&steeper, t); },
         [](double x) { return (x - 0.5) * 2 + 0.5; }},
        {"contrast -100", [&](PmToneTable* t) { return il().contrastTable(&flat, t); },
         [](double) { return 0.5; }},
        {"gamma 2.2", [&](PmToneTable* t) { return il().gammaTable(&gamma, t); },
         [](double x) { return std::pow(x, 1 / 2.2); }},
        {"levels 50..200", [&](PmToneTable* t) { return il().levelsTable(&levels, t); },
         [](double x) { return (x * 255 - 50) / 150; }},
    };
    for (const Case& c : cases) {
        Table t(0, 256);
        ASSERT_EQ(c.fill(&t.t), 0) << c.name;
        // Half a level of tolerance accepts either neighbour when the exact value falls midway:
        // contrast -100 asks for 127.5, so 127 and 128 both pass. The extra 1e-6 absorbs
        // floating-point noise in the expected value.
        for (int i = 0; i < 256; ++i)
            ASSERT_NEAR(t.at(0, i), std::clamp(c.curve(i / top), 0.0, 1.0) * top, 0.5 + 1e-6)
                << c.name << " at " << i;
    }
}

TEST(ImageTone, LevelsMidpointMovesTheMiddle) {
    Table darker(0, 256), lighter(0, 256);
    // A midpoint below 50 lightens, since tones reach mid-grey earlier, and one above 50 darkens.
    // Hence the low record fills the lighter table and the high record the darker one.
    const PmLevelsRecord low{{255, 50, 0}, {255, 50, 0}, {255, 50, 0}, {255, 30, 0}};
    const PmLevelsRecord high{{255, 50, 0}, {255, 50, 0}, {255, 50, 0}, {255, 70, 0}};
    ASSERT_EQ(il().levelsTable(&low, &lighter.t), 0);
    ASSERT_EQ(il().levelsTable(&high, &darker.t), 0);
    EXPECT_NEAR(lighter.at(0, 77), 128, 1); // 30 % of the way becomes mid-grey
    // 70 % of 255 is 178.5, so entry 179 is the one that lands next to mid-grey.
    EXPECT_NEAR(darker.at(0, 179), 128, 1);
    // The midpoint bends the curve between its ends but must not move the ends themselves: white
    // stays white and black stays black.
    EXPECT_EQ(lighter.at(0, 255), 255);
    EXPECT_EQ(darker.at(0, 0), 0);
}

TEST(ImageTone, ChannelValuesAddToTheMaster) {
    Table t(1, 256);
    const PmBrightnessRecord r{20, 0, -20, 20}; // red +40, green +20, blue 0
    ASSERT_EQ(il().brightnessTable(&r, &t.t), 0);
    // Red adds 20 + 20 = 40, a shift of 0.2 * 255 = 51, so 100 becomes 151. Green adds 20, a shift
    // of 25.5, and 125.5 may round either way. Blue's -20 cancels the master's 20 and leaves 100.
    EXPECT_EQ(t.at(0, 100), 151);
    EXPECT_NEAR(t.at(1, 100), 125.5, 0.5);
    EXPECT_EQ(t.at(2, 100), 100);
}

TEST(ImageTone, CallerProvidedEntriesAreFilledInPlace) {
    // The entries live on the stack, so the record is a plain PmToneTable: the Table wrapper would
    // hand this array to free().
    uint16_t entries[4096];
    PmToneTable t{0, 4096, 0, 0, entries};
    const PmGammaRecord g{1, 1, 1, 2};
    ASSERT_EQ(il().gammaTable(&g, &t), 0);
    // A pointer that is already set must be kept, not replaced by a new allocation, or the
    // caller's array would stay unfilled.
    EXPECT_EQ(t.table, entries);
    EXPECT_EQ(entries[4095], 4095);
    // The exact value is the square root of 1024 * 4095, about 2047.75, which rounds to 2048.
    EXPECT_EQ(entries[1024], std::lround(std::sqrt(1024 / 4095.0) * 4095));
    // Composing onto them keeps them in place too.
    uint16_t after[4096];
    PmToneTable invert{0, 4096, 0, 0, after};
    // The record already points at this array, so filling it after the record is set up is enough.
    for (int i = 0; i < 4096; ++i)
        after[i] = static_cast<uint16_t>(4095 - i);
    ASSERT_EQ(il().composeToneTables(&t, &invert), 0);
    EXPECT_EQ(t.table, entries);
    // Gamma keeps the top entry at 4095 and the inversion then turns it into 0, which shows that
    // the second table was applied to the result of the first.
    EXPECT_EQ(entries[4095], 0);
    // A table of a single entry is refused, as is a missing table record.
    PmToneTable bad{0, 1, 0, 0, nullptr};
    EXPECT_NE(il().gammaTable(&g, &bad), 0);
    EXPECT_NE(il().gammaTable(&g, nullptr), 0);
}

TEST(ImageTone, ComposeAppliesTheSecondAfterTheFirst) {
    Table first(0, 256), second(1, 256), expectedSecond(1, 256);
    // The channel amounts differ, so the second table holds three distinct curves and a mix-up of
    // channels would show in the comparison below.
    const PmBrightnessRecord b{0, 0, 0, 30}, c{10, 0, -30, 40};
    ASSERT_EQ(il().brightnessTable(&b, &first.t), 0);
    ASSERT_EQ(il().contrastTable(&c, &second.t), 0);
    // Composing overwrites the first table, so the same brightness curve is built a second time to
    // keep its old values for the check.
    Table before(0, 256);
    ASSERT_EQ(il().brightnessTable(&b, &before.t), 0);
    // The result goes into the first table, which grows from 256 to 3 * 256 = 768 entries because
    // the second has three channels. Code that saved the old t.table pointer must read it again
    // after this call.
    ASSERT_EQ(il().composeToneTables(&first.t, &second.t), 0);
    EXPECT_EQ(first.t.colourFlag, 1u); // a one-channel table takes on the three channels
    // The order matters: a tone goes through the old first table, and the result is the index into
    // the second. Looking up the other way round would give contrast before brightness.
    for (uint32_t ch = 0; ch < 3; ++ch)
        for (uint32_t i = 0; i < 256; ++i)
            ASSERT_EQ(first.at(ch, i), second.at(ch, before.at(0, i)));
    EXPECT_NE(il().composeToneTables(&first.t, nullptr), 0);
}

TEST(ImageTone, ApplyMapsEachChannelThroughItsTable) {
    Image page = test_pattern(PM_IMAGE_COLOUR, 41, 17);
    Table invertRed(1, 256);
    const PmBrightnessRecord zero{0, 0, 0, 0};
    // A neutral brightness call is used to get an allocated identity table, of which the test then
    // overwrites the first 256 entries. Green and blue keep the identity.
    ASSERT_EQ(il().brightnessTable(&zero, &invertRed.t), 0);
    for (int i = 0; i < 256; ++i)
        invertRed.t.table[i] = static_cast<uint16_t>(255 - i); // red is the first channel
    Image out(il().applyToneTable(page.get(), &invertRed.t, 0, nullptr, nullptr));
    ASSERT_TRUE(out);
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 41; ++x) {
            // Pixels store blue, green, red while the tables store red, green, blue. The table's
            // first channel therefore has to act on sample 2, and samples 1 and 0 must come
            // through unchanged.
            ASSERT_EQ(sample(out.get(), x, y, 2), 255 - sample(page.get(), x, y, 2));
            ASSERT_EQ(sample(out.get(), x, y, 1), sample(page.get(), x, y, 1));
            ASSERT_EQ(sample(out.get(), x, y, 0), sample(page.get(), x, y, 0));
        }
}

TEST(ImageTone, WideTablesApplyThroughTheirTopBits) {
    Image grey = test_pattern(PM_IMAGE_GREY, 64, 4);
    Table wide(0, 4096);
    const PmGammaRecord g{1, 1, 1, 1.8};
    ASSERT_EQ(il().gammaTable(&g, &wide.t), 0);
    Table narrow(0, 256);
    // Both tables describe the same gamma curve, one in 4096 steps and one in 256, so the picture
    // must look alike through either of them.
    ASSERT_EQ(il().gammaTable(&g, &narrow.t), 0);
    Image a(il().applyToneTable(grey.get(), &wide.t, 0, nullptr, nullptr));
    Image b(il().applyToneTable(grey.get(), &narrow.t, 0, nullptr, nullptr));
    // One level is allowed because the fine table's result is reduced to 8 bits while the coarse
    // table was rounded to 8 bits from the start.
    EXPECT_LE(max_difference(a.get(), b.get()), 1);
}

TEST(ImageTone, BlackAndWhiteFollowsTheTableAtBothEnds) {
    Image bw = test_pattern(PM_IMAGE_BW, 29, 5);
    Table invert(0, 256);
    const PmBrightnessRecord zero{0, 0, 0, 0};
    ASSERT_EQ(il().brightnessTable(&zero, &invert.t), 0);
    // Reversing the whole table maps black to white and white to black, so the two tones of the
    // picture must swap.
    for (int i = 0; i < 256; ++i)
        invert.t.table[i] = static_cast<uint16_t>(255 - i);
    Image out(il().applyToneTable(bw.get(), &invert.t, 0, nullptr, nullptr));
    ASSERT_TRUE(out);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 29; ++x)
            ASSERT_EQ(sample(out.get(), x, y), 255 - sample(bw.get(), x, y));
    // A row of 29 pixels fills three bytes and five bits of the fourth, which leaves its low three
    // bits (0x07) as padding. Inverting whole bytes would set them.
    EXPECT_EQ(pm_image_row(out.get(), 0)[3] & 0x07, 0); // bits past the row's end stay clear
}

TEST(ImageTone, AnalyseLevelsSkipsTheGivenShareAtEachEnd) {
    // 1000 pixels: 5 at 3, 10 at 7, the rest spread over 20..219, 10 at 240, 5 at 250.
    Image grey = make_image(PM_IMAGE_GREY, 100, 10, [](int x, int y, int) {
        const int i = y * 100 + x;
        return i < 5 ? 3 : i < 15 ? 7 : i < 985 ? 20 + (i % 200) : i < 995 ? 240 : 250;
    });
    // The ratios count in thousandths of the pixels, so with 1000 pixels a ratio is a number of
    // pixels. Skipping 5 at the dark end passes tone 3 and gives shadow 7; 14 still stops at 7,
    // since 15 pixels lie at or below it; 15 reaches 20. A ratio of 2000 skips the whole picture
    // and gives highlight 0, and -3 acts like 0.
    const struct {
        int32_t highRatio, lowRatio, highlight, shadow;
    } cases[] = {
        {0, 0, 250, 3}, {5, 5, 240, 7}, {15, 15, 219, 20}, {14, 14, 240, 7}, {2000, -3, 0, 3},
    };
    for (const auto& c : cases) {
        PmLevelsRecord levels{};
        ASSERT_EQ(il().analyseLevels(&levels, grey.get(), c.highRatio, c.lowRatio), 0);
        EXPECT_EQ(levels.master.highlight, c.highlight) << c.highRatio;
        EXPECT_EQ(levels.master.shadow, c.shadow) << c.lowRatio;
        // The analysis sets the neutral midpoint, so a levels table built from its result runs
        // straight between shadow and highlight.
        EXPECT_EQ(levels.master.midpoint, 50);
    }
    // The tones are 0 to 9 in blue, 50 to 59 in green and 100 to 109 in red. The ranges do not
    // overlap, so a swapped channel cannot pass.
    Image colour =
        make_image(PM_IMAGE_COLOUR, 10, 10, [](int x, int, int c) { return c * 50 + x; });
    PmLevelsRecord levels{};
    ASSERT_EQ(il().analyseLevels(&levels, colour.get(), 0, 0), 0);
    EXPECT_EQ(levels.blue.shadow, 0);
    EXPECT_EQ(levels.blue.highlight, 9);
    EXPECT_EQ(levels.red.shadow, 100);
    EXPECT_EQ(levels.red.highlight, 109);
    EXPECT_NE(il().analyseLevels(nullptr, colour.get(), 0, 0), 0);
    EXPECT_NE(il().analyseLevels(&levels, nullptr, 0, 0), 0);
}

TEST(ImageTone, GammaRecordLightensTheNamedChannels) {
    Image colour = make_image(PM_IMAGE_COLOUR, 4, 1, [](int x, int, int) { return 60 * x + 10; });
    // Gamma fields run red, green, blue, master, and 1.0 leaves a channel as it is.
    const PmGammaRecord redOnly{2.0, 1.0, 1.0, 1.0};
    Image out(il().applyGamma(colour.get(), &redOnly, 0, 0, 0));
    ASSERT_TRUE(out);
    for (int x = 0; x < 4; ++x) {
        const int v = 60 * x + 10;
        // A gamma of 2 is a square root on the 0..1 scale: tone 70 becomes about 133.6. The
        // tolerance is just over half a level, enough for rounding and no more.
        EXPECT_NEAR(sample(out.get(), x, 0, 2), 255 * std::sqrt(v / 255.0), 0.51);
        EXPECT_EQ(sample(out.get(), x, 0, 1), v);
        EXPECT_EQ(sample(out.get(), x, 0, 0), v);
    }
    Image grey = make_image(PM_IMAGE_GREY, 1, 1, [](int, int, int) { return 64; });
    const PmGammaRecord master{3.0, 3.0, 3.0, 2.0}; // grey follows the master alone
    Image greyOut(il().applyGamma(grey.get(), &master, 0, 0, 0));
    // Tone 64 under the master gamma of 2 becomes 255 * sqrt(64 / 255), about 127.75, hence 128.
    // Had the channel gammas of 3 counted as well, the result would be lighter.
    EXPECT_EQ(sample(greyOut.get(), 0, 0), 128);
}

TEST(ImageSaturation, AmountScalesTheDistanceFromGrey) {
    Image colour = make_image(PM_IMAGE_COLOUR, 2, 1, [](int x, int, int c) {
        return x == 0 ? 90 : c == 2 ? 160 : c == 1 ? 120 : 100; // a grey pixel, a reddish one
    });
    // The reddish pixel has a luminance of 0.299 * 160 + 0.587 * 120 + 0.114 * 100, about 130. A
    // result is the sample plus amount / 100 times its distance from that: at 100, red gives 160 +
    // 30 = 190 and blue 100 - 30 = 70; at -100 all three meet at 130.
    const struct {
        int32_t amount, second;
        int red, green, blue; // of the reddish pixel (luminance 130)
    } cases[] = {
        {0, 0, 160, 120, 100},
        {-100, 0, 130, 130, 130},
        {100, 0, 190, 110, 70},
        {50, 0, 175, 115, 85},
    };
    for (const auto& c : cases) {
        PmImage* input = colour.get();
        PmImage* output = nullptr;
        // The input goes in by the address of its handle because the call may clear that handle.
        // Without the release flag it must leave the handle alone, and the loop relies on this to
        // use the picture again.
        ASSERT_EQ(il().adjustSaturation(&input, &output, 0, c.amount, c.second, 0, 0, 0), 0);
        Image out(output);
        EXPECT_EQ(input, colour.get());
        EXPECT_EQ(sample(out.get(), 0, 0, 0), 90); // grey stays grey
        EXPECT_EQ(sample(out.get(), 0, 0, 2), 90);
        EXPECT_NEAR(sample(out.get(), 1, 0, 2), c.red, 1) << c.amount;
        EXPECT_NEAR(sample(out.get(), 1, 0, 1), c.green, 1) << c.amount;
        EXPECT_NEAR(sample(out.get(), 1, 0, 0), c.blue, 1) << c.amount;
    }
}

TEST(ImageSaturation, SecondAmountLightensOrDarkens) {
    Image grey = make_image(PM_IMAGE_GREY, 3, 1, [](int x, int, int) { return x * 100; });
    // A positive second amount moves a tone that share of the way to white, a negative one towards
    // black. With 50, tone 100 becomes 100 + 0.5 * 155 = 177.5; with -50 it becomes 50. The
    // saturation amount of 80 has no effect on grey.
    const struct {
        int32_t second;
        int expected[3];
    } cases[] = {{0, {0, 100, 200}},
                 {100, {255, 255, 255}},
                 {-100, {0, 0, 0}},
                 {50, {128, 178, 228}},
                 {-50, {0, 50, 100}}};
    for (const auto& c : cases) {
        PmImage* input = grey.get();
        PmImage* output = nullptr;
        ASSERT_EQ(il().adjustSaturation(&input, &output, 0, 80, c.second, 0, 0, 0), 0);
        Image out(output);
        for (int x = 0; x < 3; ++x)
            EXPECT_NEAR(sample(out.get(), x, 0), c.expected[x], 1) << c.second << " at " << x;
    }
}

TEST(ImageSaturation, ReleaseFlagClearsTheCallersInputHandle) {
    Image colour = test_pattern(PM_IMAGE_COLOUR, 8, 8);
    colour->flags = PM_IMAGE_RELEASE_INPUT;
    // The flag passes ownership to the call, so the smart pointer has to let go first; otherwise
    // the picture would be freed twice.
    PmImage* input = colour.release();
    PmImage* output = nullptr;
    ASSERT_EQ(il().adjustSaturation(&input, &output, 0, 30, 0, 0, 0, 0), 0);
    Image out(output);
    EXPECT_EQ(input, nullptr);
    EXPECT_NE(output, nullptr);
}

// Values are given row by row. In a 3 x 3 kernel the sixth value (i = 5) goes to row 1, column 2,
// and the places not given stay zero. The list must not hold more than size * size values.
PmFilterRecord kernel(bool five, int32_t scale, std::initializer_list<int32_t> rows) {
    PmFilterRecord f{five ? 1u : 0u, scale, {}};
    const int size = five ? 5 : 3;
    int i = 0;
    for (int32_t v : rows) {
        f.coefficients[i / size][i % size] = v;
        ++i;
    }
    return f;
}

TEST(ImageFilter, KernelsWeighNeighboursAndRepeatTheEdges) {
    Image dot = make_image(PM_IMAGE_GREY, 9, 9,
                           [](int x, int y, int) { return x == 4 && y == 4 ? 180 : 0; });
    Image flat = make_image(PM_IMAGE_COLOUR, 9, 7, [](int, int, int c) { return 30 + 50 * c; });
    const PmFilterRecord identity = kernel(false, 1, {0, 0, 0, 0, 1, 0, 0, 0, 0});
    // Nine equal weights over a scale of 9 spread the dot's 180 as 180 / 9 = 20 over the 3 x 3
    // block around it.
    const PmFilterRecord box = kernel(false, 9, {1, 1, 1, 1, 1, 1, 1, 1, 1});
    // The single weight is in the top row, middle column, so an output pixel takes the input two
    // rows above it and the dot at row 4 appears at row 6.
    const PmFilterRecord blur5 = kernel(
        true, 0, {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // The weights add up to 1, which keeps flat areas. On the dot the sum is 5 * 180 = 900,
    // clipped to 255; on the pixel above it the sum is -180, clipped to 0.
    const PmFilterRecord sharpen = kernel(false, 1, {0, -1, 0, -1, 5, -1, 0, -1, 0});

    Image same(il().filterImage(dot.get(), &identity, 0, nullptr, nullptr));
    EXPECT_EQ(max_difference(same.get(), dot.get()), 0);
    Image spread(il().filterImage(dot.get(), &box, 0, nullptr, nullptr));
    ASSERT_TRUE(spread);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x)
            EXPECT_EQ(sample(spread.get(), x, y),
                      std::abs(x - 4) <= 1 && std::abs(y - 4) <= 1 ? 20 : 0);
    Image flatBox(il().filterImage(flat.get(), &box, 0, nullptr, nullptr));
    EXPECT_EQ(max_difference(flatBox.get(), flat.get()), 0); // edges repeat: no dark border
    // 5 x 5 with scale 0 (counts as 1): a shift by two rows down.
    Image shifted(il().filterImage(dot.get(), &blur5, 0, nullptr, nullptr));
    EXPECT_EQ(sample(shifted.get(), 4, 6), 180);
    EXPECT_EQ(sample(shifted.get(), 4, 4), 0);
    // Results clip to the byte range.
    Image sharp(il().filterImage(dot.get(), &sharpen, 0, nullptr, nullptr));
    EXPECT_EQ(sample(sharp.get(), 4, 4), 255);
    EXPECT_EQ(sample(sharp.get(), 4, 3), 0);
    EXPECT_EQ(il().filterImage(dot.get(), nullptr, 0, nullptr, nullptr), nullptr);
}

// Every kernel shape (few or many taps, small or large coefficients, a power of two or any
// other scale) gives the plain sum over repeated edges, on pictures narrower than the kernel
// too.
TEST(ImageFilter, KernelsGiveTheDirectSumOverRepeatedEdges) {
    // Most scales equal the sum of their weights, but the large coefficients add up to 4200 over
    // 4096, and the negative scale turns a weight of -1 into +1/2. Both signs and a gain above 1
    // are thus covered.
    const struct {
        const char* what;
        PmFilterRecord filter;
    } kernels[] = {
        {"deskew cross", kernel(false, 8, {0, -1, 0, -1, 12, -1, 0, -1, 0})},
        {"box by 9", kernel(false, 9, {1, 1, 1, 1, 1, 1, 1, 1, 1})},
        {"large coefficients", kernel(false, 4096, {300, 500, 300, 500, 1000, 500, 300, 500, 300})},
        {"5 x 5 by 81", kernel(true, 81, {1, 2, 3, 2, 1, 2, 4, 6, 4, 2, 3, 6, 9,
                                          6, 3, 2, 4, 6, 4, 2, 1, 2, 3, 2, 1})},
        {"5 x 5 corners", kernel(true, 2, {1, 0, 0, 0, -1, 0, 0, 0,  0, 0, 0, 0, 2,
                                           0, 0, 0, 0, 0,  0, 0, -1, 0, 0, 0, 1})},
        {"negative scale", kernel(false, -2, {0, 0, 0, 0, -1, 0, 0, 0, 0})},
    };
    for (int32_t type : {PM_IMAGE_GREY, PM_IMAGE_COLOUR})
        for (int32_t width : {3, 61}) {
            Image in = make_image(type, width, 9, [](int x, int y, int c) {
                return (x * 37 + y * 91 + c * 53) % 256;
            });
            const int channels = type == PM_IMAGE_COLOUR ? 3 : 1;
            for (const auto& k : kernels) {
                SCOPED_TRACE(std::string(k.what) + " width " + std::to_string(width));
                Image out(il().filterImage(in.get(), &k.filter, 0, nullptr, nullptr));
                ASSERT_TRUE(out);
                const int size = k.filter.size5x5 ? 5 : 3, r = size / 2;
                // Mismatches are counted and checked once per picture, so a broken kernel gives
                // one message instead of one for each sample.
                int wrong = 0;
                for (int y = 0; y < 9; ++y)
                    for (int x = 0; x < width; ++x)
                        for (int c = 0; c < channels; ++c) {
                            int32_t sum = 0;
                            // Clamping the coordinates is what repeats the edge: at x = 0 the
                            // leftmost tap of a 5 x 5 kernel asks for x = -2 and reads column 0.
                            for (int ky = 0; ky < size; ++ky)
                                for (int kx = 0; kx < size; ++kx)
                                    sum += k.filter.coefficients[ky][kx] *
                                           sample(in.get(), std::clamp(x + kx - r, 0, width - 1),
                                                  std::clamp(y + ky - r, 0, 8), c);
                            // The reference multiplies by the float reciprocal instead of
                            // dividing, since the two can round differently and the comparison is
                            // exact. The largest sum, 4200 * 255 = 1071000, is below 2^24, so the
                            // conversion to float loses nothing.
                            const float v = static_cast<float>(sum) *
                                            (1.0f / static_cast<float>(k.filter.scale));
                            // Adding 0.5 and truncating rounds to the nearest level, so 127.5
                            // becomes 128. The clamp comes before the cast and brings negative
                            // sums to 0.
                            const int want = static_cast<int>(std::clamp(v + 0.5f, 0.0f, 255.0f));
                            wrong += sample(out.get(), x, y, c) != want;
                        }
                EXPECT_EQ(wrong, 0);
            }
        }
}

} // namespace
} // namespace pm::test
