/*
 * Images go back through the API table held beside them, tone tables and other library blocks
 * through the common library, and a null pointer is ignored.
 */
#include "imaging/pipeline/handles.h"

#include "shell/libraries.h"

namespace pm {

ImageHandle& ImageHandle::operator=(ImageHandle&& other) noexcept {
    if (this != &other) {
        // Must run before api_ changes, so that the old image goes back through the table it came
        // with.
        reset();
        image_ = std::exchange(other.image_, nullptr);
        api_ = other.api_;
    }
    return *this;
}

void ImageHandle::reset(PmImage* image) {
    PmImage* old = std::exchange(image_, image);
    if (old && api_ && api_->releaseImage)
        api_->releaseImage(old);
}

void ReleaseLibraryBlock(void* pointer) {
    if (!pointer)
        return;
    const CommonApi* common = shell::TheLibraries().commonApi;
    if (!common || !common->releaseBlock)
        return; // without the common library nobody may free it: leave it rather than guess
    PmMemoryBlock block{2, 0, pointer};
    common->releaseBlock(&block);
}

void ReleaseToneTable(PmToneTable& table) {
    ReleaseLibraryBlock(table.table);
    table.table = nullptr;
}

} // namespace pm
