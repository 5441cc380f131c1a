// The table, the version handshake and the image record as the program reads it.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "tests/components/imagelib/fixture.h"

namespace pm::test {
namespace {

TEST(ImageLibTable, InitialiseAcceptsOnlyItsVersion) {
    const struct {
        PmVersion version;
        int32_t expected;
    } cases[] = {
        {{{2, 1, 0, 1}}, 0},
        {{{2, 1, 0, 0}}, PM_IL_ERROR},
        {{{1, 1, 0, 0}}, PM_IL_ERROR},
        {{{0, 9, 1, 0}}, PM_IL_ERROR},
    };
    for (const auto& c : cases)
        EXPECT_EQ(il().initialise(&c.version), c.expected);
    EXPECT_NE(il().initialise(nullptr), 0);
}

TEST(ImageLibTable, EverySlotTheProgramCallsIsFilled) {
    const ImageLibApi& t = il();
    const void* slots[] = {
        reinterpret_cast<const void*>(t.initialise),
        reinterpret_cast<const void*>(t.shutDown),
        reinterpret_cast<const void*>(t.createImage),
        reinterpret_cast<const void*>(t.fileInfo),
        reinterpret_cast<const void*>(t.loadImage),
        reinterpret_cast<const void*>(t.releaseImage),
        reinterpret_cast<const void*>(t.saveImage),
        reinterpret_cast<const void*>(t.copyImage),
        reinterpret_cast<const void*>(t.scaleImage),
        reinterpret_cast<const void*>(t.convertImage),
        reinterpret_cast<const void*>(t.rotateImage),
        reinterpret_cast<const void*>(t.applyGamma),
        reinterpret_cast<const void*>(t.adjustSaturation),
        reinterpret_cast<const void*>(t.filterImage),
        reinterpret_cast<const void*>(t.analyseLevels),
        reinterpret_cast<const void*>(t.composeToneTables),
        reinterpret_cast<const void*>(t.applyToneTable),
        reinterpret_cast<const void*>(t.brightnessTable),
        reinterpret_cast<const void*>(t.contrastTable),
        reinterpret_cast<const void*>(t.gammaTable),
        reinterpret_cast<const void*>(t.levelsTable),
        reinterpret_cast<const void*>(t.resampleImage),
    };
    for (const void* slot : slots)
        EXPECT_NE(slot, nullptr);
}

TEST(ImageRecord, CreateLaysOutHeaderBitmapHeaderAndRows) {
    const struct {
        int32_t type, width, bytesPerLine, expectedStride, bitCount, colours;
    } cases[] = {
        {PM_IMAGE_BW, 2550, 319, 320, 1, 2}, // scanner's row shorter than a bitmap's
        {PM_IMAGE_BW, 2550, 0, 320, 1, 2},
        {PM_IMAGE_GREY, 2550, 2552, 2552, 8, 256},
        {PM_IMAGE_GREY, 2550, 2600, 2600, 8, 256}, // a wider row is honoured
        {PM_IMAGE_COLOUR, 2550, 7650, 7652, 24, 0},
        {PM_IMAGE_COLOUR, 2550, 7681, 7684, 24, 0}, // rounded up to whole 32-bit words
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type * 100000 + c.bytesPerLine);
        Image image(
            il().createImage(0, c.type, 0, c.width, c.bytesPerLine, 33, 300, 600, 1, 1, 7, 0));
        ASSERT_TRUE(image);
        const PmImageHeader* h = image->header;
        EXPECT_EQ(image->flags, 0u);
        EXPECT_EQ(h->type, c.type);
        EXPECT_EQ(h->width, c.width);
        EXPECT_EQ(h->stride, c.expectedStride);
        EXPECT_EQ(h->height, 33);
        EXPECT_EQ(h->xdpi, 300);
        EXPECT_EQ(h->ydpi, 600);
        EXPECT_EQ(h->bmi.size, 40u);
        EXPECT_EQ(h->bmi.width, c.width);
        EXPECT_EQ(h->bmi.height, 33); // bottom-up
        EXPECT_EQ(h->bmi.bitCount, c.bitCount);
        EXPECT_EQ(h->bmi.clrUsed, uint32_t(c.colours));
        EXPECT_EQ(h->bmi.sizeImage, uint32_t(c.expectedStride * 33));
        EXPECT_EQ(h->bmi.xPelsPerMeter, 11811);
        // The rows follow the header directly and start zeroed.
        EXPECT_EQ(pm_image_row(image.get(), 32), reinterpret_cast<const uint8_t*>(h) + 1088);
        EXPECT_EQ(pm_image_row(image.get(), 0)[0], 0);
    }
}

TEST(ImageRecord, PalettesAreBlackWhiteAndAGreyRamp) {
    Image bw(il().createImage(0, PM_IMAGE_BW, 0, 8, 0, 1, 300, 300, 1, 1, 7, 0));
    Image grey(il().createImage(0, PM_IMAGE_GREY, 0, 8, 0, 1, 300, 300, 1, 1, 7, 0));
    ASSERT_TRUE(bw && grey);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(bw->header->palette[0][c], 0);
        EXPECT_EQ(bw->header->palette[1][c], 255);
        for (int i = 0; i < 256; ++i)
            EXPECT_EQ(grey->header->palette[i][c], i);
    }
}

TEST(ImageRecord, CreateRefusesWhatCannotBeAnImage) {
    const struct {
        int32_t type, width, height;
    } cases[] = {
        {PM_IMAGE_GREY, 0, 10},        {PM_IMAGE_GREY, 10, 0},
        {PM_IMAGE_GREY, -5, 10},       {2, 10, 10},
        {PM_IMAGE_COLOUR, 1 << 21, 1}, {PM_IMAGE_COLOUR, 60000, 60000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(il().createImage(0, c.type, 0, c.width, 0, c.height, 300, 300, 1, 1, 7, 0),
                  nullptr)
            << c.type << " " << c.width << "x" << c.height;
}

// The library keeps the blocks of large images released (a page's steps, one page after
// another) for the next ones: a new image still starts all zero, whatever size it has and
// whatever the block held, and the record is its own.
TEST(ImageLibRecord, AnImageInAReleasedLargeBlockStartsClean) {
    PmImage* first = il().createImage(0, PM_IMAGE_COLOUR, 0, 4000, 0, 3000, 400, 400, 1, 1, 7, 0);
    ASSERT_NE(first, nullptr);
    std::memset(pm_image_bits(first), 0xa5, static_cast<size_t>(first->header->stride) * 3000);
    first->flags = PM_IMAGE_RELEASE_INPUT;
    il().releaseImage(first);
    const struct {
        int32_t type, width, height;
    } next[] = {{PM_IMAGE_COLOUR, 3801, 2900}, {PM_IMAGE_GREY, 7001, 5000}};
    for (const auto& c : next) {
        Image image(il().createImage(0, c.type, 0, c.width, 0, c.height, 300, 300, 1, 1, 7, 0));
        ASSERT_TRUE(image);
        const PmImageHeader* h = image->header;
        EXPECT_EQ(h->type, c.type);
        EXPECT_EQ(h->width, c.width);
        EXPECT_EQ(h->height, c.height);
        EXPECT_EQ(h->xdpi, 300);
        EXPECT_EQ(image->flags, 0u);
        const uint8_t* bits = pm_image_bits(image.get());
        const size_t size = static_cast<size_t>(h->stride) * h->height;
        EXPECT_EQ(std::count(bits, bits + size, 0), static_cast<std::ptrdiff_t>(size));
    }
}

// Copies and turns write every pixel of their result themselves, so its rows are not cleared
// first; whatever the block they land in held before, the result is the same to the last byte,
// and the bytes past each row's pixels are zero.
TEST(ImageLibRecord, CopiesAndTurnsDoNotDependOnWhatTheirBlockHeld) {
    const Image source = test_pattern(PM_IMAGE_COLOUR, 3001, 2001);
    const Image grey = test_pattern(PM_IMAGE_GREY, 4003, 4001);
    const PmFillColour fill{200, 190, 180, {}};
    const PmRect part{1, 2, 2998, 2000}; // rows of 8991 bytes, padded to 8992
    auto run = [&](uint8_t dirt) {
        // Before each step a released block full of `dirt`, of a size the step's result takes.
        auto dirty = [&] {
            PmImage* used =
                il().createImage(0, PM_IMAGE_GREY, 0, 5800, 0, 5800, 300, 300, 1, 1, 7, 0);
            std::memset(pm_image_bits(used), dirt, size_t{5800} * 5800);
            il().releaseImage(used);
        };
        std::vector<Image> out;
        dirty();
        out.emplace_back(il().copyImage(source.get(), &part, 0, 0, 0));
        dirty();
        out.emplace_back(il().rotateImage(source.get(), 1.7, &fill, 0, nullptr, nullptr));
        dirty();
        out.emplace_back(il().rotateImage(grey.get(), -2.3, &fill, 0, nullptr, nullptr));
        return out;
    };
    const std::vector<Image> first = run(0xa5), second = run(0x5a);
    for (size_t i = 0; i < first.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(first[i] && second[i]);
        const PmImageHeader* h = first[i]->header;
        ASSERT_EQ(h->stride, second[i]->header->stride);
        ASSERT_EQ(h->height, second[i]->header->height);
        const size_t size = static_cast<size_t>(h->stride) * h->height;
        EXPECT_EQ(std::memcmp(pm_image_bits(first[i].get()), pm_image_bits(second[i].get()), size),
                  0);
        const size_t used = static_cast<size_t>(h->width) * (h->type == PM_IMAGE_COLOUR ? 3 : 1);
        size_t padding = 0;
        for (int y = 0; y < h->height; ++y)
            for (const uint8_t* b = pm_image_row(first[i].get(), y) + used;
                 b < pm_image_row(first[i].get(), y) + h->stride; ++b)
                padding += *b != 0;
        EXPECT_EQ(padding, 0u);
    }
}

} // namespace
} // namespace pm::test
