// Pixel access for the KARST operations: an image record read as red, green and blue (or one
// grey value), top-down, whatever its type; and a small packed copy for whole-image analysis.
#pragma once

#include <cstdint>
#include <vector>

#include "pagemint/abi/image.h"

namespace karst {

// Reads single pixels of an image record. Black and white pixels read as 0 or 255.
class PixelReader {
  public:
    explicit PixelReader(const PmImage* image);
    int width() const { return width_; }
    int height() const { return height_; }
    bool colour() const { return type_ == PM_IMAGE_COLOUR; }
    int channels() const { return colour() ? 3 : 1; }
    // Red, green, blue; grey and black-and-white images give one value in out[0]. Inline:
    // edge measurement reads pixels one by one.
    void read(int x, int y, float out[3]) const {
        const uint8_t* row = pm_image_row(image_, y);
        if (type_ == PM_IMAGE_COLOUR) {
            const uint8_t* p = row + static_cast<size_t>(x) * 3;
            out[0] = p[2];
            out[1] = p[1];
            out[2] = p[0];
        } else if (type_ == PM_IMAGE_GREY) {
            out[0] = row[x];
        } else {
            out[0] = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255.0f : 0.0f;
        }
    }

  private:
    const PmImage* image_;
    int type_;
    int width_;
    int height_;
};

// A packed copy: `channels` bytes per pixel (red, green, blue or grey), rows top-down.
struct Picture {
    int width = 0;
    int height = 0;
    int channels = 1;
    std::vector<uint8_t> pixels;
    const uint8_t* at(int x, int y) const {
        return pixels.data() + (static_cast<size_t>(y) * width + x) * channels;
    }
};

// The image reduced by `factor` in each direction, each pixel the mean of its block (the last
// blocks of a row or column may be partial).
Picture reduce_picture(const PmImage* image, int factor);

// Rows of an image reduced by `factor`, produced one at a time in the packed form of Picture.
class ReducedRows {
  public:
    ReducedRows(const PmImage* image, int factor);
    int width() const { return width_; }
    int channels() const { return channels_; }
    // Row y of the reduced image; valid until the next call.
    const uint8_t* row(int y);

  private:
    const PmImage* image_;
    int factor_;
    int width_;
    int channels_;
    std::vector<uint8_t> line_;
    std::vector<uint8_t> out_;
    std::vector<uint32_t> sums_;
};

// Unpacks one top-down row into red, green, blue bytes (grey: one byte per pixel).
void read_row(const PmImage* image, int y, uint8_t* out);

} // namespace karst
