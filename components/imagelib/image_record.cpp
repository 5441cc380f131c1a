#include "components/imagelib/image_record.h"

#include <sys/mman.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace pm {
namespace {

constexpr size_t kHeaderOffset = 64;

bool known_type(int32_t type) {
    return type == PM_IMAGE_BW || type == PM_IMAGE_GREY || type == PM_IMAGE_COLOUR;
}

int32_t pels_per_metre(int32_t dpi) {
    return dpi > 0 ? static_cast<int32_t>(std::lround(dpi * 10000.0 / 254.0)) : 0;
}

// A page is a hundred megabytes: 2 MiB pages fault in 512 times less often and spare the TLB
// when a rotation walks down columns. Only a hint; the kernel may ignore it.
void advise_huge_pages(void* block, size_t size) {
    constexpr uintptr_t kHuge = 2u << 20;
    if (size < 8 * kHuge)
        return;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(kHuge - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

} // namespace

size_t image_row_bytes(int32_t type, int32_t width) {
    return (static_cast<size_t>(width) * pm_image_bits_per_pixel(type) + 7) / 8;
}

PmImage* image_create(int32_t type, int32_t width, int32_t height, int32_t xdpi, int32_t ydpi,
                      int32_t stride) {
    if (!known_type(type) || width <= 0 || height <= 0 || width > kMaxImageSide ||
        height > kMaxImageSide)
        return nullptr;
    const int64_t minimum = pm_image_stride(type, width);
    int64_t rowSize = stride > minimum ? (static_cast<int64_t>(stride) + 3) / 4 * 4 : minimum;
    const uint64_t bytes = static_cast<uint64_t>(rowSize) * static_cast<uint64_t>(height);
    if (rowSize > std::numeric_limits<int32_t>::max() ||
        bytes > std::numeric_limits<uint32_t>::max())
        return nullptr;
    // calloc: large blocks come from fresh zeroed pages, so the clearing is free.
    auto* block =
        static_cast<uint8_t*>(std::calloc(1, kHeaderOffset + sizeof(PmImageHeader) + bytes));
    if (!block)
        return nullptr;
    advise_huge_pages(block, kHeaderOffset + sizeof(PmImageHeader) + bytes);
    auto* image = reinterpret_cast<PmImage*>(block);
    auto* h = reinterpret_cast<PmImageHeader*>(block + kHeaderOffset);
    image->header = h;
    h->type = type;
    h->width = width;
    h->stride = static_cast<int32_t>(rowSize);
    h->height = height;
    h->bmi.size = sizeof(PmBitmapInfoHeader);
    h->bmi.width = width;
    h->bmi.height = height;
    h->bmi.planes = 1;
    h->bmi.bitCount = static_cast<uint16_t>(pm_image_bits_per_pixel(type));
    h->bmi.sizeImage = static_cast<uint32_t>(bytes);
    image_set_resolution(image, xdpi, ydpi);
    if (type == PM_IMAGE_BW) {
        h->bmi.clrUsed = 2;
        std::memset(h->palette[1], 255, 3);
    } else if (type == PM_IMAGE_GREY) {
        h->bmi.clrUsed = 256;
        for (int i = 0; i < 256; ++i)
            std::memset(h->palette[i], i, 3);
    }
    h->bmi.clrImportant = h->bmi.clrUsed;
    return image;
}

PmImage* image_create_like(const PmImage* like, int32_t width, int32_t height) {
    const PmImageHeader* h = like->header;
    return image_create(h->type, width, height, h->xdpi, h->ydpi);
}

void image_free(PmImage* image) {
    std::free(image);
}

bool image_is_valid(const PmImage* image) {
    if (!image || !image->header)
        return false;
    const PmImageHeader* h = image->header;
    return known_type(h->type) && h->width > 0 && h->height > 0 && h->width <= kMaxImageSide &&
           h->height <= kMaxImageSide && h->stride >= pm_image_stride(h->type, h->width);
}

bool image_release_input_if_flagged(PmImage* input) {
    if (!input || !(input->flags & PM_IMAGE_RELEASE_INPUT))
        return false;
    image_free(input);
    return true;
}

void image_set_resolution(PmImage* image, int32_t xdpi, int32_t ydpi) {
    PmImageHeader* h = image->header;
    h->xdpi = xdpi;
    h->ydpi = ydpi;
    h->bmi.xPelsPerMeter = pels_per_metre(xdpi);
    h->bmi.yPelsPerMeter = pels_per_metre(ydpi);
}

} // namespace pm
