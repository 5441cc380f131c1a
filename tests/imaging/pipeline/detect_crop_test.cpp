// DetectAndCropPage on synthetic glasses with known page geometry, with the default
// installation's detection settings (its lid list names only the dark lid): white, grey and
// dark lids, a patterned cloth, a page touching the glass's edge and a page filling the frame.
// The page comes out straight, of the page's size, and with no lid or fill along its edges.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "imaging/params/parameter_sets.h"
#include "imaging/pipeline/detect_crop.h"
#include "pipeline_fixture.h"
#include "settings/settings_root.h"
#include "shell/libraries.h"
#include "synthetic_glass.h"

namespace pm::test {
namespace {

using karst_test::Glass;
using karst_test::GlassRecipe;
using karst_test::Lid;

int Luma(const PmImage* image, int x, int y) {
    const uint8_t* row = pm_image_row(image, y);
    if (image->header->type == PM_IMAGE_COLOUR) {
        const uint8_t* p = row + 3 * x;
        return (p[2] * 77 + p[1] * 150 + p[0] * 29) >> 8;
    }
    return row[x];
}

// Share of the outermost `band` pixels all round that are darker than paper can be: lid,
// shadow or fill left in the page.
double DarkBorderShare(const PmImage* image, int band) {
    const int w = image->header->width, h = image->header->height;
    size_t n = 0, dark = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (y >= band && y < h - band && x >= band && x < w - band)
                continue;
            ++n;
            dark += Luma(image, x, y) < 225;
        }
    return n ? double(dark) / n : 1;
}

// Pixels of a frame-filling page that the turn uncovered (the scan's size kept, centred in the
// turned canvas): how many there are, and how many differ from the paper.
struct FillCheck {
    size_t pixels = 0, unlike = 0;
};
FillCheck CheckFill(const PmImage* out, int scanW, int scanH, double degrees, int cutX, int cutY,
                    const PmFillColour& paper) {
    const double a = degrees * std::numbers::pi / 180, c = std::cos(a), s = std::sin(a);
    const double ow = std::ceil(std::fabs(c) * scanW + std::fabs(s) * scanH - 1e-6);
    const double oh = std::ceil(std::fabs(s) * scanW + std::fabs(c) * scanH - 1e-6);
    const int left = static_cast<int>(ow - scanW) / 2 + cutX;
    const int top = static_cast<int>(oh - scanH) / 2 + cutY;
    const int paperLuma = (paper.red * 77 + paper.green * 150 + paper.blue * 29) >> 8;
    FillCheck f;
    for (int y = 0; y < out->header->height; ++y)
        for (int x = 0; x < out->header->width; ++x) {
            const double dx = x + left + 0.5 - ow / 2, dy = y + top + 0.5 - oh / 2;
            const double u = scanW / 2.0 + c * dx + s * dy, v = scanH / 2.0 - s * dx + c * dy;
            if (u > -2 && u < scanW + 2 && v > -2 && v < scanH + 2)
                continue;
            ++f.pixels;
            f.unlike += std::abs(Luma(out, x, y) - paperLuma) > 10;
        }
    return f;
}

struct CropCase {
    const char* name;
    Lid lid;
    int type;
    double skew;
    double centreX; // inches; the glass is 5.5 x 7, the page 4.4 x 5.8
    bool fillsFrame;
    int dpi = 300;
    bool spread = false; // a two-page spread of the page's size
};

TEST_F(PipelineTest, PagesOnEveryLidComeOutStraightPageSizedAndClean) {
    const std::vector<CropCase> cases = {
        {"white lid", Lid::Light, PM_IMAGE_COLOUR, 1.83, 2.75, false},
        {"white lid, grey scan", Lid::Light, PM_IMAGE_GREY, -2.46, 2.75, false},
        {"grey lid", Lid::Grey, PM_IMAGE_COLOUR, -3.27, 2.75, false},
        {"dark lid", Lid::Dark, PM_IMAGE_COLOUR, 2.91, 2.75, false},
        {"dark lid, steep", Lid::Dark, PM_IMAGE_COLOUR, -4.3, 2.75, false},
        {"patterned cloth", Lid::Pattern, PM_IMAGE_COLOUR, -1.38, 2.75, false},
        {"page off the glass's left edge", Lid::Light, PM_IMAGE_COLOUR, 1.12, 2.16, false},
        {"page off the glass's left edge, dark lid", Lid::Dark, PM_IMAGE_COLOUR, -2.05, 2.13,
         false},
        {"page well off the glass's left edge", Lid::Light, PM_IMAGE_COLOUR, 1.5, 1.95, false},
        {"150 dpi, white lid", Lid::Light, PM_IMAGE_COLOUR, -0.74, 2.75, false, 150},
        {"600 dpi, grey lid", Lid::Grey, PM_IMAGE_GREY, 1.41, 2.75, false, 600},
        {"two-page spread, white lid", Lid::Light, PM_IMAGE_COLOUR, -1.93, 2.75, false, 300, true},
        {"page filling the frame", Lid::Light, PM_IMAGE_COLOUR, 2.34, 2.75, true},
        {"page filling the frame, grey scan", Lid::Dark, PM_IMAGE_GREY, -1.76, 2.75, true},
    };
    const CutMargins m = ReadCutMargins(TheSettingsRoot().userRoot());
    uint32_t seed = 70;
    for (const CropCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int dpi = c.dpi;
        const int cutX = MarginPixels(m.rotatedX, dpi), cutY = MarginPixels(m.rotatedY, dpi);
        const double mm = 25.4 / dpi;
        GlassRecipe recipe;
        recipe.dpi = dpi;
        recipe.type = c.type;
        recipe.lid = c.lid;
        recipe.skew = c.skew;
        recipe.glassWidth = 5.5;
        recipe.glassHeight = 7.0;
        recipe.pageWidth = c.fillsFrame ? 7.5 : 4.4;
        recipe.pageHeight = c.fillsFrame ? 9.0 : 5.8;
        recipe.centreX = c.centreX;
        recipe.centreY = 3.5;
        recipe.picture = false;
        recipe.spread = c.spread;
        recipe.seed = seed++;
        const Glass glass = karst_test::make_glass(recipe);
        const int glassW = glass.image->header->width, glassH = glass.image->header->height;
        PageDetection first;
        ImageHandle page = DetectAndCropPage(
            ImageHandle(glass.image, shell::TheLibraries().imageApi), true, true, nullptr, &first);
        ASSERT_TRUE(page);
        ASSERT_TRUE(first.found);
        EXPECT_NEAR(first.angle, c.skew, 0.01);
        EXPECT_EQ(first.fillsFrame, c.fillsFrame);
        const int w = page->header->width, h = page->header->height;

        double expectW = recipe.pageWidth * dpi - 2 * cutX;
        double expectH = recipe.pageHeight * dpi - 2 * cutY;
        if (c.fillsFrame) {
            // The scan's own size, its turned corners filled with paper.
            expectW = glassW - 2 * cutX;
            expectH = glassH - 2 * cutY;
            const FillCheck fill =
                CheckFill(page.get(), glassW, glassH, first.angle, cutX, cutY, first.paper);
            EXPECT_GT(fill.pixels, 100u);
            EXPECT_EQ(fill.unlike, 0u);

        } else if (glass.left <= 0) {
            // Straightened, the glass's edge runs across the page's left part. The page is kept
            // out to the edge's outermost point, so print beside the edge is not cut, and the
            // corner the glass did not cover is paper-coloured (the dark-border check below).
            const double a = std::fabs(c.skew) * std::numbers::pi / 180;
            const double beyond = (recipe.pageWidth / 2 - c.centreX) / std::cos(a) -
                                  recipe.pageHeight / 2 * std::tan(a);
            expectW = (recipe.pageWidth - std::max(0.0, beyond)) * dpi - 2 * cutX;
        }
        EXPECT_NEAR(w, expectW, 1.0 / mm);
        EXPECT_NEAR(h, expectH, 1.0 / mm);
        // Print crosses the edges of a frame-filling page, and a spread's fold darkens the
        // paper where it meets the top and bottom edges.
        EXPECT_LT(DarkBorderShare(page.get(), 2), c.fillsFrame ? 0.3 : c.spread ? 0.06 : 0.01);
        std::printf(
            "[ figures ] %-34s angle %+.4f (true %+.2f)  %4d x %-4d (expected %.0f x %.0f)  "
            "dark border %.3f\n",
            c.name, first.angle, c.skew, w, h, expectW, expectH, DarkBorderShare(page.get(), 2));
    }
}

} // namespace
} // namespace pm::test
