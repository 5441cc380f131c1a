// Shared by the image library's tests: the table (loaded from the program folder, or linked
// in for the sanitizer build), an owning image handle, pixel access and a temporary folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pagemint/abi/tables.h"

namespace pm::test {

// The library's table, initialised once.
const ImageLibApi& il();

struct ImageRelease {
    void operator()(PmImage* image) const {
        if (image)
            il().releaseImage(image);
    }
};
using Image = std::unique_ptr<PmImage, ImageRelease>;

// A new image whose pixels come from `value(x, y, channel)` (channel 0 blue, 1 green, 2 red;
// grey and black and white use channel 0, black and white white when the value is >= 128).
Image make_image(int32_t type, int32_t width, int32_t height,
                 const std::function<int(int x, int y, int c)>& value, int32_t dpi = 300,
                 int32_t ydpi = 0);

// Gradients, stripes and blocks: enough structure to catch misplaced pixels.
Image test_pattern(int32_t type, int32_t width, int32_t height, int32_t dpi = 300);
// Smooth waves, for lossy and interpolating operations.
Image smooth_pattern(int32_t type, int32_t width, int32_t height);

int sample(const PmImage* image, int x, int y, int c = 0);

// Largest difference of any sample; images of different size or type give 1000.
int max_difference(const PmImage* a, const PmImage* b);
// Same, over the rectangle [x0, x1) x [y0, y1) of both.
int max_difference(const PmImage* a, const PmImage* b, int x0, int y0, int x1, int y1);
double mean_difference(const PmImage* a, const PmImage* b, int x0, int y0, int x1, int y1);

// A fresh folder removed at the end of the test.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

std::vector<uint8_t> read_bytes(const std::string& path);
void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes);

} // namespace pm::test
