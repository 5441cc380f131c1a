// Pages one after another in one process: the image library keeps the large blocks a page's
// steps release and hands them to the next images (the next step, the next page), so a page
// must come out the same whatever ran before it.
#include <gtest/gtest.h>

#include <cstring>

#include "imaging/pipeline/detect_crop.h"
#include "pipeline_fixture.h"
#include "shell/libraries.h"
#include "synthetic_glass.h"

namespace pm::test {
namespace {

// An A4 glass at `dpi`, large enough (over 32 MiB in colour from 400 dpi) for its blocks to be
// kept for reuse.
ImageHandle A4Glass(int dpi, double skew, uint32_t seed) {
    karst_test::GlassRecipe recipe = karst_test::a4_recipe(dpi, skew, karst_test::Lid::Light);
    recipe.picture = false;
    recipe.seed = seed;
    return ImageHandle(karst_test::make_glass(recipe).image, shell::TheLibraries().imageApi);
}

ImageHandle Copy(const ImageHandle& image) {
    const ImageLibApi* il = shell::TheLibraries().imageApi;
    return image.derive([&](PmImage* in) { return il->copyImage(in, nullptr, 0, 0, 0); });
}

bool SamePixels(const PmImage* a, const PmImage* b) {
    if (a->header->type != b->header->type || a->header->width != b->header->width ||
        a->header->height != b->header->height)
        return false;
    const size_t bytes = static_cast<size_t>(a->header->width) * 3;
    for (int y = 0; y < a->header->height; ++y)
        if (std::memcmp(pm_image_row(a, y), pm_image_row(b, y), bytes) != 0)
            return false;
    return true;
}

TEST_F(PipelineTest, APageComesOutTheSameAfterALargerPageReleasedItsMemory) {
    const ImageHandle smaller = A4Glass(400, -1.83, 5);
    ImageHandle before = DetectAndCropPage(Copy(smaller), true, true);
    ASSERT_TRUE(before);
    ASSERT_EQ(before->header->type, PM_IMAGE_COLOUR);
    // A larger page of another size and angle leaves its blocks, full of its own pixels, to
    // the next page.
    ImageHandle larger = DetectAndCropPage(A4Glass(450, 2.41, 6), true, true);
    ASSERT_TRUE(larger);
    EXPECT_NE(larger->header->width, before->header->width);
    larger.reset();
    const ImageHandle after = DetectAndCropPage(Copy(smaller), true, true);
    ASSERT_TRUE(after);
    EXPECT_TRUE(SamePixels(before.get(), after.get()));
}

} // namespace
} // namespace pm::test
