// Page detection with the installation's lid list (the dark lid only) on the glasses users
// have: white, grey and dark lids, a patterned cloth, a page touching the glass's edge and a
// page filling the frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "karst_library.h"
#include "synthetic_glass.h"

namespace karst_test {
namespace {

PmDetectResult detect_installed(const Karst& karst, PmImage* image, uint32_t* count) {
    PmBackgroundList list = installed_lid_ranges(image->header->type);
    PmDetectionRecord record{};
    record.size = sizeof record;
    record.background = &list;
    record.deskew = record.crop = record.one = 1;
    PmDetectResult* block = nullptr;
    EXPECT_EQ(karst->detectPage(image, &record, count, &block), 0);
    ResultPtr owned(block);
    return block ? *block : PmDetectResult{};
}

// Draws the glass and detects its page with the installed list; `glass` keeps the page's truth.
PmDetectResult detect_on(const Karst& karst, const GlassRecipe& recipe, Glass& glass) {
    glass = make_glass(recipe);
    ImagePtr image(glass.image);
    glass.image = nullptr;
    uint32_t count = 0;
    const PmDetectResult r = detect_installed(karst, image.get(), &count);
    EXPECT_EQ(count, 1u);
    return r;
}

// The largest distance of a side of the rectangle found from the truth, millimetres.
double rect_error_mm(const PmDetectResult& r, const Glass& glass, int dpi) {
    return 25.4 / dpi *
           std::max({std::fabs(r.left - glass.left), std::fabs(r.top - glass.top),
                     std::fabs(r.right - glass.right), std::fabs(r.bottom - glass.bottom)});
}

const char* lid_name(Lid lid) {
    switch (lid) {
    case Lid::Dark:
        return "dark";
    case Lid::Light:
        return "white";
    case Lid::Grey:
        return "grey";
    default:
        return "patterned";
    }
}

struct LidCase {
    Lid lid;
    int dpi;
    int type;
    double skew;
    double centreX = 4.1, centreY = 5.9;
};

TEST(Lids, PageFoundOnEveryLidWithTheInstalledList) {
    Karst karst;
    ASSERT_NE(karst.api(), nullptr);
    const std::vector<LidCase> cases = {
        {Lid::Light, 150, PM_IMAGE_COLOUR, 1.73},
        {Lid::Light, 150, PM_IMAGE_GREY, -2.41},
        {Lid::Light, 300, PM_IMAGE_COLOUR, -0.37},
        {Lid::Grey, 150, PM_IMAGE_COLOUR, -3.12},
        {Lid::Grey, 150, PM_IMAGE_GREY, 0.84},
        {Lid::Dark, 150, PM_IMAGE_COLOUR, 2.56},
        {Lid::Dark, 150, PM_IMAGE_GREY, -1.08},
        {Lid::Pattern, 150, PM_IMAGE_COLOUR, 1.21},
        {Lid::Pattern, 150, PM_IMAGE_COLOUR, -4.02},
        // The page's left side just off the glass.
        {Lid::Light, 150, PM_IMAGE_COLOUR, 0.92, 2.95, 5.9},
        {Lid::Dark, 150, PM_IMAGE_COLOUR, -1.47, 2.95, 5.9},
    };
    uint32_t seed = 40;
    double worstAngle = 0, worstRect = 0;
    for (const LidCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << lid_name(c.lid) << " lid, " << c.dpi << " dpi, type " << c.type << ", skew "
                     << c.skew << ", centre " << c.centreX);
        GlassRecipe recipe;
        recipe.lid = c.lid;
        recipe.dpi = c.dpi;
        recipe.type = c.type;
        recipe.skew = c.skew;
        recipe.centreX = c.centreX;
        recipe.centreY = c.centreY;
        recipe.seed = seed++;
        Glass glass;
        const PmDetectResult r = detect_on(karst, recipe, glass);
        EXPECT_EQ(r.flags & PM_DETECT_FILLS_FRAME, 0u);
        const double angleError = std::fabs(r.angle - c.skew);
        const double rectError = rect_error_mm(r, glass, c.dpi);
        EXPECT_LE(angleError, 0.01);
        EXPECT_LE(rectError, 1.0);
        worstAngle = std::max(worstAngle, angleError);
        worstRect = std::max(worstRect, rectError);
    }
    std::printf("worst angle error %.4f degree, worst rectangle error %.3f mm\n", worstAngle,
                worstRect);
}

// No page side inside the image: the whole image is the page, the flag says so, the text lines
// give the angle, and the paper's colour comes back for the turn's fill.
TEST(Lids, PageFillingTheFrameIsReportedWithItsPaper) {
    Karst karst;
    ASSERT_NE(karst.api(), nullptr);
    for (double skew : {-2.7, 1.35}) {
        for (int type : {PM_IMAGE_COLOUR, PM_IMAGE_GREY}) {
            SCOPED_TRACE(testing::Message() << "skew " << skew << ", type " << type);
            GlassRecipe recipe;
            fill_the_glass(recipe);
            recipe.picture = false;
            recipe.type = type;
            recipe.skew = skew;
            const Glass glass = make_glass(recipe);
            ImagePtr image(glass.image);
            uint32_t count = 0;
            const PmDetectResult r = detect_installed(karst, image.get(), &count);
            ASSERT_EQ(count, 1u);
            EXPECT_NE(r.flags & PM_DETECT_FILLS_FRAME, 0u);
            EXPECT_NEAR(r.angle, skew, 0.01);
            EXPECT_EQ(r.left, 0);
            EXPECT_EQ(r.top, 0);
            EXPECT_EQ(r.right, image->header->width);
            EXPECT_EQ(r.bottom, image->header->height);
            // The synthetic paper is 247, 244, 236.
            EXPECT_NEAR(r.paper[0], type == PM_IMAGE_COLOUR ? 247 : 244, 6);
            EXPECT_NEAR(r.paper[2], type == PM_IMAGE_COLOUR ? 236 : 244, 6);
        }
    }
}

// An old page, browned towards its sides and dark into the gutter, with no edge of it on the
// glass: the browned border is the page's own paper, not a lid around it. Taking it for a lid
// cut a chunk of the page out, print and all. On a white lid the same page keeps its sides.
TEST(Lids, BrownedPageIsNotCutAtItsShading) {
    Karst karst;
    ASSERT_NE(karst.api(), nullptr);
    struct Case {
        Lid lid;
        int type;
        double skew;
        bool fills;
    };
    const Case cases[] = {
        {Lid::Light, PM_IMAGE_COLOUR, 0.83, true},
        {Lid::Light, PM_IMAGE_GREY, -1.42, true},
        {Lid::Light, PM_IMAGE_COLOUR, -0.61, false},
    };
    uint32_t seed = 70;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << ", skew " << c.skew
                                        << (c.fills ? ", page fills the glass" : ", on a lid"));
        GlassRecipe recipe;
        if (c.fills)
            fill_the_glass(recipe, 5.0, 6.6);
        recipe.lid = c.lid;
        recipe.aged = 1.2;
        recipe.picture = false;
        recipe.type = c.type;
        recipe.skew = c.skew;
        recipe.seed = seed++;
        Glass glass;
        const PmDetectResult r = detect_on(karst, recipe, glass);
        EXPECT_EQ((r.flags & PM_DETECT_FILLS_FRAME) != 0, c.fills);
        EXPECT_NEAR(r.angle, c.skew, 0.01);
        EXPECT_LE(rect_error_mm(r, glass, recipe.dpi), 1.0);
    }
}

// The glass turned a quarter clockwise: the page's lines of print run down. A turn of the whole
// picture does not change the skew that straightens it.
ImagePtr quarter_turned(const PmImage* in) {
    const int w = in->header->width, h = in->header->height;
    const int bytes = in->header->type == PM_IMAGE_COLOUR ? 3 : 1;
    ImagePtr out(pm::image_create_like(in, h, w));
    for (int y = 0; y < w; ++y) {
        uint8_t* row = pm_image_row(out.get(), y);
        for (int x = 0; x < h; ++x)
            std::copy_n(pm_image_row(in, h - 1 - x) + y * bytes, bytes, row + x * bytes);
    }
    return out;
}

// A page whose print runs down (a title page photographed sideways, a table set sideways): across
// it rows show only weak, false structure, which once turned such pages by degrees; the lines
// running down give the skew, whether sides are seen or the page fills the frame.
TEST(Lids, PrintRunningDownGivesTheSkew) {
    Karst karst;
    ASSERT_NE(karst.api(), nullptr);
    struct Case {
        bool fills;
        int type;
        double skew, tolerance;
    };
    const Case cases[] = {
        {false, PM_IMAGE_COLOUR, 0.9, 0.01},
        {true, PM_IMAGE_COLOUR, -1.2, 0.02},
        {true, PM_IMAGE_GREY, 0.0, 0.0},
    };
    uint32_t seed = 50;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "skew " << c.skew
                     << (c.fills ? ", page fills the glass" : ", on a dark lid"));
        GlassRecipe recipe;
        if (c.fills)
            fill_the_glass(recipe);
        recipe.picture = false;
        recipe.type = c.type;
        recipe.skew = c.skew;
        recipe.seed = seed++;
        const Glass glass = make_glass(recipe);
        ImagePtr upright(glass.image);
        const ImagePtr image = quarter_turned(upright.get());
        uint32_t count = 0;
        const PmDetectResult r = detect_installed(karst, image.get(), &count);
        ASSERT_EQ(count, 1u);
        EXPECT_EQ((r.flags & PM_DETECT_FILLS_FRAME) != 0, c.fills);
        if (c.tolerance == 0)
            EXPECT_EQ(r.angle, 0.0);
        else
            EXPECT_NEAR(r.angle, c.skew, c.tolerance);
        if (!c.fills) {
            // The page's box on the turned glass: x from the upright's rows, y from its columns.
            const int h = upright->header->height;
            EXPECT_NEAR(r.left, h - glass.bottom, 4);
            EXPECT_NEAR(r.right, h - glass.top, 4);
            EXPECT_NEAR(r.top, glass.left, 4);
            EXPECT_NEAR(r.bottom, glass.right, 4);
        }
    }
}

// Sides and text lines disagree (a page cut or printed crooked): the lines decide, and lines
// already straight within 0.05 degree are not turned at all, whatever the sides say.
TEST(Lids, TextLinesOutweighTheSidesWhenTheyDisagree) {
    Karst karst;
    ASSERT_NE(karst.api(), nullptr);
    struct Case {
        Lid lid;
        double skew, textSkew, expected, tolerance;
    };
    const Case cases[] = {
        {Lid::Dark, 1.0, -1.0, 0.0, 0.0},      // straight print on a crooked page
        {Lid::Light, 0.6, -0.57, 0.0, 0.0},    // print 0.03 degree off: left alone
        {Lid::Dark, 0.5, 0.8, 1.3, 0.02},      // the print's angle, not the page's
        {Lid::Pattern, -0.9, 0.0, -0.9, 0.01}, // both agree: the sides' finer angle
        {Lid::Dark, 0.0, 0.0, 0.0, 0.0},       // a straight page is not turned at all
        {Lid::Light, 0.03, 0.0, 0.0, 0.0},     // nor one whose sides and lines are 0.03 off
    };
    uint32_t seed = 90;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << lid_name(c.lid) << " lid, page " << c.skew << ", print "
                                        << c.skew + c.textSkew);
        GlassRecipe recipe;
        recipe.lid = c.lid;
        recipe.skew = c.skew;
        recipe.textSkew = c.textSkew;
        recipe.picture = false;
        recipe.seed = seed++;
        Glass glass;
        const PmDetectResult r = detect_on(karst, recipe, glass);
        if (c.tolerance == 0)
            EXPECT_EQ(r.angle, 0.0);
        else
            EXPECT_NEAR(r.angle, c.expected, c.tolerance);
    }
}

} // namespace
} // namespace karst_test
