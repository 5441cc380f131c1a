// Descreening of halftone prints, and saturation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "karst_library.h"
#include "synthetic_glass.h"

namespace karst_test {
namespace {

// Mean squared difference of each pixel from its 3 x 3 mean: the energy of a halftone
// screen, which lives at the highest frequencies, over the picture's smooth tones.
double fine_energy(const PmImage* image) {
    const PmImageHeader* h = image->header;
    const int c = h->type == PM_IMAGE_COLOUR ? 3 : 1;
    double sum = 0;
    long n = 0;
    // The outermost rows and columns are left out so that the 3 x 3 window stays inside the
    // picture. The picture must be at least 3 pixels wide and high, or the final division has no
    // samples.
    for (int y = 1; y + 1 < h->height; ++y)
        for (int x = 1; x + 1 < h->width; ++x)
            for (int ch = 0; ch < c; ++ch) {
                double mean = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        mean += pm_image_row(image, y + dy)[(x + dx) * c + ch];
                // Until here mean holds the sum of the nine samples; the centre sample is one of
                // them.
                const double d = pm_image_row(image, y)[x * c + ch] - mean / 9;
                sum += d * d;
                ++n;
            }
    return sum / n;
}

// Averages over all channels together. The block has to lie wholly inside the picture, since the
// bounds are not checked.
double block_mean(const PmImage* image, int x0, int y0, int size) {
    const int c = image->header->type == PM_IMAGE_COLOUR ? 3 : 1;
    double sum = 0;
    for (int y = y0; y < y0 + size; ++y)
        for (int x = x0 * c; x < (x0 + size) * c; ++x)
            sum += pm_image_row(image, y)[x];
    return sum / (size * size * c);
}

// Plain 2 x 2 averaging: what the output would be without descreening.
ImagePtr halve(const PmImage* in) {
    const PmImageHeader* h = in->header;
    const int c = h->type == PM_IMAGE_COLOUR ? 3 : 1;
    ImagePtr out(pm::image_create(h->type, h->width / 2, h->height / 2, h->xdpi / 2, h->ydpi / 2));
    for (int y = 0; y < h->height / 2; ++y)
        for (int x = 0; x < (h->width / 2) * c; ++x) {
            // x counts bytes, so it is split into pixel and channel before doubling. In colour,
            // byte 7 is channel 1 of pixel 2, and its source starts at 2 * 2 * 3 + 1 = 13. An odd
            // last row or column of the input is dropped.
            const int sx = (x / c) * 2 * c + x % c;
            pm_image_row(out.get(), y)[x] = static_cast<uint8_t>(
                (pm_image_row(in, 2 * y)[sx] + pm_image_row(in, 2 * y)[sx + c] +
                 pm_image_row(in, 2 * y + 1)[sx] + pm_image_row(in, 2 * y + 1)[sx + c] + 2) /
                4);
        }
    return out;
}

PmFilterRecord kernel(bool size5, int32_t scale, std::vector<int32_t> values) {
    PmFilterRecord f{};
    f.size5x5 = size5;
    f.scale = scale;
    const int n = size5 ? 5 : 3;
    // Values come row by row; places beyond those given stay zero from the initialiser.
    for (size_t i = 0; i < values.size(); ++i)
        f.coefficients[i / n][i % n] = values[i];
    return f;
}

class Descreen : public ::testing::Test {
  protected:
    Karst karst;
    // A fatal failure in SetUp keeps the test body from running, so the tests can call through
    // karst without checking it again.
    void SetUp() override { ASSERT_NE(karst.api(), nullptr) << "KARST.so did not load"; }
};

TEST_F(Descreen, RemovesTheScreenAndKeepsTheTones) {
    // This kernel is the product of the row 1 2 3 2 1 with itself, so it splits into a horizontal
    // and a vertical pass. Its weights add up to 9 * 9 = 81, the scale, which preserves tones.
    const PmFilterRecord pyramid = kernel(
        true, 81, {1, 2, 3, 2, 1, 2, 4, 6, 4, 2, 3, 6, 9, 6, 3, 2, 4, 6, 4, 2, 1, 2, 3, 2, 1});
    // The cross has empty corners beside non-zero edges and so is not a product of two rows. It
    // covers kernels that cannot be split; its weights add up to 8.
    const PmFilterRecord cross = kernel(false, 8, {0, 1, 0, 1, 4, 1, 0, 1, 0});
    struct Case {
        const char* name;
        int type;
        double lpi;
        const PmFilterRecord* filter;
        uint32_t unsharp;
        double maxEnergyRatio;
    };
    const Case cases[] = {
        {"installed 5x5 kernel, grey, 150 lpi", PM_IMAGE_GREY, 150, &pyramid, 0, 0.05},
        {"installed 5x5 kernel, colour, 133 lpi", PM_IMAGE_COLOUR, 133, &pyramid, 0, 0.05},
        {"no kernel, grey, 150 lpi", PM_IMAGE_GREY, 150, nullptr, 0, 0.05},
        {"no kernel with unsharp, colour, 175 lpi", PM_IMAGE_COLOUR, 175, nullptr, 1, 0.08},
        {"non-separable 3x3 kernel, grey, 150 lpi", PM_IMAGE_GREY, 150, &cross, 0, 0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImagePtr print(make_halftone(800, 600, 600, c.lpi, c.type));
        // The record takes a non-const filter pointer, hence the cast. The requested 400 x 300 at
        // 300 dpi is exactly half the print, which lets the plain halving serve as a comparison.
        const PmDescreenRecord record{
            const_cast<PmFilterRecord*>(c.filter), 400, 300, 300, 300, c.unsharp};
        ImagePtr out(karst->descreen(print.get(), &record, 0, nullptr, nullptr));
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->header->type, c.type);
        EXPECT_EQ(out->header->width, 400);
        EXPECT_EQ(out->header->height, 300);
        EXPECT_EQ(out->header->xdpi, 300);
        EXPECT_EQ(out->header->ydpi, 300);
        const ImagePtr plain = halve(print.get());
        // Shrinking alone already weakens the screen, so the result is measured against the
        // plainly halved print and not against the print itself.
        const double ratio = fine_energy(out.get()) / fine_energy(plain.get());
        std::printf("%s: screen energy left %.4f\n", c.name, ratio);
        EXPECT_LT(ratio, c.maxEnergyRatio);
        // A 50-pixel block of the output covers the same area as a 100-pixel block of the print.
        // Starting at block 1 and stopping short of the last one keeps the borders out of the
        // comparison.
        for (int by = 1; by < 5; ++by)
            for (int bx = 1; bx < 7; ++bx)
                EXPECT_NEAR(block_mean(out.get(), bx * 50, by * 50, 50),
                            block_mean(print.get(), bx * 100, by * 100, 100), 2.5);
    }
}

TEST_F(Descreen, OutputSizeFromResolutionWhenNotGiven) {
    ImagePtr print(make_halftone(300, 200, 600, 150, PM_IMAGE_GREY));
    // With no size given, it follows from the resolutions, separately for each axis: 300 * 200 /
    // 600 = 100 wide and 200 * 400 / 600 = 133.3, cut to 133, high.
    const PmDescreenRecord byDpi{nullptr, 0, 0, 200, 400, 0};
    ImagePtr out(karst->descreen(print.get(), &byDpi, 0, nullptr, nullptr));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->header->width, 100);
    EXPECT_EQ(out->header->height, 133);
    // Zero resolution as well as zero size means the input's own values. The screen must still go,
    // even though no shrinking helps.
    const PmDescreenRecord same{nullptr, 0, 0, 0, 0, 0};
    ImagePtr kept(karst->descreen(print.get(), &same, 0, nullptr, nullptr));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->header->width, 300);
    EXPECT_EQ(kept->header->xdpi, 600);
    EXPECT_LT(fine_energy(kept.get()), 0.1 * fine_energy(print.get()));
}

TEST_F(Descreen, UnsharpMaskSteepensEdges) {
    ImagePtr step(pm::image_create(PM_IMAGE_GREY, 200, 40, 600, 600));
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x)
            pm_image_row(step.get(), y)[x] = x < 100 ? 60 : 200;
    int steepest[2] = {0, 0};
    for (uint32_t unsharp : {0u, 1u}) {
        const PmDescreenRecord record{nullptr, 100, 20, 300, 300, unsharp};
        ImagePtr out(karst->descreen(step.get(), &record, 0, nullptr, nullptr));
        ASSERT_NE(out, nullptr);
        const uint8_t* row = pm_image_row(out.get(), 10);
        // The largest rise between neighbours measures how steep the edge is, one result for each
        // setting of the flag.
        for (int x = 1; x < 100; ++x)
            steepest[unsharp] = std::max(steepest[unsharp], row[x] - row[x - 1]);
        // The edge falls at output column 50. Forty columns away the mask must have no effect
        // left, so both flat tones have to be exact.
        EXPECT_EQ(row[10], 60);
        EXPECT_EQ(row[90], 200);
    }
    EXPECT_GT(steepest[1], steepest[0] * 1.1);
}

// A non-zero return from the progress callback asks the work to stop.
int32_t cancel_at_once(uint32_t, uint32_t, void*) {
    return 1;
}

TEST_F(Descreen, CancelledOrRefusedKeepsTheInput) {
    ImagePtr print(make_halftone(400, 400, 600, 150, PM_IMAGE_COLOUR));
    // The flag is set before the failing calls on purpose: a call that returns null must leave the
    // input with its owner even when it was allowed to release it.
    print->flags = PM_IMAGE_RELEASE_INPUT;
    const PmDescreenRecord record{nullptr, 200, 200, 300, 300, 1};
    EXPECT_EQ(karst->descreen(print.get(), &record, 0, cancel_at_once, nullptr), nullptr);
    EXPECT_EQ(karst->descreen(print.get(), nullptr, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(karst->descreen(nullptr, &record, 0, nullptr, nullptr), nullptr);
    const PmDescreenRecord huge{nullptr, 0x7fffffff, 0x7fffffff, 300, 300, 0};
    EXPECT_EQ(karst->descreen(print.get(), &huge, 0, nullptr, nullptr), nullptr);
    ImagePtr bw(pm::image_create(PM_IMAGE_BW, 64, 64, 600, 600));
    EXPECT_EQ(karst->descreen(bw.get(), &record, 0, nullptr, nullptr), nullptr);
    // The input is still whole: it descreens now without a callback, and goes with it (a
    // sanitizer build would report it lost otherwise).
    EXPECT_EQ(print->header->width, 400);
    // This call succeeds, so it takes the picture over; release() keeps the smart pointer from
    // freeing it again.
    ImagePtr out(karst->descreen(print.release(), &record, 0, nullptr, nullptr));
    EXPECT_NE(out, nullptr);
}

TEST(Saturation, ScalesColourAwayFromItsGrey) {
    Karst karst;
    ASSERT_NE(karst.api(), nullptr);
    struct Pixel {
        uint8_t r, g, b;
    };
    // The first pixel has a grey of 124.2, so an amount of 0.5 takes its red from 200 to 237.9 and
    // its blue from 50 to 12.9. The second is grey and must not move. The last one is driven past
    // both ends of the range and tests the clipping.
    const Pixel pixels[] = {{200, 100, 50}, {128, 128, 128}, {10, 240, 30}, {255, 0, 255}};
    ImagePtr colour(pm::image_create(PM_IMAGE_COLOUR, 4, 1, 300, 300));
    for (int i = 0; i < 4; ++i) {
        uint8_t* p = pm_image_row(colour.get(), 0) + 3 * i;
        p[0] = pixels[i].b;
        p[1] = pixels[i].g;
        p[2] = pixels[i].r;
    }
    for (double amount : {0.5, 0.2, -0.4, -1.0, 0.0}) {
        SCOPED_TRACE(amount);
        // The amount is a fraction here, with -1.0 removing all colour, unlike the percentages
        // that adjustSaturation takes.
        const PmSaturationRecord record{{amount, 0, 0, 0}};
        ImagePtr out(karst->saturation(colour.get(), &record, 0, 0));
        ASSERT_NE(out, nullptr);
        for (int i = 0; i < 4; ++i) {
            const Pixel& p = pixels[i];
            const double grey = 0.299 * p.r + 0.587 * p.g + 0.114 * p.b;
            const uint8_t* o = pm_image_row(out.get(), 0) + 3 * i;
            // Listed as blue, green, red to match the byte order of the output pixel.
            const double expect[3] = {p.b + amount * (p.b - grey), p.g + amount * (p.g - grey),
                                      p.r + amount * (p.r - grey)};
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(o[c], std::clamp(expect[c], 0.0, 255.0), 1.01);
        }
    }
    // Grey has no colour to change; the copy is exact.
    ImagePtr grey(make_halftone(50, 30, 300, 60, PM_IMAGE_GREY));
    const PmSaturationRecord more{{0.8, 0, 0, 0}};
    ImagePtr same(karst->saturation(grey.get(), &more, 0, 0));
    ASSERT_NE(same, nullptr);
    // Rows are compared one at a time over their 50 pixels, which leaves any padding after them
    // out of it.
    for (int y = 0; y < 30; ++y)
        EXPECT_EQ(std::memcmp(pm_image_row(same.get(), y), pm_image_row(grey.get(), y), 50), 0);
    EXPECT_EQ(karst->saturation(grey.get(), nullptr, 0, 0), nullptr);
    EXPECT_EQ(karst->saturation(nullptr, &more, 0, 0), nullptr);
    // The release flag hands the input over.
    colour->flags = PM_IMAGE_RELEASE_INPUT;
    ImagePtr released(karst->saturation(colour.release(), &more, 0, 0));
    EXPECT_NE(released, nullptr);
}

} // namespace
} // namespace karst_test
