// Broken files: every loader refuses them with an error result and no image, and never reads
// or writes outside its buffers (this file also runs in the AddressSanitizer build).
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "tests/components/imagelib/fixture.h"

namespace pm::test {
namespace {

struct Sample {
    const char* name;
    int32_t format, type, quality;
};

const Sample kSamples[] = {
    {"colour.bmp", PM_FORMAT_BMP, PM_IMAGE_COLOUR, -1},
    {"bw.bmp", PM_FORMAT_BMP, PM_IMAGE_BW, -1},
    {"colour.jpg", PM_FORMAT_JPEG, PM_IMAGE_COLOUR, -1},
    {"grey.jpg", PM_FORMAT_JPEG, PM_IMAGE_GREY, -1},
    {"colour.png", PM_FORMAT_PNG, PM_IMAGE_COLOUR, -1},
    {"bw.png", PM_FORMAT_PNG, PM_IMAGE_BW, -1},
    {"colour.tif", PM_FORMAT_TIFF, PM_IMAGE_COLOUR, -1},
    {"bw.tif", PM_FORMAT_TIFF, PM_IMAGE_BW, -1},
    {"grey-raw.tif", PM_FORMAT_TIFF, PM_IMAGE_GREY, 0},
};

std::vector<uint8_t> good_file(const TempDir& dir, const Sample& s) {
    Image image = test_pattern(s.type, 45, 37);
    const PmSaveOptions options{0, s.quality};
    const std::string path = dir.file(s.name);
    EXPECT_EQ(il().saveImage(path.c_str(), s.format, &options, image.get(), nullptr, nullptr), 0);
    return read_bytes(path);
}

// Loads and reads the information of `bytes`; returns the load's result. Whatever comes back
// must be consistent: an image exactly when the result is 0.
int32_t try_load(const TempDir& dir, const std::vector<uint8_t>& bytes) {
    // A new file each time: truncating one would make the file system flush it to disk first.
    const std::string path = dir.file("probe");
    std::remove(path.c_str());
    write_bytes(path, bytes);
    PmFileInfo info{};
    int32_t format = PM_FORMAT_DETECT;
    il().fileInfo(path.c_str(), &format, 1, &info);
    PmImage* raw = reinterpret_cast<PmImage*>(1);
    format = PM_FORMAT_DETECT;
    const int32_t result = il().loadImage(&raw, path.c_str(), &format, 1, 7, 0, nullptr, nullptr);
    Image image(result == 0 ? raw : nullptr);
    if (result == 0) {
        EXPECT_NE(raw, nullptr);
        if (raw) {
            EXPECT_GT(raw->header->width, 0);
            EXPECT_GT(raw->header->height, 0);
            // Touch every row: a wrong size or stride shows up in the sanitizer build.
            volatile uint32_t sum = 0;
            for (int y = 0; y < raw->header->height; ++y)
                sum = sum + pm_image_row(raw, y)[raw->header->stride - 1];
        }
    } else {
        EXPECT_EQ(raw, nullptr);
    }
    return result;
}

TEST(ImageBadFiles, TruncatedFilesFailToLoad) {
    TempDir dir;
    for (const Sample& s : kSamples) {
        SCOPED_TRACE(s.name);
        const std::vector<uint8_t> whole = good_file(dir, s);
        ASSERT_EQ(try_load(dir, whole), 0);
        for (double keep : {0.0, 0.01, 0.1, 0.3, 0.6, 0.9}) {
            std::vector<uint8_t> cut(whole.begin(),
                                     whole.begin() + static_cast<ptrdiff_t>(whole.size() * keep));
            EXPECT_NE(try_load(dir, cut), 0) << "kept " << cut.size() << " of " << whole.size();
        }
        // Losing only the very end may or may not leave a readable file; it must not crash.
        for (size_t lost = 1; lost <= 16; ++lost)
            try_load(dir, std::vector<uint8_t>(whole.begin(),
                                               whole.end() - static_cast<ptrdiff_t>(lost)));
    }
}

TEST(ImageBadFiles, CorruptHeadersFailToLoad) {
    TempDir dir;
    Image image = test_pattern(PM_IMAGE_COLOUR, 45, 37);
    auto saved = [&](int32_t format) {
        const std::string path = dir.file("base");
        EXPECT_EQ(il().saveImage(path.c_str(), format, nullptr, image.get(), nullptr, nullptr), 0);
        return read_bytes(path);
    };
    const std::vector<uint8_t> bmp = saved(PM_FORMAT_BMP), png = saved(PM_FORMAT_PNG),
                               jpeg = saved(PM_FORMAT_JPEG);
    auto patched = [](std::vector<uint8_t> bytes, size_t at, std::vector<uint8_t> with) {
        std::copy(with.begin(), with.end(), bytes.begin() + static_cast<ptrdiff_t>(at));
        return bytes;
    };
    size_t sof = 0; // JPEG frame header: FF C0, length, precision, height, width
    for (size_t i = 2; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            sof = i;
            break;
        }
    ASSERT_NE(sof, 0u);
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'}},
        {"bmp height beyond the data", patched(bmp, 22, {0x00, 0x00, 0x01, 0x00})},
        {"bmp width zero", patched(bmp, 18, {0, 0, 0, 0})},
        {"bmp rows past the end", patched(bmp, 10, {0xF0, 0xFF, 0x00, 0x00})},
        {"bmp 16 bits per pixel", patched(bmp, 28, {16, 0})},
        {"bmp run-length", patched(bmp, 30, {1, 0, 0, 0})},
        {"bmp header size", patched(bmp, 14, {0xFF, 0xFF, 0, 0})},
        {"png header checksum", patched(png, 29, {0xDE, 0xAD})},
        {"png width zero", patched(png, 16, {0, 0, 0, 0})},
        {"png huge width", patched(png, 16, {0x7F, 0xFF, 0xFF, 0xFF})},
        {"jpeg width zero", patched(jpeg, sof + 7, {0, 0})},
        {"jpeg end marker inside the data", patched(jpeg, jpeg.size() / 2, {0xFF, 0xD9})},
        {"tiff magic only", {'I', 'I', 42, 0}},
        {"tiff directory beyond the end", {'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0x0F}},
    };
    for (const auto& c : cases)
        EXPECT_NE(try_load(dir, c.bytes), 0) << c.what;
    EXPECT_EQ(try_load(dir, jpeg), 0);
}

TEST(ImageBadFiles, MissingFileFailsWithCannotRead) {
    PmImage* raw = nullptr;
    int32_t format = PM_FORMAT_DETECT;
    EXPECT_EQ(il().loadImage(&raw, "/nonexistent/page.jpg", &format, 1, 7, 0, nullptr, nullptr),
              PM_IL_CANNOT_READ);
    EXPECT_EQ(raw, nullptr);
    PmFileInfo info{};
    EXPECT_EQ(il().fileInfo("/nonexistent/page.jpg", &format, 1, &info), PM_IL_CANNOT_READ);
    EXPECT_NE(il().loadImage(&raw, nullptr, &format, 1, 7, 0, nullptr, nullptr), 0);
    EXPECT_NE(il().loadImage(nullptr, "/nonexistent", &format, 1, 7, 0, nullptr, nullptr), 0);
}

// A small deterministic fuzz: random byte changes to good files of every format. Any result is
// fine as long as it is consistent and nothing is touched out of bounds.
TEST(ImageBadFiles, RandomDamageNeverCrashes) {
    TempDir dir;
    std::mt19937 random(20240611);
    for (const Sample& s : kSamples) {
        SCOPED_TRACE(s.name);
        const std::vector<uint8_t> whole = good_file(dir, s);
        int refused = 0;
        for (int round = 0; round < 150; ++round) {
            std::vector<uint8_t> bytes = whole;
            const int changes = 1 + static_cast<int>(random() % 6);
            for (int i = 0; i < changes; ++i) {
                // Headers hold most of the structure: aim half the changes at the first bytes.
                const size_t span =
                    random() % 2 ? std::min<size_t>(bytes.size(), 200) : bytes.size();
                bytes[random() % span] = static_cast<uint8_t>(random());
            }
            refused += try_load(dir, bytes) != 0;
        }
        RecordProperty(s.name, refused);
    }
}

} // namespace
} // namespace pm::test
