// Detection as the page pipeline uses it, with the real image library doing the geometry:
// detect on a 150 dpi copy, cut out the page, turn it by the detected angle, detect again and
// crop. The turned page must come out straight and of the page's size.
#include <gtest/gtest.h>

#include <cmath>

#include "karst_library.h"
#include "synthetic_glass.h"

namespace karst_test {
namespace {

// Loads ImageLib.so and keeps its function table only if initialise returns 0. Otherwise api() is
// null and -> must not be used. The table comes from the loaded library, so this object has to
// outlive every call made through it.
class ImageLib {
  public:
    ImageLib() : library_(program_file("ImageLib.so"), "IL_GetFunctionTable") {
        if (library_.loaded()) {
            api_ = reinterpret_cast<ImageLibGetTableFn>(library_.symbol())();
            const PmVersion version{{2, 1, 0, 1}};
            if (api_->initialise(&version) != 0)
                api_ = nullptr;
        }
    }
    const ImageLibApi* operator->() const { return api_; }
    const ImageLibApi* api() const { return api_; }

  private:
    Library library_;
    const ImageLibApi* api_ = nullptr;
};

// The result is copied out before owned frees the block; a null block gives a zeroed result. The
// checks are EXPECT because ASSERT cannot be used in a function that returns a value.
PmDetectResult detect(const Karst& karst, PmImage* image, PmBackgroundList* lid) {
    PmDetectionRecord record{};
    record.size = sizeof record;
    record.background = lid;
    record.deskew = record.crop = record.one = 1;
    uint32_t count = 0;
    PmDetectResult* block = nullptr;
    EXPECT_EQ(karst->detectPage(image, &record, &count, &block), 0);
    EXPECT_EQ(count, 1u);
    ResultPtr owned(block);
    return block ? *block : PmDetectResult{};
}

// Carries a rectangle from one resolution to another: a right side at 900 on the 150 dpi copy
// becomes 900 * 300 / 150 = 1800. The horizontal dpi serves both axes. Right and bottom are
// clamped because rounding in the copy's size could put them past the target image.
PmRect scaled(const PmDetectResult& r, const PmImage* from, const PmImage* to) {
    const int f = from->header->xdpi, t = to->header->xdpi;
    return {r.left * t / f, r.top * t / f, std::min(r.right * t / f, to->header->width),
            std::min(r.bottom * t / f, to->header->height)};
}

TEST(Pipeline, TurnedPageComesOutStraightAndPageSized) {
    Karst karst;
    ImageLib il;
    ASSERT_NE(karst.api(), nullptr);
    // A missing image library skips the test, whereas a missing KARST.so fails it.
    if (!il.api() || !il->rotateImage || !il->copyImage || !il->resampleImage)
        GTEST_SKIP() << "ImageLib.so with rotate, copy and resample is not built";
    for (Lid lidKind : {Lid::Dark, Lid::Light})
        for (double skew : {-4.3, 1.6}) {
            SCOPED_TRACE(testing::Message() << "skew " << skew);
            GlassRecipe recipe;
            recipe.dpi = 300;
            recipe.skew = skew;
            recipe.lid = lidKind;
            const Glass glass = make_glass(recipe);
            ImagePtr page(glass.image);
            PmBackgroundList lid = lid_ranges(recipe.lid, recipe.type);

            ImagePtr analysis(il->resampleImage(page.get(), 150, 150, 0, 0, 0));
            ASSERT_NE(analysis, nullptr);
            const PmDetectResult first = detect(karst, analysis.get(), &lid);
            EXPECT_NEAR(first.angle, skew, 0.05);

            // One detection cuts both images, so the full page and its analysis copy keep showing
            // the same area.
            const PmRect pageRect = scaled(first, analysis.get(), page.get());
            const PmRect analysisRect{first.left, first.top, first.right, first.bottom};
            ImagePtr cut(il->copyImage(page.get(), &pageRect, 0, 0, 0));
            ImagePtr cutAnalysis(il->copyImage(analysis.get(), &analysisRect, 0, 0, 0));
            ASSERT_NE(cut, nullptr);
            ASSERT_NE(cutAnalysis, nullptr);
            // The turn uncovers corners. Filling them with the low end of the lid's range, 175,
            // 178, 170 for the light lid, lets the second detection take them for lid.
            const PmFillColour fill{lid.entries[0].minimum[0],
                                    lid.entries[0].minimum[1],
                                    lid.entries[0].minimum[2],
                                    {0, 0, 0}};
            ImagePtr turned(il->rotateImage(cut.get(), first.angle, &fill, 0, nullptr, nullptr));
            ImagePtr turnedAnalysis(
                il->rotateImage(cutAnalysis.get(), first.angle, &fill, 0, nullptr, nullptr));
            ASSERT_NE(turned, nullptr);
            ASSERT_NE(turnedAnalysis, nullptr);

            // A turn in the wrong direction would double the skew here instead of removing it.
            const PmDetectResult second = detect(karst, turnedAnalysis.get(), &lid);
            EXPECT_NEAR(second.angle, 0.0, 0.05);
            const PmRect crop = scaled(second, turnedAnalysis.get(), turned.get());
            // Integer scaling from 150 to 300 dpi costs up to two pixels; 0.5 mm is six.
            const double mm = 25.4 / recipe.dpi;
            // The 1 mm allowed is about 12 pixels at 300 dpi.
            EXPECT_NEAR((crop.right - crop.left) * mm, recipe.pageWidth * 25.4, 1.0);
            EXPECT_NEAR((crop.bottom - crop.top) * mm, recipe.pageHeight * 25.4, 1.0);
        }
}

} // namespace
} // namespace karst_test
