// Image files are outside input: a loader of one format (PM_FUZZ_FORMAT, a PM_FORMAT_* value)
// gets any bytes as a file. It must refuse or load them without a memory error, and what it
// loads must have every row where its header says.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "components/imagelib/codec.h"
#include "components/imagelib/image_record.h"

namespace {

int32_t load(FILE* file, const std::string& path, PmImage** image) {
    using namespace pm::il;
    const Progress none;
    PmFileInfo info{};
    switch (PM_FUZZ_FORMAT) {
    case PM_FORMAT_BMP:
        bmp_info(file, &info);
        std::rewind(file);
        return bmp_load(file, image, none);
    case PM_FORMAT_JPEG:
        jpeg_info(file, &info);
        std::rewind(file);
        return jpeg_load(file, image, none);
    case PM_FORMAT_PNG:
        png_info(file, &info);
        std::rewind(file);
        return png_load(file, image, none);
    default:
        tiff_info(path.c_str(), &info);
        return tiff_load(path.c_str(), image, none);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A file in memory that has a size, a descriptor and a path, as the loaders expect.
    int fd = memfd_create("image", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    if (size && ::write(fd, data, size) != ssize_t(size)) {
        ::close(fd);
        return 0;
    }
    ::lseek(fd, 0, SEEK_SET);
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    FILE* file = ::fdopen(fd, "rb");
    if (!file) {
        ::close(fd);
        return 0;
    }
    PmImage* image = nullptr;
    if (load(file, path, &image) == 0) {
        if (!image)
            std::abort();
        const PmImageHeader* h = image->header;
        volatile uint32_t sum = 0;
        for (int32_t y = 0; y < h->height; ++y)
            sum = sum + pm_image_row(image, y)[h->stride - 1];
        pm::image_free(image);
    } else if (image) {
        std::abort();
    }
    std::fclose(file);
    return 0;
}
