// Saving and loading through every format: pixels, type and resolution come back.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <filesystem>

#include <unistd.h>

#include "tests/components/imagelib/fixture.h"

namespace pm::test {
namespace {

int32_t save(const std::string& path, int32_t format, int32_t quality, PmImage* image,
             PmProgressFn progress = nullptr, void* context = nullptr) {
    const PmSaveOptions options{0, quality};
    return il().saveImage(path.c_str(), format, &options, image, progress, context);
}

// `format` is passed by value, so the format the loader detects is lost here; tests that need it
// call loadImage directly. The handle takes whatever pointer the loader left, which starts as
// null, and `result` may be omitted.
Image load(const std::string& path, int32_t* result = nullptr, int32_t format = PM_FORMAT_DETECT) {
    PmImage* image = nullptr;
    const int32_t r = il().loadImage(&image, path.c_str(), &format, 1, 7, 0, nullptr, nullptr);
    if (result)
        *result = r;
    return Image(image);
}

// One save and load case. `name` is also the file name inside the temporary folder. A tolerance of
// zero demands identical pixels; any other value also switches the test to the smooth pattern and
// adds a check of the mean error.
struct RoundTrip {
    const char* name;
    int32_t format, quality, type;
    int32_t loadedType; // JPEG has no one-bit form
    int tolerance;      // largest difference of a sample
};

// Only the JPEG rows allow a difference. The TIFF rows stay exact at any quality listed, including
// 70, because quality there picks a compression and not a loss.
const RoundTrip kRoundTrips[] = {
    {"bw.bmp", PM_FORMAT_BMP, -1, PM_IMAGE_BW, PM_IMAGE_BW, 0},
    {"grey.bmp", PM_FORMAT_BMP, -1, PM_IMAGE_GREY, PM_IMAGE_GREY, 0},
    {"colour.bmp", PM_FORMAT_BMP, -1, PM_IMAGE_COLOUR, PM_IMAGE_COLOUR, 0},
    {"bw.png", PM_FORMAT_PNG, -1, PM_IMAGE_BW, PM_IMAGE_BW, 0},
    {"grey.png", PM_FORMAT_PNG, -1, PM_IMAGE_GREY, PM_IMAGE_GREY, 0},
    {"colour.png", PM_FORMAT_PNG, -1, PM_IMAGE_COLOUR, PM_IMAGE_COLOUR, 0},
    {"bw-g4.tif", PM_FORMAT_TIFF, -1, PM_IMAGE_BW, PM_IMAGE_BW, 0},
    {"bw-raw.tif", PM_FORMAT_TIFF, 0, PM_IMAGE_BW, PM_IMAGE_BW, 0},
    {"grey.tif", PM_FORMAT_TIFF, 70, PM_IMAGE_GREY, PM_IMAGE_GREY, 0},
    {"grey-raw.tif", PM_FORMAT_TIFF, 0, PM_IMAGE_GREY, PM_IMAGE_GREY, 0},
    {"colour.tif", PM_FORMAT_TIFF, -1, PM_IMAGE_COLOUR, PM_IMAGE_COLOUR, 0},
    {"colour-raw.tif", PM_FORMAT_TIFF, 0, PM_IMAGE_COLOUR, PM_IMAGE_COLOUR, 0},
    {"grey.jpg", PM_FORMAT_JPEG, -1, PM_IMAGE_GREY, PM_IMAGE_GREY, 12},
    {"colour.jpg", PM_FORMAT_JPEG, -1, PM_IMAGE_COLOUR, PM_IMAGE_COLOUR, 40},
    {"colour-best.jpg", PM_FORMAT_JPEG, 100, PM_IMAGE_COLOUR, PM_IMAGE_COLOUR, 16},
    {"bw.jpg", PM_FORMAT_JPEG, 90, PM_IMAGE_BW, PM_IMAGE_GREY, 60},
};

TEST(ImageCodecs, RoundTripKeepsPixelsTypeAndResolution) {
    TempDir dir;
    for (const RoundTrip& c : kRoundTrips) {
        SCOPED_TRACE(c.name);
        // Odd sizes: row padding and the bits after the last pixel of a row are exercised.
        Image original =
            c.tolerance ? smooth_pattern(c.type, 61, 43) : test_pattern(c.type, 61, 43);
        // The resolution is held twice, as dots per inch and as pixels per metre, and both are
        // changed so that they agree: 400 / 0.0254 is about 15748. With 300 left in the other
        // direction, a codec that swaps the two or copies one over the other is caught.
        original->header->ydpi = 400; // both directions travel separately
        original->header->bmi.yPelsPerMeter = 15748;
        const std::string path = dir.file(c.name);
        ASSERT_EQ(save(path, c.format, c.quality, original.get()), 0);

        PmFileInfo info{};
        // The format goes in as "detect" and must come back as the real one, both through this
        // variable and in info.format.
        int32_t format = PM_FORMAT_DETECT;
        ASSERT_EQ(il().fileInfo(path.c_str(), &format, 1, &info), 0);
        EXPECT_EQ(format, c.format);
        EXPECT_EQ(info.format, c.format);
        EXPECT_EQ(info.type, c.loadedType);
        EXPECT_EQ(info.width, 61);
        EXPECT_EQ(info.height, 43);
        EXPECT_EQ(info.xdpi, 300);
        EXPECT_EQ(info.ydpi, 400);
        EXPECT_EQ(info.fileSize, static_cast<int64_t>(std::filesystem::file_size(path)));

        // A value preset to -99 shows that the result was really written by the load.
        int32_t result = -99;
        Image loaded = load(path, &result);
        ASSERT_EQ(result, 0);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->header->type, c.loadedType);
        EXPECT_EQ(loaded->header->xdpi, 300);
        EXPECT_EQ(loaded->header->ydpi, 400);
        ASSERT_EQ(loaded->header->width, 61);
        ASSERT_EQ(loaded->header->height, 43);
        // max_difference answers 1000 for images of different type, so the one-bit image that
        // returns as grey is compared sample by sample in the other branch, where black and white
        // read as 0 and 255.
        if (c.loadedType == c.type) {
            EXPECT_LE(max_difference(original.get(), loaded.get()), c.tolerance);
        } else {
            for (int y = 0; y < 43; ++y)
                for (int x = 0; x < 61; ++x)
                    ASSERT_NEAR(sample(loaded.get(), x, y), sample(original.get(), x, y),
                                c.tolerance);
        }
        // The mean must stay under a quarter of the tolerance, for example under 10 where single
        // samples may differ by 40. This catches an overall shift that no single sample reveals.
        // Exact cases are left out because a mean of 0 is not less than 0.
        if (c.tolerance) {
            EXPECT_LT(mean_difference(original.get(), loaded.get(), 0, 0, 61, 43),
                      c.tolerance / 4.0);
        }
    }
}

TEST(ImageCodecs, ContentDecidesTheFormatAndTheCallerLearnsIt) {
    TempDir dir;
    Image original = test_pattern(PM_IMAGE_GREY, 20, 10);
    const std::string path = dir.file("really-a-png.jpg");
    ASSERT_EQ(save(path, PM_FORMAT_PNG, -1, original.get()), 0);
    int32_t result = -99;
    // Both the file name and the requested format say JPEG while the content is PNG; the load must
    // follow the content.
    Image loaded = load(path, &result, PM_FORMAT_JPEG);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(max_difference(original.get(), loaded.get()), 0);
    // Loads again through the table itself, because load() keeps its own copy of the format and
    // could not show that the caller's variable changes from JPEG to PNG.
    int32_t format = PM_FORMAT_JPEG;
    PmImage* raw = nullptr;
    ASSERT_EQ(il().loadImage(&raw, path.c_str(), &format, 1, 7, 0, nullptr, nullptr), 0);
    Image owned(raw);
    EXPECT_EQ(format, PM_FORMAT_PNG);
}

TEST(ImageCodecs, JpegQualityTradesSizeForFidelity) {
    TempDir dir;
    Image page = test_pattern(PM_IMAGE_COLOUR, 200, 150);
    // The default, -1, must fall strictly between 10 and 100 in both file size and error.
    const int32_t qualities[] = {10, -1, 100};
    uintmax_t sizes[3];
    double errors[3];
    for (int i = 0; i < 3; ++i) {
        const std::string path = dir.file("q" + std::to_string(i) + ".jpg");
        ASSERT_EQ(save(path, PM_FORMAT_JPEG, qualities[i], page.get()), 0);
        sizes[i] = std::filesystem::file_size(path);
        Image back = load(path);
        // Must come before mean_difference, which reads both images without checking them for
        // null.
        ASSERT_TRUE(back);
        errors[i] = mean_difference(page.get(), back.get(), 0, 0, 200, 150);
    }
    EXPECT_LT(sizes[0], sizes[1]);
    EXPECT_LT(sizes[1], sizes[2]);
    EXPECT_GT(errors[0], errors[1]);
    EXPECT_GT(errors[1], errors[2]);
}

// Quality 0 means no compression for the types tried here. Other values give CCITT Group 4 for
// black and white and Deflate for grey and colour.
TEST(ImageCodecs, TiffQualityChoosesTheCompression) {
    TempDir dir;
    const struct {
        int32_t type, quality;
        uint16_t compression;
    } cases[] = {
        {PM_IMAGE_BW, -1, COMPRESSION_CCITTFAX4},
        {PM_IMAGE_BW, 80, COMPRESSION_CCITTFAX4},
        {PM_IMAGE_BW, 0, COMPRESSION_NONE},
        {PM_IMAGE_GREY, -1, COMPRESSION_ADOBE_DEFLATE},
        {PM_IMAGE_COLOUR, 70, COMPRESSION_ADOBE_DEFLATE},
        {PM_IMAGE_COLOUR, 0, COMPRESSION_NONE},
    };
    for (const auto& c : cases) {
        const std::string path = dir.file("t.tif");
        Image image = test_pattern(c.type, 64, 64);
        ASSERT_EQ(save(path, PM_FORMAT_TIFF, c.quality, image.get()), 0);
        // The tag is read with libtiff directly, so the check does not depend on what the image
        // library reports about its own file.
        TIFF* t = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(t, nullptr);
        // libtiff stores this tag through a pointer to a 16-bit value, so the variable must have
        // exactly that width.
        uint16_t compression = 0;
        TIFFGetField(t, TIFFTAG_COMPRESSION, &compression);
        TIFFClose(t);
        EXPECT_EQ(compression, c.compression) << c.type << " quality " << c.quality;
    }
}

TEST(ImageCodecs, SaveToAPlaceThatCannotBeWrittenFailsWithCannotWrite) {
    TempDir dir;
    Image image = test_pattern(PM_IMAGE_COLOUR, 16, 16);
    write_bytes(dir.file("plain-file"), {1, 2, 3});
    std::filesystem::create_directory(dir.file("folder"));
    // None of these failures rests on permission bits, so they also occur when the tests run as
    // root.
    const std::string paths[] = {
        dir.file("missing-folder/page.jpg"), // no such folder
        dir.file("plain-file/page.jpg"),     // a file where a folder should be
        dir.file("folder"),                  // a folder where the file should be
        "/proc/pagemint-page.jpg",           // a file system that takes no new files
    };
    for (const std::string& path : paths)
        for (int32_t format : {PM_FORMAT_BMP, PM_FORMAT_JPEG, PM_FORMAT_TIFF, PM_FORMAT_PNG})
            EXPECT_EQ(save(path, format, -1, image.get()), PM_IL_CANNOT_WRITE)
                << path << " " << format;
    // Nothing half-written is left behind.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    // The two entries are plain-file and folder, both made above. A leftover temporary file, or a
    // missing-folder created on the way, would raise the count.
    EXPECT_EQ(entries, 2u);
    EXPECT_EQ(read_bytes(dir.file("plain-file")), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(ImageCodecs, BadSaveArgumentsAreRefused) {
    TempDir dir;
    Image image = test_pattern(PM_IMAGE_GREY, 8, 8);
    EXPECT_EQ(save(dir.file("x"), 7, -1, image.get()), PM_IL_ERROR);
    // "Detect" makes sense for loading only; a save has to name its format.
    EXPECT_EQ(save(dir.file("x"), PM_FORMAT_DETECT, -1, image.get()), PM_IL_ERROR);
    EXPECT_EQ(save(dir.file("x"), PM_FORMAT_PNG, -1, nullptr), PM_IL_ERROR);
    EXPECT_EQ(save("", PM_FORMAT_PNG, -1, image.get()), PM_IL_ERROR);
    EXPECT_EQ(il().saveImage(dir.file("y.png").c_str(), PM_FORMAT_PNG, nullptr, image.get(),
                             nullptr, nullptr),
              0); // no options: library defaults
}

// `context` points to a countdown owned by the test. Starting at 1 it cancels on the first call,
// at 2 on the second. It goes on cancelling if called again, because the count stays at or below
// zero.
int32_t cancel_at_call(uint32_t, uint32_t, void* context) {
    return --*static_cast<int*>(context) <= 0 ? 1 : 0;
}

// Records each (total, done) pair and returns 0, which lets the operation continue.
int32_t count_calls(uint32_t total, uint32_t done, void* context) {
    auto* calls = static_cast<std::vector<std::pair<uint32_t, uint32_t>>*>(context);
    calls->emplace_back(total, done);
    return 0;
}

TEST(ImageCodecs, CancelledSaveLeavesTheEarlierFileAndNoTemporary) {
    TempDir dir;
    Image image = test_pattern(PM_IMAGE_COLOUR, 300, 400);
    const std::string path = dir.file("page");
    for (int32_t format : {PM_FORMAT_BMP, PM_FORMAT_JPEG, PM_FORMAT_TIFF, PM_FORMAT_PNG}) {
        // The one-byte file stands for an earlier save. It must survive the cancelled one, so the
        // target may not be truncated or replaced before the new file is complete.
        write_bytes(path, {42});
        int calls = 1;
        EXPECT_EQ(save(path, format, -1, image.get(), cancel_at_call, &calls), PM_IL_CANCELLED)
            << format;
        EXPECT_EQ(read_bytes(path), std::vector<uint8_t>{42});
        // The single entry is the earlier file, so a temporary left in the same folder would show
        // here.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    }
}

TEST(ImageCodecs, PlantedTemporaryNamesDoNotStopASave) {
    TempDir dir;
    // Occupies 4000 names built from this process's id and a running number. A save that uses such
    // names has to get past those already taken instead of failing.
    for (int n = 0; n < 4000; ++n)
        write_bytes(dir.file(".pagemint-save-" + std::to_string(getpid()) + "-" +
                             std::to_string(n) + ".tmp"),
                    {});
    Image image = test_pattern(PM_IMAGE_GREY, 30, 20);
    const std::string path = dir.file("page.png");
    EXPECT_EQ(save(path, PM_FORMAT_PNG, -1, image.get(), nullptr, nullptr), 0);
    EXPECT_TRUE(std::filesystem::exists(path));
    // The 4000 planted files plus the page: the save neither used up a planted file nor left one
    // of its own.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 4001);
}

TEST(ImageCodecs, LoadReportsProgressAndCanBeCancelled) {
    TempDir dir;
    Image image = test_pattern(PM_IMAGE_COLOUR, 100, 700);
    for (int32_t format : {PM_FORMAT_BMP, PM_FORMAT_JPEG, PM_FORMAT_TIFF, PM_FORMAT_PNG}) {
        SCOPED_TRACE(format);
        const std::string path = dir.file("p" + std::to_string(format));
        ASSERT_EQ(save(path, format, 0, image.get()), 0);
        std::vector<std::pair<uint32_t, uint32_t>> calls;
        PmImage* raw = nullptr;
        int32_t fmt = PM_FORMAT_DETECT;
        ASSERT_EQ(il().loadImage(&raw, path.c_str(), &fmt, 1, 7, 0, count_calls, &calls), 0);
        Image owned(raw);
        // At least five reports are required for 700 rows, so a single call at the end does not
        // pass.
        ASSERT_GE(calls.size(), 5u);
        for (size_t i = 0; i < calls.size(); ++i) {
            // The total is the image height in rows. The done count must grow strictly from call
            // to call and may not exceed it.
            EXPECT_EQ(calls[i].first, 700u);
            EXPECT_LE(calls[i].second, 700u);
            if (i) {
                EXPECT_GT(calls[i].second, calls[i - 1].second);
            }
        }
        // The first report passes and the second cancels, so the load is stopped when it is
        // already under way.
        int count = 2;
        // A non-null marker that must not be dereferenced or released. The check after the call
        // then proves that the loader itself cleared the pointer, which is why it is not put into
        // an Image.
        raw = reinterpret_cast<PmImage*>(1);
        EXPECT_EQ(il().loadImage(&raw, path.c_str(), &fmt, 1, 7, 0, cancel_at_call, &count),
                  PM_IL_CANCELLED);
        EXPECT_EQ(raw, nullptr);
    }
}

} // namespace
} // namespace pm::test
