#include "components/imagelib/image_record.h"
#include "pagemint/sanitized_malloc.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <type_traits>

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

// glibc maps every block above its mmap limit (32 MiB at most; the program sets that) afresh and
// unmaps it on free, so at 600 dpi each step of a page, and each page, met fresh memory and paid
// a page fault for every page of it touched. The last two such blocks released are kept for
// the next image that fills at least half of one: the page's next step or the next page; not
// under a sanitizer's allocator.

class KeptBlocks {
  public:
    static constexpr size_t kFrom = size_t{32} << 20;

    // A kept block of at least `bytes`, its first `clear` bytes zeroed, or null.
    void* take(size_t bytes, size_t clear) {
        void* block = nullptr;
        {
            std::lock_guard lock(mutex_);
            Slot* best = nullptr;
            for (Slot& s : slots_)
                if (s.block && s.size >= bytes && s.size / 2 <= bytes &&
                    (!best || s.size < best->size))
                    best = &s;
            if (best) {
                block = best->block;
                *best = Slot{};
            }
        }
        if (block)
            std::memset(block, 0, clear);
        return block;
    }

    // Keeps `block` when it is large; false when the caller is to free it.
    bool keep(void* block) {
#ifdef PM_SANITIZED_MALLOC
        (void)block;
        return false;
#else
        const size_t size = ::malloc_usable_size(block);
        if (size < kFrom)
            return false;
        void* old = nullptr;
        {
            std::lock_guard lock(mutex_);
            Slot* slot = &slots_[0];
            for (Slot& s : slots_)
                if (!s.block || s.age < slot->age)
                    slot = &s;
            old = slot->block;
            *slot = Slot{block, size, ++clock_};
        }
        std::free(old); // the one released longest ago
        return true;
#endif
    }

    void release() {
        Slot gone[2];
        {
            std::lock_guard lock(mutex_);
            std::swap(gone, slots_);
        }
        for (Slot& s : gone)
            std::free(s.block);
    }

  private:
    struct Slot {
        void* block = nullptr;
        size_t size = 0;
        uint64_t age = 0;
    };
    std::mutex mutex_;
    Slot slots_[2];
    [[maybe_unused]] uint64_t clock_ = 0; // unused where a sanitizer keeps the blocks
};

KeptBlocks& kept_blocks() {
    // Nothing to destroy, so images released after exit still find it; and nothing on the heap,
    // which would outlive the library when it is unloaded.
    static_assert(std::is_trivially_destructible_v<KeptBlocks>);
    static constinit KeptBlocks blocks;
    return blocks;
}

} // namespace

size_t image_row_bytes(int32_t type, int32_t width) {
    return (static_cast<size_t>(width) * pm_image_bits_per_pixel(type) + 7) / 8;
}

namespace {

// With `clearRows` false the caller writes every pixel, and only the header and the bytes past
// each row's pixels are zeroed: zeroing a block that comes back from the heap costs a pass over
// it.
PmImage* create(int32_t type, int32_t width, int32_t height, int32_t xdpi, int32_t ydpi,
                int32_t stride, bool clearRows) {
    if (!known_type(type) || width <= 0 || height <= 0 || width > kMaxImageSide ||
        height > kMaxImageSide)
        return nullptr;
    const int64_t minimum = pm_image_stride(type, width);
    int64_t rowSize = stride > minimum ? (static_cast<int64_t>(stride) + 3) / 4 * 4 : minimum;
    const uint64_t bytes = static_cast<uint64_t>(rowSize) * static_cast<uint64_t>(height);
    if (rowSize > std::numeric_limits<int32_t>::max() ||
        bytes > std::numeric_limits<uint32_t>::max())
        return nullptr;
    const size_t head = kHeaderOffset + sizeof(PmImageHeader);
    const size_t total = head + bytes;
    clearRows = clearRows || type == PM_IMAGE_BW; // a row's last byte may hold bits past it
    auto* block = static_cast<uint8_t*>(total >= KeptBlocks::kFrom / 2
                                            ? kept_blocks().take(total, clearRows ? total : head)
                                            : nullptr);
    if (!block) {
        // calloc: blocks beyond the mmap limit come from fresh zeroed pages, clearing them free.
        block = static_cast<uint8_t*>(clearRows ? std::calloc(1, total) : std::malloc(total));
        if (!block)
            return nullptr;
        if (!clearRows)
            std::memset(block, 0, head);
        advise_huge_pages(block, total);
    }
    if (!clearRows) {
        const size_t used = image_row_bytes(type, width);
        if (static_cast<size_t>(rowSize) > used)
            for (int32_t y = 0; y < height; ++y)
                std::memset(block + head + static_cast<size_t>(y) * rowSize + used, 0,
                            rowSize - used);
    }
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

} // namespace

PmImage* image_create(int32_t type, int32_t width, int32_t height, int32_t xdpi, int32_t ydpi,
                      int32_t stride) {
    return create(type, width, height, xdpi, ydpi, stride, true);
}

PmImage* image_create_unfilled(int32_t type, int32_t width, int32_t height, int32_t xdpi,
                               int32_t ydpi) {
    return create(type, width, height, xdpi, ydpi, 0, false);
}

PmImage* image_create_like(const PmImage* like, int32_t width, int32_t height) {
    const PmImageHeader* h = like->header;
    return image_create(h->type, width, height, h->xdpi, h->ydpi);
}

void image_free(PmImage* image) {
    if (image && kept_blocks().keep(image))
        return;
    std::free(image);
}

void image_release_kept() {
    kept_blocks().release();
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
