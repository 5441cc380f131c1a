#include "components/karst/picture.h"

#include <algorithm>

namespace karst {

PixelReader::PixelReader(const PmImage* image)
    : image_(image), type_(image->header->type), width_(image->header->width),
      height_(image->header->height) {}

void PixelReader::read(int x, int y, float out[3]) const {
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

void read_row(const PmImage* image, int y, uint8_t* out) {
    const PmImageHeader* h = image->header;
    const uint8_t* row = pm_image_row(image, y);
    if (h->type == PM_IMAGE_COLOUR) {
        for (int x = 0; x < h->width; ++x) {
            out[3 * x] = row[3 * x + 2];
            out[3 * x + 1] = row[3 * x + 1];
            out[3 * x + 2] = row[3 * x];
        }
    } else if (h->type == PM_IMAGE_GREY) {
        std::copy(row, row + h->width, out);
    } else {
        for (int x = 0; x < h->width; ++x)
            out[x] = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
    }
}

Picture reduce_picture(const PmImage* image, int factor) {
    const PmImageHeader* h = image->header;
    Picture p;
    p.channels = h->type == PM_IMAGE_COLOUR ? 3 : 1;
    p.width = (h->width + factor - 1) / factor;
    p.height = (h->height + factor - 1) / factor;
    p.pixels.resize(static_cast<size_t>(p.width) * p.height * p.channels);
    const int rowValues = h->width * p.channels;
    std::vector<uint8_t> line(static_cast<size_t>(rowValues));
    if (factor == 1) {
        for (int y = 0; y < h->height; ++y)
            read_row(image, y, p.pixels.data() + static_cast<size_t>(y) * rowValues);
        return p;
    }
    std::vector<uint32_t> sums(static_cast<size_t>(p.width) * p.channels);
    for (int by = 0; by < p.height; ++by) {
        std::fill(sums.begin(), sums.end(), 0u);
        const int y0 = by * factor;
        const int y1 = std::min(h->height, y0 + factor);
        for (int y = y0; y < y1; ++y) {
            read_row(image, y, line.data());
            for (int x = 0; x < h->width; ++x)
                for (int c = 0; c < p.channels; ++c)
                    sums[(x / factor) * p.channels + c] += line[x * p.channels + c];
        }
        uint8_t* out = p.pixels.data() + static_cast<size_t>(by) * p.width * p.channels;
        for (int bx = 0; bx < p.width; ++bx) {
            const int x0 = bx * factor;
            const uint32_t count =
                static_cast<uint32_t>((std::min(h->width, x0 + factor) - x0) * (y1 - y0));
            for (int c = 0; c < p.channels; ++c)
                out[bx * p.channels + c] =
                    static_cast<uint8_t>((sums[bx * p.channels + c] + count / 2) / count);
        }
    }
    return p;
}

} // namespace karst
