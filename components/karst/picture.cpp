/*
 * Unpacks the rows of an image record into plain bytes and averages them down by a whole factor. A
 * row request on ReducedRows unpacks the source rows of one block through read_row, adds them into
 * sums and divides by the number of pixels that went in. reduce_picture asks for the rows top to
 * bottom and copies each one out at once, because they all come back in the same buffer.
 */
#include "components/karst/picture.h"

#include <algorithm>

namespace karst {

PixelReader::PixelReader(const PmImage* image)
    : image_(image), type_(image->header->type), width_(image->header->width),
      height_(image->header->height) {}

void read_row(const PmImage* image, int y, uint8_t* out) {
    const PmImageHeader* h = image->header;
    const uint8_t* row = pm_image_row(image, y);
    // Colour rows are stored blue first, so the outer two bytes swap places.
    if (h->type == PM_IMAGE_COLOUR) {
        for (int x = 0; x < h->width; ++x) {
            out[3 * x] = row[3 * x + 2];
            out[3 * x + 1] = row[3 * x + 1];
            out[3 * x + 2] = row[3 * x];
        }
    } else if (h->type == PM_IMAGE_GREY) {
        std::copy(row, row + h->width, out);
    } else {
        // The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted right by 5.
        for (int x = 0; x < h->width; ++x)
            out[x] = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
    }
}

// The width rounds up: 10 pixels at factor 4 give 3 blocks, the last one 2 wide.
ReducedRows::ReducedRows(const PmImage* image, int factor)
    : image_(image), factor_(factor), width_((image->header->width + factor - 1) / factor),
      channels_(image->header->type == PM_IMAGE_COLOUR ? 3 : 1) {
    line_.resize(static_cast<size_t>(image->header->width) * channels_);
    out_.resize(static_cast<size_t>(width_) * channels_);
    sums_.resize(out_.size());
}

const uint8_t* ReducedRows::row(int by) {
    const PmImageHeader* h = image_->header;
    if (factor_ == 1) {
        read_row(image_, by, out_.data());
        return out_.data();
    }
    std::fill(sums_.begin(), sums_.end(), 0u);
    const int y0 = by * factor_;
    const int y1 = std::min(h->height, y0 + factor_);
    for (int y = y0; y < y1; ++y) {
        read_row(image_, y, line_.data());
        const uint8_t* p = line_.data();
        uint32_t* s = sums_.data();
        for (int x0 = 0; x0 < h->width; x0 += factor_, s += channels_) {
            const int n = std::min(factor_, h->width - x0);
            for (int i = 0; i < n; ++i, p += channels_)
                for (int c = 0; c < channels_; ++c)
                    s[c] += p[c];
        }
    }
    for (int bx = 0; bx < width_; ++bx) {
        const int x0 = bx * factor_;
        // Partial blocks divide by their own size, or the right and bottom edges would come out
        // too dark. Half the count is added to round: a sum of 10 over 4 pixels gives 12 / 4 = 3.
        const uint32_t count =
            static_cast<uint32_t>((std::min(h->width, x0 + factor_) - x0) * (y1 - y0));
        for (int c = 0; c < channels_; ++c)
            out_[bx * channels_ + c] =
                static_cast<uint8_t>((sums_[bx * channels_ + c] + count / 2) / count);
    }
    return out_.data();
}

Picture reduce_picture(const PmImage* image, int factor) {
    ReducedRows rows(image, factor);
    Picture p;
    p.channels = rows.channels();
    p.width = rows.width();
    p.height = (image->header->height + factor - 1) / factor;
    p.pixels.resize(static_cast<size_t>(p.width) * p.height * p.channels);
    const size_t rowValues = static_cast<size_t>(p.width) * p.channels;
    for (int y = 0; y < p.height; ++y) {
        const uint8_t* r = rows.row(y);
        std::copy(r, r + rowValues, p.pixels.data() + y * rowValues);
    }
    return p;
}

} // namespace karst
