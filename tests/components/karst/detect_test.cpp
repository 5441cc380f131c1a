// Page detection on synthetic glasses with known page geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "karst_library.h"
#include "synthetic_glass.h"

namespace karst_test {
namespace {

struct Detected {
    // Starts at a value other than 0 so that a result nobody filled in cannot pass for success.
    int32_t status = -99;
    uint32_t count = 0;
    PmDetectResult result{};
};

// Runs one detection and returns its outcome by value. The flags and minimum sizes default to a
// full detection with no size limit, so a test names just what it changes.
Detected detect(const Karst& karst, PmImage* image, const PmBackgroundList* background,
                bool deskew = true, bool crop = true, uint32_t minWidth = 0,
                uint32_t minHeight = 0) {
    PmDetectionRecord record{};
    // The record states its own size, which has to be set before the call.
    record.size = sizeof record;
    record.background = const_cast<PmBackgroundList*>(background);
    record.minWidth = minWidth;
    record.minHeight = minHeight;
    record.deskew = deskew;
    record.one = 1;
    record.crop = crop;
    Detected d;
    PmDetectResult* block = nullptr;
    d.status = karst->detectPage(image, &record, &d.count, &block);
    // The block belongs to the caller. Taking it over at once and copying the first result out
    // means that the returned value does not depend on it.
    ResultPtr owned(block);
    if (block)
        d.result = *block;
    // Count and pointer must agree: a count of 0 comes with a null block, anything else with a
    // block to free.
    EXPECT_EQ(d.count > 0, block != nullptr);
    return d;
}

// Draws the glass and detects its page with the lid's own colour list; `glass` keeps the truth.
Detected detect_on(const Karst& karst, const GlassRecipe& recipe, Glass& glass) {
    glass = make_glass(recipe);
    // The picture is freed when this function returns. Clearing glass.image afterwards leaves the
    // caller with the true geometry and no pointer to freed memory.
    ImagePtr image(glass.image);
    glass.image = nullptr;
    const PmBackgroundList lid = lid_ranges(recipe.lid, recipe.type);
    return detect(karst, image.get(), &lid);
}

// Largest distance of the detected rectangle's sides from the true one, in mm.
double rect_error_mm(const PmDetectResult& r, const Glass& g, int dpi) {
    const double e = std::max({std::fabs(r.left - g.left), std::fabs(r.top - g.top),
                               std::fabs(r.right - g.right), std::fabs(r.bottom - g.bottom)});
    // Pixels become millimetres so that one limit fits all resolutions: 0.5 mm is about 3 pixels
    // at 150 dpi and about 6 at 300.
    return e * 25.4 / dpi;
}

class Detection : public ::testing::Test {
  protected:
    Karst karst;
    void SetUp() override { ASSERT_NE(karst.api(), nullptr) << "KARST.so did not load"; }
};

// Skew is in degrees and the centre in inches from the glass's corner. The cases vary the centre
// slightly so that page edges do not keep falling on the same pixels.
struct GlassCase {
    int dpi;
    Lid lid;
    int type;
    double skew;
    double centreX, centreY;
};

TEST_F(Detection, FindsSkewedPageOnDarkAndLightLids) {
    const std::vector<GlassCase> cases = {
        {150, Lid::Dark, PM_IMAGE_COLOUR, -5.0, 4.2, 5.9},
        {150, Lid::Dark, PM_IMAGE_COLOUR, -2.37, 3.9, 6.1},
        {150, Lid::Dark, PM_IMAGE_COLOUR, -0.61, 4.4, 5.7},
        {150, Lid::Dark, PM_IMAGE_COLOUR, 0.0, 4.25, 5.85},
        {150, Lid::Dark, PM_IMAGE_COLOUR, 0.13, 4.1, 6.0},
        {150, Lid::Dark, PM_IMAGE_COLOUR, 1.05, 4.0, 5.8},
        {150, Lid::Dark, PM_IMAGE_COLOUR, 3.33, 4.3, 6.0},
        {150, Lid::Dark, PM_IMAGE_COLOUR, 5.0, 4.2, 5.9},
        {150, Lid::Light, PM_IMAGE_COLOUR, -4.6, 4.2, 5.9},
        {150, Lid::Light, PM_IMAGE_COLOUR, -1.22, 4.0, 6.0},
        {150, Lid::Light, PM_IMAGE_COLOUR, 0.0, 4.25, 5.85},
        {150, Lid::Light, PM_IMAGE_COLOUR, 0.47, 4.3, 5.8},
        {150, Lid::Light, PM_IMAGE_COLOUR, 2.71, 4.1, 6.1},
        {150, Lid::Light, PM_IMAGE_COLOUR, 5.0, 4.2, 5.9},
        {150, Lid::Dark, PM_IMAGE_GREY, -3.1, 4.2, 5.9},
        {150, Lid::Light, PM_IMAGE_GREY, 1.9, 4.2, 5.9},
        {300, Lid::Dark, PM_IMAGE_COLOUR, -4.1, 4.2, 5.9},
        {300, Lid::Dark, PM_IMAGE_COLOUR, 0.35, 4.0, 6.0},
        {300, Lid::Dark, PM_IMAGE_COLOUR, 2.2, 4.3, 5.8},
        {300, Lid::Light, PM_IMAGE_COLOUR, -1.7, 4.1, 5.9},
        {300, Lid::Light, PM_IMAGE_COLOUR, 4.4, 4.2, 6.0},
        {300, Lid::Light, PM_IMAGE_GREY, -0.9, 4.2, 5.9},
    };
    double worstAngle = 0, worstRect = 0;
    uint32_t seed = 7;
    for (const GlassCase& c : cases) {
        GlassRecipe recipe;
        recipe.dpi = c.dpi;
        recipe.lid = c.lid;
        recipe.type = c.type;
        recipe.skew = c.skew;
        recipe.centreX = c.centreX;
        recipe.centreY = c.centreY;
        // Each glass gets its own seed, counted up from a fixed start, so the pictures differ from
        // one another but repeat from run to run.
        recipe.seed = seed++;
        Glass glass;
        // The call also fills glass, which holds the true rectangle for the error below.
        const Detected d = detect_on(karst, recipe, glass);
        SCOPED_TRACE(testing::Message()
                     << c.dpi << " dpi, " << (c.lid == Lid::Dark ? "dark" : "light")
                     << " lid, type " << c.type << ", skew " << c.skew);
        // The count is checked before the geometry because with no page found the result is still
        // all zeros.
        ASSERT_EQ(d.status, 0);
        ASSERT_EQ(d.count, 1u);
        const double angleError = std::fabs(d.result.angle - c.skew);
        const double rectError = rect_error_mm(d.result, glass, c.dpi);
        // An error of 0.05 degree shifts a line by about 0.9 pixel over a length of 1000 pixels.
        EXPECT_LT(angleError, 0.05);
        EXPECT_LT(rectError, 0.5);
        worstAngle = std::max(worstAngle, angleError);
        worstRect = std::max(worstRect, rectError);
    }
    std::printf("worst angle error %.4f degree, worst rectangle error %.3f mm over %zu glasses\n",
                worstAngle, worstRect, cases.size());
}

// A page partly off the glass, and a black photograph running off the page into a dark lid:
// the sides that can be seen carry the angle, and the rectangle ends at the glass.
TEST_F(Detection, PageOffTheGlassOrMergingWithTheLid) {
    struct Case {
        const char* name;
        double centreX, centreY;
        bool bleed;
        double skew;
    };
    const Case cases[] = {
        {"off the left", 2.6, 5.9, false, 1.3},
        {"off the top and right", 5.9, 4.0, false, -2.2},
        {"a corner on the glass", 7.6, 1.2, false, 4.7},
        {"a corner on the glass", 1.0, 10.6, false, -4.2},
        {"black photograph at the side", 4.2, 5.9, true, 0.9},
        {"black photograph at the side", 4.2, 5.9, true, -3.6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << ", skew " << c.skew);
        GlassRecipe recipe;
        recipe.centreX = c.centreX;
        recipe.centreY = c.centreY;
        recipe.bleed = c.bleed;
        recipe.skew = c.skew;
        Glass glass;
        const Detected d = detect_on(karst, recipe, glass);
        // A cut-off or merged page must still count as a single page, not as none or as several
        // pieces.
        ASSERT_EQ(d.count, 1u);
        EXPECT_NEAR(d.result.angle, c.skew, 0.05);
        EXPECT_LT(rect_error_mm(d.result, glass, recipe.dpi), 0.5);
    }
}

TEST_F(Detection, FlagsSelectWhatIsMeasured) {
    GlassRecipe recipe;
    recipe.skew = 2.5;
    const Glass glass = make_glass(recipe);
    // The picture is kept here instead of going through detect_on, since the same one is measured
    // three times with different flags.
    ImagePtr image(glass.image);
    const PmBackgroundList lid = lid_ranges(recipe.lid, recipe.type);
    const int w = image->header->width, h = image->header->height;

    // Without deskew the angle must be exactly 0, while the rectangle is held to the same limit as
    // in a full detection.
    const Detected cropOnly = detect(karst, image.get(), &lid, false, true);
    ASSERT_EQ(cropOnly.count, 1u);
    EXPECT_EQ(cropOnly.result.angle, 0.0);
    EXPECT_LT(rect_error_mm(cropOnly.result, glass, recipe.dpi), 0.5);

    const Detected deskewOnly = detect(karst, image.get(), &lid, true, false);
    ASSERT_EQ(deskewOnly.count, 1u);
    EXPECT_NEAR(deskewOnly.result.angle, 2.5, 0.05);
    EXPECT_EQ(deskewOnly.result.left, 0);
    // Right and bottom are exclusive: the rectangle of a whole picture ends at its width, not at
    // width - 1.
    EXPECT_EQ(deskewOnly.result.right, w);

    // With both measurements off, the whole picture still comes back as one page, so callers need
    // no special case for it.
    const Detected neither = detect(karst, image.get(), &lid, false, false);
    ASSERT_EQ(neither.count, 1u);
    EXPECT_EQ(neither.result.bottom, h);
    EXPECT_EQ(neither.result.angle, 0.0);
}

TEST_F(Detection, PageTooSmallOrGlassEmptyFindsNothing) {
    GlassRecipe recipe;
    const Glass glass = make_glass(recipe);
    ImagePtr image(glass.image);
    const PmBackgroundList lid = lid_ranges(recipe.lid, recipe.type);
    // The minimum sizes count in pixels, so the page's width in inches is multiplied by the
    // resolution.
    const uint32_t pageWidth = static_cast<uint32_t>(recipe.pageWidth * recipe.dpi);
    // Twenty pixels more than the page is wide rejects it and twenty fewer accepts it, which pins
    // the limit near the true width without demanding it to the pixel.
    EXPECT_EQ(detect(karst, image.get(), &lid, true, true, pageWidth + 20, 0).count, 0u);
    EXPECT_EQ(detect(karst, image.get(), &lid, true, true, pageWidth - 20, 0).count, 1u);

    GlassRecipe empty = recipe;
    // A page of no size leaves the bare lid in the picture.
    empty.pageWidth = empty.pageHeight = 0;
    const Glass bare = make_glass(empty);
    ImagePtr bareImage(bare.image);
    const Detected d = detect(karst, bareImage.get(), &lid);
    // Finding nothing is a successful call with a count of 0, not an error.
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.count, 0u);
}

// A page larger than the glass shows no side: the skew comes from the text lines and the
// rectangle is the whole image. Without a lid colour list the glass itself shows the lid.
TEST_F(Detection, PageFillingTheGlassIsDeskewedByItsText) {
    for (double skew : {-3.4, 0.8, 4.1}) {
        GlassRecipe recipe;
        fill_the_glass(recipe);
        // The skew has to come from the text here, so the picture is left out of the page.
        recipe.picture = false;
        recipe.skew = skew;
        const Glass glass = make_glass(recipe);
        ImagePtr image(glass.image);
        const PmBackgroundList lid = lid_ranges(recipe.lid, recipe.type);
        const Detected d = detect(karst, image.get(), &lid);
        ASSERT_EQ(d.count, 1u);
        EXPECT_NEAR(d.result.angle, skew, 0.05);
        EXPECT_EQ(d.result.left, 0);
        EXPECT_EQ(d.result.top, 0);
        EXPECT_EQ(d.result.right, image->header->width);
        EXPECT_EQ(d.result.bottom, image->header->height);
    }
    GlassRecipe recipe;
    recipe.skew = -1.5;
    const Glass glass = make_glass(recipe);
    ImagePtr image(glass.image);
    const PmBackgroundList none{};
    // An empty list and a missing one must behave alike. The cast gives both list elements the
    // same pointer type, which the braces need.
    for (const PmBackgroundList* list : {&none, static_cast<const PmBackgroundList*>(nullptr)}) {
        const Detected d = detect(karst, image.get(), list);
        ASSERT_EQ(d.count, 1u);
        EXPECT_NEAR(d.result.angle, -1.5, 0.05);
        EXPECT_LT(rect_error_mm(d.result, glass, recipe.dpi), 0.5);
    }
}

// Print that is straight is left straight however few pixels wide the picture is, and a small
// tilt is still read. A small picture once read straight print about half a pixel over its width
// off (0.13 degree at 300 pixels) and turned it.
TEST_F(Detection, StraightPrintStaysStraightAtEverySize) {
    struct Case {
        int dpi, type;
        double width, height; // the glass, inches; the page is larger
        // A tolerance of 0 asks for an angle of exactly 0.
        double skew, tolerance;
    };
    // The pixel counts in the notes are the width times the tangent of the skew: 300 pixels at 0.1
    // degree drift by 0.52 pixel. At 300 dpi the 1800 pixels are halved to 900 first, which leaves
    // 1.57.
    const Case cases[] = {
        {75, PM_IMAGE_COLOUR, 4.0, 5.0, 0.0, 0.0},   // 300 pixels wide
        {100, PM_IMAGE_GREY, 4.5, 6.0, 0.0, 0.0},    // 450
        {150, PM_IMAGE_COLOUR, 4.5, 6.0, 0.0, 0.0},  // 675
        {300, PM_IMAGE_COLOUR, 6.0, 8.0, 0.0, 0.0},  // analysed at half size
        {75, PM_IMAGE_COLOUR, 4.0, 5.0, -0.1, 0.02}, // half a pixel over the width
        {150, PM_IMAGE_GREY, 3.0, 4.0, 0.3, 0.01},   // two and a half pixels
        {150, PM_IMAGE_COLOUR, 4.5, 6.0, 0.1, 0.01}, // one pixel
        {300, PM_IMAGE_COLOUR, 6.0, 8.0, 0.1, 0.01}, // one and a half pixels
        {300, PM_IMAGE_GREY, 6.0, 8.0, -0.3, 0.01},
    };
    uint32_t seed = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dpi << " dpi, " << c.width << " inches wide, print at "
                                        << c.skew << " degree");
        GlassRecipe recipe;
        recipe.dpi = c.dpi;
        recipe.type = c.type;
        recipe.glassWidth = c.width;
        recipe.glassHeight = c.height;
        // Off the pixel grid's symmetry, as a real page lies.
        recipe.centreX = c.width / 2 + 0.013;
        recipe.centreY = c.height / 2 + 0.021;
        // Two inches more than the glass puts all four sides out of view, so the angle can come
        // from the print alone.
        recipe.pageWidth = c.width + 2;
        recipe.pageHeight = c.height + 2;
        recipe.picture = false;
        recipe.skew = c.skew;
        recipe.seed = seed++;
        Glass glass;
        const Detected d = detect_on(karst, recipe, glass);
        ASSERT_EQ(d.count, 1u);
        // A near comparison would hide the point: any angle other than 0, however small, would
        // have straight print turned for nothing.
        if (c.tolerance == 0)
            EXPECT_EQ(d.result.angle, 0.0);
        else
            EXPECT_NEAR(d.result.angle, c.skew, c.tolerance);
    }
}

TEST_F(Detection, BlackAndWhiteGlass) {
    GlassRecipe recipe;
    recipe.type = PM_IMAGE_BW;
    recipe.skew = -1.8;
    Glass glass;
    const Detected d = detect_on(karst, recipe, glass);
    ASSERT_EQ(d.count, 1u);
    // Hard edges: a pixel either side, so the position is known to half a pixel only.
    EXPECT_NEAR(d.result.angle, -1.8, 0.1);
    EXPECT_LT(rect_error_mm(d.result, glass, recipe.dpi), 0.5);
}

TEST_F(Detection, BadArgumentsAreRefused) {
    GlassRecipe recipe;
    recipe.glassWidth = 2;
    recipe.glassHeight = 2;
    recipe.pageWidth = recipe.pageHeight = 1;
    recipe.centreX = recipe.centreY = 1;
    const Glass glass = make_glass(recipe);
    ImagePtr image(glass.image);
    PmBackgroundList lid = lid_ranges(recipe.lid, recipe.type);
    PmDetectionRecord record{};
    record.size = sizeof record;
    record.background = &lid;
    record.deskew = record.crop = record.one = 1;
    // Count and result start out non-zero so that the first refused call can be seen to clear
    // them. The result pointer is a dummy and is not followed.
    uint32_t count = 77;
    PmDetectResult* result = reinterpret_cast<PmDetectResult*>(&count);

    EXPECT_NE(karst->detectPage(nullptr, &record, &count, &result), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(result, nullptr);
    EXPECT_NE(karst->detectPage(image.get(), nullptr, &count, &result), 0);
    // Both output addresses are required; leaving out either one makes the call fail.
    EXPECT_NE(karst->detectPage(image.get(), &record, nullptr, &result), 0);
    EXPECT_NE(karst->detectPage(image.get(), &record, &count, nullptr), 0);

    // A picture without a header is a separate case from a missing picture, and so is a header
    // with a width of 0 below.
    PmImage headless{nullptr, 0, 0};
    EXPECT_NE(karst->detectPage(&headless, &record, &count, &result), 0);
    const int32_t width = image->header->width;
    image->header->width = 0;
    EXPECT_NE(karst->detectPage(image.get(), &record, &count, &result), 0);
    // The true width is put back because the same picture has to be detected successfully
    // afterwards.
    image->header->width = width;

    // More entries claimed than the list holds: the five there are used.
    lid.count = 1000;
    EXPECT_EQ(karst->detectPage(image.get(), &record, &count, &result), 0);
    EXPECT_EQ(count, 1u);
    std::free(result);

    // A one-pixel image has nothing to find but must not trip anything.
    ImagePtr tiny(pm::image_create(PM_IMAGE_COLOUR, 1, 1, 150, 150));
    // Success is required but the count is left open. The block, if there is one, is freed next,
    // and a null result is harmless there.
    EXPECT_EQ(karst->detectPage(tiny.get(), &record, &count, &result), 0);
    std::free(result);
}

TEST(KarstTable, VersionHandshakeAndExport) {
    // The library is loaded by its exported symbol here, without the Karst wrapper, so that the
    // test makes the version calls itself.
    Library library(program_file("KARST.so"), "KARST_GetFunctionTable");
    ASSERT_TRUE(library.loaded());
    const KarstApi* api = reinterpret_cast<KarstGetTableFn>(library.symbol())();
    const PmVersion program{{1, 1, 0, 0}}, older{{1, 0, 3, 0}}, newer{{1, 2, 0, 0}},
        other{{2, 1, 0, 0}};
    EXPECT_EQ(api->initialise(&program), 0);
    EXPECT_EQ(api->initialise(&older), 0);
    EXPECT_NE(api->initialise(&newer), 0);
    EXPECT_NE(api->initialise(&other), 0);
    EXPECT_NE(api->initialise(nullptr), 0);
    EXPECT_NE(api->descreen, nullptr);
    EXPECT_NE(api->saturation, nullptr);
    EXPECT_NE(api->detectPage, nullptr);
    // The table comes from the loaded library, so this call has to happen while library is still
    // in scope.
    api->shutDown();
}

} // namespace
} // namespace karst_test
