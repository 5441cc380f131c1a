// Owners of what the image libraries hand out: an image (released through the image library's
// slot 7) and a tone table's entries (released through the common library's slot 17). Each
// release happens in one place, and the pointer is cleared with it.
#pragma once

#include <cstdint>
#include <utility>

#include "pagemint/abi/tables.h"

namespace pm {

class ImageHandle {
  public:
    ImageHandle() = default;
    // Takes `image`, made by the library whose table is `api`.
    ImageHandle(PmImage* image, const ImageLibApi* api) : image_(image), api_(api) {}
    ~ImageHandle() { reset(); }
    ImageHandle(ImageHandle&& other) noexcept
        : image_(std::exchange(other.image_, nullptr)), api_(other.api_) {}
    ImageHandle& operator=(ImageHandle&& other) noexcept;
    ImageHandle(const ImageHandle&) = delete;
    ImageHandle& operator=(const ImageHandle&) = delete;

    PmImage* get() const { return image_; }
    PmImage* operator->() const { return image_; }
    explicit operator bool() const { return image_ != nullptr; }
    const ImageLibApi* api() const { return api_; }

    void reset(PmImage* image = nullptr);
    // Gives the image up without releasing it.
    PmImage* release() { return std::exchange(image_, nullptr); }

    // Runs an operation that returns a new image, telling the library to release this one
    // when it succeeds (flag 8). On success this handle holds the new image; on failure it
    // keeps the old one, with the flag cleared again. Returns whether the image changed.
    template <class Operation> bool replaceWith(Operation&& operation) {
        if (!image_)
            return false;
        image_->flags |= PM_IMAGE_RELEASE_INPUT;
        PmImage* result = operation(image_);
        if (!result || result == image_) {
            image_->flags &= ~uint32_t{PM_IMAGE_RELEASE_INPUT};
            return false;
        }
        image_ = result;
        return true;
    }

    // Runs an operation that must leave this image alive (flag 8 cleared) and owns its result.
    template <class Operation> ImageHandle derive(Operation&& operation) const {
        if (!image_)
            return {};
        image_->flags &= ~uint32_t{PM_IMAGE_RELEASE_INPUT};
        PmImage* result = operation(image_);
        return result == image_ ? ImageHandle{} : ImageHandle(result, api_);
    }

  private:
    PmImage* image_ = nullptr;
    const ImageLibApi* api_ = nullptr;
};

// `ReleaseToneTable`: releases the entries through the common library and clears the pointer.
void ReleaseToneTable(PmToneTable& table);

// A tone table whose entries are released when it goes.
struct ToneTableHolder {
    PmToneTable table{};
    ToneTableHolder() = default;
    ~ToneTableHolder() { ReleaseToneTable(table); }
    ToneTableHolder(const ToneTableHolder&) = delete;
    ToneTableHolder& operator=(const ToneTableHolder&) = delete;
    const uint16_t* entries() const { return table.table; }
};

// A block the KARST library returned (a detection result), released through the common
// library's slot 17.
void ReleaseLibraryBlock(void* pointer);

template <class T> class LibraryBlock {
  public:
    LibraryBlock() = default;
    ~LibraryBlock() { reset(); }
    LibraryBlock(const LibraryBlock&) = delete;
    LibraryBlock& operator=(const LibraryBlock&) = delete;
    T* get() const { return pointer_; }
    T** out() {
        reset();
        return &pointer_;
    }
    void reset() { ReleaseLibraryBlock(std::exchange(pointer_, nullptr)); }

  private:
    T* pointer_ = nullptr;
};

} // namespace pm
