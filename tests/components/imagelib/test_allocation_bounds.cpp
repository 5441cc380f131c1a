// Headers that claim more than their file holds: a loader must refuse them without reserving
// memory for what the header says. Every allocation of the process passes through the
// counting malloc below, so the largest single request is what a load reserved.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "tests/components/imagelib/fixture.h"

#if !defined(__SANITIZE_ADDRESS__) && !defined(__has_feature)
// Counting is on when the compiler reports no AddressSanitizer, through either its macro or
// __has_feature. Otherwise the test below is compiled as a skip under the same name.
#define PM_COUNT_ALLOCATIONS 1
#elif defined(__has_feature)
#if !__has_feature(address_sanitizer)
#define PM_COUNT_ALLOCATIONS 1
#endif
#endif

#ifdef PM_COUNT_ALLOCATIONS
namespace {
// Constant-initialised, so allocations made before main can already update it; atomic because any
// thread may allocate.
std::atomic<size_t> largest{0};
void note(size_t bytes) {
    size_t seen = largest.load();
    // A failed exchange reloads `seen`, so the loop also ends once another thread has stored a
    // larger value.
    while (bytes > seen && !largest.compare_exchange_weak(seen, bytes)) {
    }
}
} // namespace

extern "C" {
// glibc's own entry points. Calling them instead of malloc keeps the replacements below from
// recursing, and the memory can still be released by the ordinary free.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void* malloc(size_t n) {
    note(n);
    return __libc_malloc(n);
}
void* calloc(size_t count, size_t n) {
    note(count * n);
    return __libc_calloc(count, n);
}
void* realloc(void* p, size_t n) {
    // Counts the whole new size, not the growth.
    note(n);
    return __libc_realloc(p, n);
}
// Reports failure through the return value and leaves *out untouched, as POSIX callers expect.
int posix_memalign(void** out, size_t alignment, size_t n) {
    note(n);
    void* p = __libc_memalign(alignment, n);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}
void* aligned_alloc(size_t alignment, size_t n) {
    note(n);
    return __libc_memalign(alignment, n);
}
}
#endif

namespace pm::test {
namespace {

#ifndef PM_COUNT_ALLOCATIONS
TEST(ImageAllocationBounds, LoadersReserveNoMoreThanTheFileCanHold) {
    GTEST_SKIP() << "the sanitizer owns malloc";
}
#else
// Big-endian, the byte order of PNG: 60000 is written as 00 00 EA 60.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

uint32_t crc32(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        // 0u - (c & 1) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is applied without a branch.
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

// A PNG of one pixel whose text chunk claims 1.56 GB, 62 bytes in all.
std::vector<uint8_t> png_with_huge_text() {
    std::vector<uint8_t> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr = {0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 1, 0,
                                 0, 0, 1, 8,  0,   0,   0,   0,   0, 0, 0, 0};
    // The checksum covers the chunk type and its 13 data bytes, 17 in all, but not the length in
    // front.
    put32(ihdr, 21, crc32(ihdr.data() + 4, 17));
    b.insert(b.end(), ihdr.begin(), ihdr.end());
    // The length 0x5D000000 is 1,560,281,088 bytes, yet only 21 bytes follow the type. Signature
    // 8, header chunk 25 and this 29 make the 62.
    std::vector<uint8_t> text = {0x5D, 0x00, 0x00, 0x00, 't', 'E', 'X', 't'};
    text.resize(29 - 8 + 8, 'x');
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

// Each call overwrites the same file, so the bytes are read back before the next save.
std::vector<uint8_t> saved(const TempDir& dir, int32_t format, int32_t type) {
    Image image = test_pattern(type, 45, 37);
    const std::string path = dir.file("base");
    EXPECT_EQ(il().saveImage(path.c_str(), format, nullptr, image.get(), nullptr, nullptr), 0);
    return read_bytes(path);
}

// The header's size, set to `side` by `side` pixels.
std::vector<uint8_t> jpeg_claiming(std::vector<uint8_t> b, uint16_t side) {
    // Starts after the two-byte start marker and stops while all four size bytes still fit. Height
    // is at offsets 5 and 6 and width at 7 and 8 from the marker; 65000 becomes FD E8 in each.
    // Without a match the bytes come back unchanged.
    for (size_t i = 2; i + 8 < b.size(); ++i)
        if (b[i] == 0xFF && b[i + 1] == 0xC0) {
            b[i + 5] = b[i + 7] = static_cast<uint8_t>(side >> 8);
            b[i + 6] = b[i + 8] = static_cast<uint8_t>(side);
        }
    return b;
}

std::vector<uint8_t> png_claiming(std::vector<uint8_t> b, uint32_t side) {
    put32(b, 16, side);
    put32(b, 20, side);
    // The checksum is renewed so that a loader cannot refuse the file for a bad checksum before it
    // considers the size.
    put32(b, 29, crc32(b.data() + 12, 17));
    return b;
}

// A little-endian TIFF whose first directory's width and length are set to `side`.
std::vector<uint8_t> tiff_claiming(std::vector<uint8_t> b, uint32_t side) {
    const uint32_t ifd = b[4] | b[5] << 8 | b[6] << 16 | uint32_t(b[7]) << 24;
    const uint16_t count = static_cast<uint16_t>(b[ifd] | b[ifd + 1] << 8);
    for (uint16_t e = 0; e < count; ++e) {
        // A directory is a two-byte count followed by entries of 12 bytes: tag, type, value count,
        // value.
        const size_t at = ifd + 2 + 12 * e;
        const uint16_t tag = static_cast<uint16_t>(b[at] | b[at + 1] << 8);
        if (tag != 256 && tag != 257)
            continue;
        // The saved type may be the 16-bit one; forcing LONG makes all four value bytes count.
        b[at + 2] = 4; // LONG
        b[at + 3] = 0;
        for (int i = 0; i < 4; ++i)
            b[at + 8 + i] = static_cast<uint8_t>(side >> (8 * i));
    }
    return b;
}

TEST(ImageAllocationBounds, LoadersReserveNoMoreThanTheFileCanHold) {
    TempDir dir;
    const auto jpeg = saved(dir, PM_FORMAT_JPEG, PM_IMAGE_COLOUR);
    const auto png = saved(dir, PM_FORMAT_PNG, PM_IMAGE_COLOUR);
    const auto tiff = saved(dir, PM_FORMAT_TIFF, PM_IMAGE_COLOUR);
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"png text chunk of 1.56 GB", png_with_huge_text()},
        {"png of 60000 x 60000", png_claiming(png, 60000)},
        {"png of 9000 x 9000", png_claiming(png, 9000)},
        {"jpeg of 65000 x 65000", jpeg_claiming(jpeg, 65000)},
        {"jpeg of 9000 x 9000", jpeg_claiming(jpeg, 9000)},
        {"tiff of 60000 x 60000", tiff_claiming(tiff, 60000)},
    };
    for (const auto& c : cases) {
        const std::string path = dir.file("probe");
        std::remove(path.c_str());
        write_bytes(path, c.bytes);
        // Reset after the probe file is written, so that buffers used to prepare the case do not
        // count as the loader's.
        largest = 0;
        PmImage* raw = nullptr;
        int32_t format = PM_FORMAT_DETECT;
        const int32_t result =
            il().loadImage(&raw, path.c_str(), &format, 1, 7, 0, nullptr, nullptr);
        // Takes ownership only on success, so a load that wrongly succeeds is still released.
        Image image(result == 0 ? raw : nullptr);
        EXPECT_NE(result, 0) << c.what;
        // The limit is 64 MiB for one request, not for the sum. Even the 9000 x 9000 cases need
        // 243,000,000 bytes as three-channel pixels, so reserving the claimed size at once would
        // exceed it.
        EXPECT_LT(largest.load(), size_t{64} << 20) << c.what << ": reserved " << largest.load();
    }
}
#endif

} // namespace
} // namespace pm::test
