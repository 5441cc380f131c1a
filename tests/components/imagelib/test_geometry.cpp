// Copying, converting, scaling, resampling and rotating.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "tests/components/imagelib/fixture.h"

namespace pm::test {
namespace {

// Drives the image table's copy, convert, scale, resample and rotate calls on small synthetic
// pictures and compares the results sample by sample with values worked out in the tests. Inputs
// come from the fixture's pattern makers, and an Image owns each record, so results are wrapped as
// soon as a call returns them. A call given an input flagged PM_IMAGE_RELEASE_INPUT takes that
// input over only if it succeeds, which decides whether a test passes get() or release(). Channel
// 0 of a colour sample is blue and channel 2 red, while fill colours are written red first.
const int32_t kTypes[] = {PM_IMAGE_BW, PM_IMAGE_GREY, PM_IMAGE_COLOUR};

// The input stays with the caller: the const_cast only satisfies the table's signature, so the
// image must not carry PM_IMAGE_RELEASE_INPUT, or a successful turn would free a record its Image
// still owns. The fill is passed by the address of the parameter, which lives until the call
// returns. A refused rotation comes back as an empty Image.
Image rotated(const PmImage* image, double degrees, PmFillColour fill = {0, 0, 0, {}}) {
    return Image(
        il().rotateImage(const_cast<PmImage*>(image), degrees, &fill, 0, nullptr, nullptr));
}

TEST(ImageCopy, RectangleEqualsTheCropOfTheSource) {
    // Right and bottom are exclusive. The list holds the full picture, a single pixel, one-row
    // strips, left edges that fall inside a byte of a 1-bit row (5, 13) and one that starts
    // exactly on a byte and is 8 pixels wide.
    const PmRect rects[] = {
        {0, 0, 37, 23}, {5, 3, 20, 17}, {1, 1, 2, 2}, {9, 0, 37, 1}, {13, 2, 36, 23}, {8, 8, 16, 9},
    };
    for (int32_t type : kTypes) {
        Image source = test_pattern(type, 37, 23);
        // An odd resolution, so that a copy filled with a usual default instead of the source's
        // value is noticed.
        source->header->xdpi = 123;
        for (const PmRect& r : rects) {
            SCOPED_TRACE(testing::Message() << type << ": " << r.left << "," << r.top << ","
                                            << r.right << "," << r.bottom);
            Image copy(il().copyImage(source.get(), &r, 0, 0, 0));
            ASSERT_TRUE(copy);
            ASSERT_EQ(copy->header->width, r.right - r.left);
            ASSERT_EQ(copy->header->height, r.bottom - r.top);
            EXPECT_EQ(copy->header->type, type);
            EXPECT_EQ(copy->header->xdpi, 123);
            for (int y = 0; y < copy->header->height; ++y)
                for (int x = 0; x < copy->header->width; ++x)
                    for (int c = 0; c < (type == PM_IMAGE_COLOUR ? 3 : 1); ++c)
                        ASSERT_EQ(sample(copy.get(), x, y, c),
                                  sample(source.get(), x + r.left, y + r.top, c));
            if (type == PM_IMAGE_BW &&
                copy->header->width % 8) { // bits past the row's end stay clear
                // The leftmost pixel is the highest bit, so the unused bits are the low ones of
                // the last byte. For the 15-pixel rectangle that is byte 14 / 8 = 1 with mask 0xFF
                // >> 7 = 0x01. Widths that are a multiple of 8 have no spare bits and are skipped,
                // as the mask would then cover real pixels.
                EXPECT_EQ(pm_image_row(copy.get(), 0)[(copy->header->width - 1) / 8] &
                              (0xFF >> (copy->header->width % 8)),
                          0);
            }
        }
        // A null rectangle stands for the whole image.
        Image whole(il().copyImage(source.get(), nullptr, 0, 0, 0));
        EXPECT_EQ(max_difference(whole.get(), source.get()), 0);
    }
}

TEST(ImageCopy, RectanglesReachingOutsideAreClippedAndEmptyOnesRefused) {
    Image source = test_pattern(PM_IMAGE_GREY, 30, 20);
    // Clipping to the 30 x 20 source leaves columns 0 to 10 and rows 0 to 20, hence the 10 x 20
    // result.
    const PmRect clipped{-5, -5, 10, 100};
    Image copy(il().copyImage(source.get(), &clipped, 0, 0, 0));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->header->width, 10);
    EXPECT_EQ(copy->header->height, 20);
    // In order: no width, no height, left beyond right, and two that are well formed but only
    // touch the image, at its right edge (30) and its top edge (0), so nothing is left after
    // clipping.
    const PmRect refused[] = {
        {5, 5, 5, 10}, {5, 5, 10, 5}, {10, 5, 5, 10}, {30, 0, 40, 10}, {0, -10, 10, 0}};
    for (const PmRect& r : refused)
        EXPECT_EQ(il().copyImage(source.get(), &r, 0, 0, 0), nullptr) << r.left << "," << r.top;
    EXPECT_EQ(il().copyImage(nullptr, nullptr, 0, 0, 0), nullptr);
}

TEST(ImageCopy, ReleaseFlagFreesTheInputOnlyWhenTheCopySucceeds) {
    Image source = test_pattern(PM_IMAGE_COLOUR, 30, 20);
    source->flags = PM_IMAGE_RELEASE_INPUT;
    const PmRect empty{3, 3, 3, 3};
    // Passed with get() because a refused copy must leave the input alone; the Image goes on
    // owning it.
    EXPECT_EQ(il().copyImage(source.get(), &empty, 0, 0, 0), nullptr);
    EXPECT_EQ(source->header->width, 30); // still ours (the sanitizer build checks for real)
    // Ownership is given up here because the successful copy frees the input; keeping it in the
    // Image would free it twice.
    Image copy(il().copyImage(source.release(), nullptr, 0, 0, 0));
    ASSERT_TRUE(copy);
    // The release flag belongs to the input and must not be inherited, or the next call given this
    // copy would free it unasked.
    EXPECT_EQ(copy->flags, 0u);
}

// A page-sized input that goes after the copy hands its memory back while it is copied (past
// 32 MiB): the copy's pixels are those of a plain copy.
TEST(ImageCopy, ACopyThatReleasesALargeInputHasThePlainCopysPixels) {
    // The x * y term makes the horizontal step differ from row to row, so rows copied from the
    // wrong place do not match by chance. At this size it stays near 11 million, well inside an
    // int.
    const auto pattern = [](int x, int y, int c) { return (x * 7 + y * 13 + c * 5 + x * y) % 256; };
    const PmRect rects[] = {{17, 5, 3790, 2990}, {0, 0, 3800, 3000}};
    for (const PmRect& r : rects) {
        // 3800 pixels of 3 bytes by 3000 rows is 34,200,000 bytes, just over the 33,554,432 of 32
        // MiB. The source is rebuilt for each rectangle because the releasing copy consumes it.
        Image source = make_image(PM_IMAGE_COLOUR, 3800, 3000, pattern);
        // The plain copy has to come first, while the source still exists.
        Image plain(il().copyImage(source.get(), &r, 0, 0, 0));
        source->flags = PM_IMAGE_RELEASE_INPUT;
        Image released(il().copyImage(source.release(), &r, 0, 0, 0));
        ASSERT_TRUE(plain);
        ASSERT_TRUE(released);
        EXPECT_EQ(max_difference(plain.get(), released.get()), 0) << r.left << "," << r.top;
    }
}

TEST(ImageConvert, ConversionsFollowMethodAndThreshold) {
    // One colour pixel: red 200, green 100, blue 50; luminance 124.
    Image colour = make_image(PM_IMAGE_COLOUR, 1, 1, [](int, int, int c) {
        // Samples are ordered blue, green, red, so channel 0 gets the 50.
        return c == 0 ? 50 : c == 1 ? 100 : 200;
    });
    // Methods 0, 1 and 2 pick red, green and blue; 3 takes the luminance, 0.299 * 200 + 0.587 *
    // 100 + 0.114 * 50 = 124.2, stored as 124. For black and white the threshold itself counts as
    // white: 124 against 124 gives 255, against 125 gives 0.
    const struct {
        int32_t target, method, threshold, expected;
    } cases[] = {
        {PM_IMAGE_GREY, 0, 128, 200}, {PM_IMAGE_GREY, 1, 128, 100}, {PM_IMAGE_GREY, 2, 128, 50},
        {PM_IMAGE_GREY, 3, 128, 124}, {PM_IMAGE_BW, 3, 124, 255},   {PM_IMAGE_BW, 3, 125, 0},
        {PM_IMAGE_BW, 0, 200, 255},   {PM_IMAGE_BW, 2, 51, 0},
    };
    for (const auto& c : cases) {
        // The options refer to this array, method first and threshold second, so it has to stay
        // alive until the conversion is done.
        const int32_t pair[2] = {c.method, c.threshold};
        const PmConvertOptions options{7, 0, pair};
        Image out(il().convertImage(colour.get(), c.target, &options, 0, 0, 0));
        ASSERT_TRUE(out);
        EXPECT_EQ(out->header->type, c.target);
        EXPECT_EQ(sample(out.get(), 0, 0), c.expected)
            << c.target << " " << c.method << " " << c.threshold;
    }
    Image grey(il().convertImage(colour.get(), PM_IMAGE_GREY, nullptr, 0, 0, 0));
    EXPECT_EQ(sample(grey.get(), 0, 0), 124); // no options: luminance
}

TEST(ImageConvert, EveryPairOfTypesKeepsTheGreyLevels) {
    // Levels 0 and 255 survive every round; grey levels survive grey and colour.
    Image greyRamp = make_image(PM_IMAGE_GREY, 67, 3, [](int x, int y, int) {
        // Row 0 climbs from 0 at x = 0 to 255 at x = 66; the other rows hold only black and white,
        // with every third pixel black. A width of 67 leaves a partly used last byte in 1-bit
        // rows.
        return y == 0 ? x * 255 / 66 : (x % 3 ? 255 : 0);
    });
    for (int32_t from : kTypes)
        for (int32_t to : kTypes) {
            SCOPED_TRACE(testing::Message() << from << " -> " << to);
            const int32_t pair[2] = {3, 128};
            const PmConvertOptions options{7, 0, pair};
            // The ramp is first brought to the starting type, so a black and white start has
            // already lost the middle greys before the conversion under test runs.
            Image source(il().convertImage(greyRamp.get(), from, &options, 0, 0, 0));
            Image out(il().convertImage(source.get(), to, &options, 0, 0, 0));
            ASSERT_TRUE(out);
            EXPECT_EQ(out->header->type, to);
            // With black and white at either end, middle levels snap to the nearer side of 128: x
            // = 33 holds 127 and becomes 0, x = 34 holds 131 and becomes 255. Between grey and
            // colour the level has to come through unchanged.
            const bool exact = from != PM_IMAGE_BW && to != PM_IMAGE_BW;
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 67; ++x)
                    for (int c = 0; c < (to == PM_IMAGE_COLOUR ? 3 : 1); ++c) {
                        const int want = sample(greyRamp.get(), x, y);
                        const int got = sample(out.get(), x, y, c);
                        if (exact || want == 0 || want == 255)
                            ASSERT_EQ(got, want) << x << "," << y;
                        else
                            ASSERT_EQ(got, want >= 128 ? 255 : 0) << x << "," << y;
                    }
        }
    // An unknown target type gives null, not a conversion to some default.
    EXPECT_EQ(il().convertImage(greyRamp.get(), 4, nullptr, 0, 0, 0), nullptr);
}

TEST(ImageScale, ShrinkingAveragesTheCoveredPixels) {
    Image source = make_image(
        PM_IMAGE_GREY, 12, 12, [](int x, int y, int) { return (x * 37 + y * 91) % 256; }, 600);
    // Each factor divides 12, so an output pixel covers whole source pixels and its mean can be
    // summed directly.
    for (int factor : {2, 3, 4}) {
        Image small(il().scaleImage(source.get(), 12 / factor, 12 / factor, 0, 0, 0));
        ASSERT_TRUE(small);
        // The resolution shrinks with the pixel count, 600 to 300, 200 or 150, which keeps the
        // printed size the same.
        EXPECT_EQ(small->header->xdpi, 600 / factor);
        for (int y = 0; y < 12 / factor; ++y)
            for (int x = 0; x < 12 / factor; ++x) {
                int total = 0;
                for (int j = 0; j < factor; ++j)
                    for (int i = 0; i < factor; ++i)
                        total += sample(source.get(), x * factor + i, y * factor + j);
                // Rounding to a whole level costs up to 0.5, so a tie may go either way here; the
                // block test below settles its direction.
                EXPECT_NEAR(sample(small.get(), x, y), double(total) / (factor * factor), 0.51)
                    << factor << ": " << x << "," << y;
            }
    }
}

// Whole blocks (powers of two each way, as a page halved for analysis) give the block's mean
// rounded half up, in colour and grey.
TEST(ImageScale, ShrinkingByWholeBlocksGivesTheRoundedBlockMean) {
    // Besides square blocks there are unequal ones and two that shrink along one axis only, so a
    // mix-up of the horizontal and vertical factors shows.
    const struct { int fx, fy; } factors[] = {{2, 2}, {4, 4}, {4, 2}, {1, 8}, {2, 1}};
    for (int32_t type : {PM_IMAGE_COLOUR, PM_IMAGE_GREY}) {
        const int channels = type == PM_IMAGE_COLOUR ? 3 : 1;
        Image source = make_image(type, 48, 32, [](int x, int y, int c) {
            return (x * 37 + y * 91 + c * 17 + x * y) % 256;
        });
        for (const auto& f : factors) {
            Image small(il().scaleImage(source.get(), 48 / f.fx, 32 / f.fy, 0, 0, 0));
            ASSERT_TRUE(small);
            int wrong = 0;
            for (int y = 0; y < 32 / f.fy; ++y)
                for (int x = 0; x < 48 / f.fx; ++x)
                    for (int c = 0; c < channels; ++c) {
                        int total = 0;
                        for (int j = 0; j < f.fy; ++j)
                            for (int i = 0; i < f.fx; ++i)
                                total += sample(source.get(), x * f.fx + i, y * f.fy + j, c);
                        const int n = f.fx * f.fy;
                        // Adding n / 2 before the integer division rounds halves up: four pixels
                        // adding up to 10 have mean 2.5, and (10 + 2) / 4 gives 3. Mismatches are
                        // counted, so a broken case reports one number and not a line per pixel.
                        wrong += sample(small.get(), x, y, c) != (total + n / 2) / n;
                    }
            EXPECT_EQ(wrong, 0) << type << ": " << f.fx << " x " << f.fy;
        }
    }
}

TEST(ImageScale, UniformStaysUniformAndRampsStayRamps) {
    // The channels sit at 40, 110 and 180, so swapped or mixed channels would break the flat
    // colour.
    Image flat = make_image(PM_IMAGE_COLOUR, 53, 31, [](int, int, int c) { return 40 + 70 * c; });
    Image ramp = make_image(PM_IMAGE_GREY, 64, 8, [](int x, int, int) { return x * 4; });
    // Covers an uneven shrink, an exact doubling, widening while flattening, a single pixel and a
    // change of height alone.
    const struct { int w, h; } sizes[] = {{17, 9}, {106, 62}, {200, 7}, {1, 1}, {53, 100}};
    for (const auto& s : sizes) {
        Image out(il().scaleImage(flat.get(), s.w, s.h, 0, 0, 0));
        ASSERT_TRUE(out);
        ASSERT_EQ(out->header->width, s.w);
        ASSERT_EQ(out->header->height, s.h);
        Image expected =
            make_image(PM_IMAGE_COLOUR, s.w, s.h, [](int, int, int c) { return 40 + 70 * c; });
        // No tolerance: the weights of the pixels mixed into one result must add up to exactly
        // one, otherwise a flat area would drift by a level.
        EXPECT_EQ(max_difference(out.get(), expected.get()), 0) << s.w << "x" << s.h;
    }
    // Enlarging a ramp: pixel centres line up, so the ramp stays a ramp with half the slope.
    Image big(il().scaleImage(ramp.get(), 128, 8, 0, 0, 0));
    ASSERT_TRUE(big);
    // Output x has its centre at (x + 0.5) / 2 in the source, which is index (x - 0.5) / 2, and at
    // 4 levels per pixel that makes (x - 0.5) * 2; x = 10 gives 19. The two end columns are left
    // out because their centres map beyond the ramp's first and last pixels.
    for (int x = 1; x < 127; ++x)
        EXPECT_NEAR(sample(big.get(), x, 4), (x - 0.5) * 2, 1.01) << x;
    EXPECT_EQ(il().scaleImage(flat.get(), 0, 10, 0, 0, 0), nullptr);
    EXPECT_EQ(il().scaleImage(flat.get(), 10, -1, 0, 0, 0), nullptr);
}

TEST(ImageScale, ResampleChangesPixelsAndResolution) {
    for (int32_t type : kTypes) {
        Image page = test_pattern(type, 300, 200, 300);
        // The arguments are the wanted resolutions, not sizes: from 300 dpi the width becomes 300
        // * 150 / 300 = 150 and the height 200 * 100 / 300 = 66.7, rounded to 67.
        Image low(il().resampleImage(page.get(), 150, 100, 0, 0, 0));
        ASSERT_TRUE(low);
        EXPECT_EQ(low->header->type, type);
        EXPECT_EQ(low->header->width, 150);
        EXPECT_EQ(low->header->height, 67);
        EXPECT_EQ(low->header->xdpi, 150);
        EXPECT_EQ(low->header->ydpi, 100);
        // Asking for the resolution the page already has must not soften it.
        Image same(il().resampleImage(page.get(), 300, 300, 0, 0, 0));
        EXPECT_EQ(max_difference(same.get(), page.get()), 0);
    }
    Image page = test_pattern(PM_IMAGE_GREY, 30, 20, 300);
    EXPECT_EQ(il().resampleImage(page.get(), 0, 300, 0, 0, 0), nullptr);
}

TEST(ImageRotate, QuarterTurnsMovePixelsExactly) {
    for (int32_t type : kTypes) {
        SCOPED_TRACE(type);
        Image source = test_pattern(type, 37, 23);
        // Unequal resolutions, like the unequal sides, make a missing swap of the axes visible
        // after a quarter turn.
        source->header->ydpi = 600;
        // In the pixel loop below, output (22, 0) reads source (0, 0). The channel index 1 % 3
        // picks green in colour, while 1 % 1 falls back to 0 for the single-channel types.
        Image quarter = rotated(source.get(), 90);
        ASSERT_TRUE(quarter);
        EXPECT_EQ(quarter->header->width, 23);
        EXPECT_EQ(quarter->header->height, 37);
        EXPECT_EQ(quarter->header->xdpi, 600);
        EXPECT_EQ(quarter->header->ydpi, 300);
        // Clockwise: the top-left corner goes to the top-right.
        for (int y = 0; y < 37; ++y)
            for (int x = 0; x < 23; ++x)
                ASSERT_EQ(sample(quarter.get(), x, y, 1 % (type == PM_IMAGE_COLOUR ? 3 : 1)),
                          sample(source.get(), y, 22 - x, 1 % (type == PM_IMAGE_COLOUR ? 3 : 1)));
        // Only the single quarter turn is checked against coordinates; the other multiples are
        // tied to it by composing turns, so they are right only if it is.
        Image half = rotated(source.get(), 180);
        Image twice = rotated(quarter.get(), 90);
        EXPECT_EQ(max_difference(half.get(), twice.get()), 0);
        Image back = rotated(quarter.get(), -90);
        EXPECT_EQ(max_difference(back.get(), source.get()), 0);
        Image three = rotated(source.get(), 270), threeTimes = rotated(twice.get(), 90);
        EXPECT_EQ(max_difference(three.get(), threeTimes.get()), 0);
        Image four = rotated(threeTimes.get(), 90);
        EXPECT_EQ(max_difference(four.get(), source.get()), 0);
        // Whole turns reduce to no turn at all, with neither a grown canvas nor resampled pixels.
        Image full = rotated(source.get(), 720);
        EXPECT_EQ(max_difference(full.get(), source.get()), 0);
    }
}

// Centre of mass of the pixels brighter than the fill, measured from the canvas centre.
std::pair<double, double> bright_centre(const PmImage* image) {
    // Each pixel counts by its brightness at its centre, hence the 0.5. This works only with a
    // black fill, since a brighter one would pull the result towards the corners; an entirely
    // black image gives 0 / 0, a NaN. Only channel 0 is read.
    double sx = 0, sy = 0, n = 0;
    for (int y = 0; y < image->header->height; ++y)
        for (int x = 0; x < image->header->width; ++x) {
            const double v = sample(image, x, y);
            sx += v * (x + 0.5);
            sy += v * (y + 0.5);
            n += v;
        }
    return {sx / n - image->header->width / 2.0, sy / n - image->header->height / 2.0};
}

TEST(ImageRotate, PositiveAnglesTurnClockwiseOnScreen) {
    // A bright spot right of the centre moves down when the picture turns clockwise.
    Image spot = make_image(PM_IMAGE_GREY, 201, 121, [](int x, int y, int) {
        // The spot's centre is at (160.5, 60.5) and the canvas centre at (100.5, 60.5), so it
        // starts exactly 60 pixels to the right and level with the middle.
        return std::hypot(x - 160, y - 60) < 4 ? 255 : 0;
    });
    for (double degrees : {1.5, 10.0, 33.0, -20.0, 135.0}) {
        Image out = rotated(spot.get(), degrees);
        ASSERT_TRUE(out);
        const double r = degrees * std::numbers::pi / 180;
        const auto [x, y] = bright_centre(out.get());
        // With y growing downwards, a clockwise turn takes (60, 0) to (60 cos, 60 sin): at 10
        // degrees about (59.1, 10.4), at -20 the y is negative and the spot rises.
        EXPECT_NEAR(x, 60 * std::cos(r), 0.2) << degrees;
        EXPECT_NEAR(y, 60 * std::sin(r), 0.2) << degrees;
        const double c = std::abs(std::cos(r)), s = std::abs(std::sin(r));
        // The canvas is the turned picture's bounding box rounded up: at 10 degrees 218.96 by
        // 154.07 becomes 219 x 155. The 1e-6 keeps floating-point noise just above a whole number
        // from adding a column or row.
        EXPECT_EQ(out->header->width, static_cast<int>(std::ceil(201 * c + 121 * s - 1e-6)));
        EXPECT_EQ(out->header->height, static_cast<int>(std::ceil(201 * s + 121 * c - 1e-6)));
    }
}

// Inside the picture every output pixel is the bilinear mix of the four source pixels around
// its centre mapped back, at small angles (where rows are made run by run) and large ones.
TEST(ImageRotate, InsideThePictureEachPixelMixesItsFourSourcePixels) {
    for (int32_t type : {PM_IMAGE_GREY, PM_IMAGE_COLOUR}) {
        const int channels = type == PM_IMAGE_COLOUR ? 3 : 1;
        const int w = 157, h = 93;
        Image source = make_image(type, w, h, [](int x, int y, int c) {
            return (x * 73 + y * 151 + c * 41 + x * y * 7) % 256;
        });
        for (double degrees : {0.05, -0.7, 2.3, -6.5, 20.0, 181.5}) {
            SCOPED_TRACE(std::to_string(type) + " at " + std::to_string(degrees));
            Image out = rotated(source.get(), degrees);
            ASSERT_TRUE(out);
            const int ow = out->header->width, oh = out->header->height;
            const double r = degrees * std::numbers::pi / 180, c = std::cos(r), s = std::sin(r);
            int checked = 0, wrong = 0;
            for (int y = 0; y < oh; ++y)
                for (int x = 0; x < ow; ++x) {
                    // Positions are taken from pixel centres relative to the canvas centre,
                    // because the turn is about the middle and the canvas is larger than the
                    // source.
                    const double dx = x + 0.5 - ow / 2.0, dy = y + 0.5 - oh / 2.0;
                    // This is the inverse turn, from output back to source. The final 0.5 changes
                    // a centre position into a pixel index, so u = 10.25 means three quarters of
                    // column 10 and one quarter of column 11.
                    const double u = w / 2.0 + c * dx + s * dy - 0.5;
                    const double v = h / 2.0 - s * dx + c * dy - 0.5;
                    // The floor matters left of and above the picture: u = -0.3 must become -1 and
                    // be skipped, where a plain cast would give 0 and a negative weight.
                    const int sx = static_cast<int>(std::floor(u)),
                              sy = static_cast<int>(std::floor(v));
                    const double fx = u - sx, fy = v - sy;
                    // Clear of the border and of fractions a rounding could tip over.
                    if (sx < 0 || sy < 0 || sx > w - 2 || sy > h - 2 || fx < 0.01 || fx > 0.99 ||
                        fy < 0.01 || fy > 0.99)
                        continue;
                    for (int ch = 0; ch < channels; ++ch) {
                        const double want =
                            (1 - fy) * ((1 - fx) * sample(source.get(), sx, sy, ch) +
                                        fx * sample(source.get(), sx + 1, sy, ch)) +
                            fy * ((1 - fx) * sample(source.get(), sx, sy + 1, ch) +
                                  fx * sample(source.get(), sx + 1, sy + 1, ch));
                        // The 2.5 levels leave room for coarser weights and rounding in the
                        // library than the doubles used here.
                        wrong += std::abs(sample(out.get(), x, y, ch) - want) > 2.5;
                    }
                    ++checked;
                }
            // Guards against an empty success: if the mapping or canvas size were off and nearly
            // all pixels were skipped, wrong would still be 0.
            EXPECT_GT(checked, w * h / 2);
            EXPECT_EQ(wrong, 0);
        }
    }
}

TEST(ImageRotate, TurningBackRestoresTheMiddle) {
    for (int32_t type : {PM_IMAGE_GREY, PM_IMAGE_COLOUR}) {
        // Two interpolations blur the picture, so a smooth pattern is needed for the result to
        // stay close to the source.
        Image source = smooth_pattern(type, 160, 120);
        for (double degrees : {0.3, 1.5, 5.0, 40.0}) {
            Image there = rotated(source.get(), degrees);
            Image back = rotated(there.get(), -degrees);
            ASSERT_TRUE(back);
            // The original sits centred in the grown canvas.
            const int dx = (back->header->width - 160) / 2, dy = (back->header->height - 120) / 2;
            const PmRect middle{dx, dy, dx + 160, dy + 120};
            Image cut(il().copyImage(back.get(), &middle, 0, 0, 0));
            ASSERT_TRUE(cut);
            // A 20-pixel margin is ignored, since the black fill bleeds into the picture's edges
            // during the turns.
            EXPECT_LT(mean_difference(cut.get(), source.get(), 20, 20, 140, 100), 4.0) << degrees;
        }
    }
}

TEST(ImageRotate, UncoveredCanvasTakesTheFillColour) {
    Image colour = make_image(PM_IMAGE_COLOUR, 50, 40, [](int, int, int) { return 128; });
    // Three different fill levels show whether the red-first fill is stored in the blue-first
    // pixel order.
    Image out = rotated(colour.get(), 20, PmFillColour{250, 10, 60, {}});
    ASSERT_TRUE(out);
    EXPECT_EQ(sample(out.get(), 0, 0, 0), 60); // blue
    EXPECT_EQ(sample(out.get(), 0, 0, 1), 10);
    EXPECT_EQ(sample(out.get(), 0, 0, 2), 250); // red
    // The middle of the canvas is still picture, so the fill must not reach it.
    EXPECT_EQ(sample(out.get(), out->header->width / 2, out->header->height / 2, 2), 128);
    Image grey = make_image(PM_IMAGE_GREY, 50, 40, [](int, int, int) { return 0; });
    Image greyOut = rotated(grey.get(), -7, PmFillColour{255, 255, 255, {}});
    EXPECT_EQ(sample(greyOut.get(), greyOut->header->width - 1, 0), 255);
    Image bw = test_pattern(PM_IMAGE_BW, 50, 40);
    Image bwOut = rotated(bw.get(), 3, PmFillColour{255, 255, 255, {}});
    ASSERT_TRUE(bwOut);
    // Turning a black and white page must not promote it to grey, even at an angle that needs
    // mixing.
    EXPECT_EQ(bwOut->header->type, PM_IMAGE_BW);
    EXPECT_EQ(sample(bwOut.get(), 0, 0), 255);
    // An angle that is not a number is refused before it can produce a canvas size.
    EXPECT_EQ(il().rotateImage(bw.get(), std::nan(""), nullptr, 0, nullptr, nullptr), nullptr);
}

// A progress callback whose nonzero result asks the rotation to stop.
int32_t stop_now(uint32_t, uint32_t, void*) {
    return 1;
}

TEST(ImageRotate, CancelledRotationReturnsNothingAndKeepsTheInput) {
    Image source = test_pattern(PM_IMAGE_COLOUR, 400, 300);
    source->flags = PM_IMAGE_RELEASE_INPUT;
    const PmFillColour black{};
    // One exact quarter turn and one that resamples, as both have to honour the callback. The
    // second pass uses the same source, so a cancelled first pass must not have freed it despite
    // the release flag.
    for (double degrees : {90.0, 2.0})
        EXPECT_EQ(il().rotateImage(source.get(), degrees, &black, 0, stop_now, nullptr), nullptr);
    EXPECT_EQ(source->header->width, 400);
}

} // namespace
} // namespace pm::test
