/*
 * Makes test images from a per-pixel callback, measures how far two images differ, and provides a
 * scratch folder and whole-file reads and writes. Both patterns go through make_image, which gets
 * its image from the il() table and packs each row. The difference functions read pixels back
 * through sample, which has to follow the same packing, so a layout change must be made in both
 * places.
 */
#include "tests/components/imagelib/fixture.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

namespace pm::test {

Image make_image(int32_t type, int32_t width, int32_t height,
                 const std::function<int(int, int, int)>& value, int32_t dpi, int32_t ydpi) {
    Image image(il().createImage(0, type, 0, width, 0, height, dpi, ydpi ? ydpi : dpi, 1, 1, 7, 0));
    // A failed creation is handed back as an empty handle, so the caller has to test it before
    // use.
    if (!image)
        return image;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = pm_image_row(image.get(), y);
        for (int x = 0; x < width; ++x) {
            if (type == PM_IMAGE_BW) {
                // Bits are set but not cleared, so black pixels depend on the new rows starting at
                // zero. Pixel x = 10 lands in byte 1 with mask 0x80 >> 2 = 0x20.
                if (value(x, y, 0) >= 128)
                    row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
            } else if (type == PM_IMAGE_GREY) {
                row[x] = static_cast<uint8_t>(value(x, y, 0));
            } else {
                for (int c = 0; c < 3; ++c)
                    row[3 * x + c] = static_cast<uint8_t>(value(x, y, c));
            }
        }
    }
    return image;
}

Image test_pattern(int32_t type, int32_t width, int32_t height, int32_t dpi) {
    return make_image(
        type, width, height,
        [&](int x, int y, int c) {
            if ((x / 7 + y / 5) % 4 == 0)
                return c == 0 ? 20 : 230; // blocks
            // max(1, ...) avoids dividing by zero when a side is one pixel. The sum wraps to stay
            // in a byte: in a 20 by 10 image, pixel (19, 9) of channel 0 gives 255 + 97 = 352,
            // stored as 96.
            const int v =
                (x * 255 / std::max(1, width - 1) + y * 97 / std::max(1, height - 1) + c * 60) %
                256;
            return type == PM_IMAGE_BW ? ((x + 2 * y) % 5 < 2 ? 0 : 255) : v;
        },
        dpi);
}

Image smooth_pattern(int32_t type, int32_t width, int32_t height) {
    return make_image(type, width, height, [](int x, int y, int c) {
        // The wave stays within 38 to 218, so the cast to a byte cannot wrap; c shifts the phase
        // so the channels differ.
        return static_cast<int>(128 + 90 * std::sin(x / 9.0 + c) * std::cos(y / 13.0 - c));
    });
}

int sample(const PmImage* image, int x, int y, int c) {
    const uint8_t* row = pm_image_row(image, y);
    switch (image->header->type) {
    case PM_IMAGE_BW:
        // One-bit pixels come back as 0 or 255, which lets them be compared directly with grey
        // samples.
        return (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
    case PM_IMAGE_GREY:
        return row[x];
    default:
        return row[3 * x + c];
    }
}

int max_difference(const PmImage* a, const PmImage* b, int x0, int y0, int x1, int y1) {
    // 1000 is beyond the largest real difference of 255, so a mismatch fails any sensible
    // tolerance.
    if (!a || !b || a->header->type != b->header->type)
        return 1000;
    const int channels = a->header->type == PM_IMAGE_COLOUR ? 3 : 1;
    int worst = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            for (int c = 0; c < channels; ++c)
                worst = std::max(worst, std::abs(sample(a, x, y, c) - sample(b, x, y, c)));
    return worst;
}

int max_difference(const PmImage* a, const PmImage* b) {
    if (!a || !b || a->header->width != b->header->width || a->header->height != b->header->height)
        return 1000;
    return max_difference(a, b, 0, 0, a->header->width, a->header->height);
}

// Both images must exist and the rectangle must not be empty, because its area is the divisor.
double mean_difference(const PmImage* a, const PmImage* b, int x0, int y0, int x1, int y1) {
    const int channels = a->header->type == PM_IMAGE_COLOUR ? 3 : 1;
    double total = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            for (int c = 0; c < channels; ++c)
                total += std::abs(sample(a, x, y, c) - sample(b, x, y, c));
    return total / (double(x1 - x0) * (y1 - y0) * channels);
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pm-imagelib-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so path_ is taken from the string after the
    // call.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would end the process.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, the same as an empty file.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

} // namespace pm::test
