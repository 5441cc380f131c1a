// The table of KARST.so: argument checks, the release of inputs, and the result blocks.
#include <algorithm>
#include <cstdlib>
#include <new>

#include "components/imagelib/image_record.h"
#include "components/karst/descreen.h"
#include "components/karst/page_detect.h"
#include "components/karst/saturation.h"
#include "pagemint/abi/tables.h"

namespace {

// The interface version this library implements; callers built for an older minor version
// of the same major version are served too.
constexpr uint16_t kMajor = 1;
constexpr uint16_t kMinor = 1;

int32_t initialise(const PmVersion* version) {
    // Versions 1.0 and 1.1 pass; 1.2 and 2.0 are refused.
    if (!version || version->v[0] != kMajor || version->v[1] > kMinor)
        return PM_IL_ERROR;
    return 0;
}

void shut_down() {
    pm::image_release_kept();
}

// On success the input goes when its flags ask for it; on failure the caller keeps it.
PmImage* finish(PmImage* input, PmImage* output) {
    if (output)
        pm::image_release_input_if_flagged(input);
    return output;
}

PmImage* descreen(PmImage* image, const PmDescreenRecord* record, int32_t, PmProgressFn progress,
                  void* context) {
    if (!pm::image_is_valid(image) || !record)
        return nullptr;
    try {
        // finish runs only after descreen_image has returned, so a failed allocation leaves the
        // input with the caller whatever its flags.
        return finish(image, karst::descreen_image(image, *record, {progress, context}));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

PmImage* saturation(PmImage* image, const PmSaturationRecord* record, int32_t, int32_t) {
    if (!pm::image_is_valid(image) || !record)
        return nullptr;
    return finish(image, karst::saturate_image(image, record->values[0]));
}

// Returns 0 both when a page is found and when none is; count, 1 or 0, tells them apart. The image
// is not released here, unlike in descreen and saturation.
int32_t detect_page(PmImage* image, const PmDetectionRecord* record, uint32_t* count,
                    PmDetectResult** result) {
    // Cleared before the checks so that even a refused call leaves no stale count or pointer
    // behind.
    if (count)
        *count = 0;
    if (result)
        *result = nullptr;
    if (!count || !result || !record || !pm::image_is_valid(image))
        return PM_IL_ERROR;
    karst::DetectOptions options;
    options.background = record->background;
    // The cap keeps the cast positive: 4000000000 would turn negative, and page detection would
    // then treat it as a minimum of 1 instead of a very large one.
    options.minWidth = static_cast<int>(std::min<uint32_t>(record->minWidth, 1u << 30));
    options.minHeight = static_cast<int>(std::min<uint32_t>(record->minHeight, 1u << 30));
    options.deskew = record->deskew != 0;
    options.crop = record->crop != 0;
    karst::PageFound page;
    try {
        page = karst::detect_page(image, options);
    } catch (const std::bad_alloc&) {
        return PM_IL_NO_MEMORY;
    }
    if (!page.found)
        return 0;
    // The block passes to the caller. malloc reports failure by null, not by an exception, hence a
    // check apart from the catch above.
    auto* block = static_cast<PmDetectResult*>(std::malloc(sizeof(PmDetectResult)));
    if (!block)
        return PM_IL_NO_MEMORY;
    *block = PmDetectResult{};
    *block = {page.rect.left,
              page.rect.top,
              page.rect.right,
              page.rect.bottom,
              page.angle,
              {page.paper[0], page.paper[1], page.paper[2]},
              {page.lid[0], page.lid[1], page.lid[2]},
              0,
              (page.fillsFrame ? PM_DETECT_FILLS_FRAME : 0u) |
                  (page.lidSeen ? PM_DETECT_LID_SEEN : 0u),
              0,
              page.centreX,
              page.centreY,
              page.width,
              page.height};
    *result = block;
    *count = 1;
    return 0;
}

// Entries are matched to KarstApi by position, so the nulls must stay to keep descreen fifth,
// saturation tenth and detect_page sixteenth.
const KarstApi kTable = {
    initialise, shut_down,  nullptr, nullptr, descreen, nullptr, nullptr, nullptr,
    nullptr,    saturation, nullptr, nullptr, nullptr,  nullptr, nullptr, detect_page,
    pm::image_release_kept,
};

} // namespace

// The table is a constant inside the library: each call returns the same pointer, and the caller
// must not free it.
extern "C" __attribute__((visibility("default"))) const KarstApi* KARST_GetFunctionTable() {
    return &kTable;
}
