// The image library's function table: argument checks, the release-input rule, and a guard
// that keeps C++ exceptions (memory running out inside a vector) from crossing the C boundary.
#include <new>

#include "components/imagelib/codec.h"
#include "components/imagelib/ops.h"
#include "pagemint/abi/tables.h"

namespace pm::il {
namespace {

// Runs an operation that makes a new image; on success the input goes when its flags ask.
template <class Op> PmImage* produce(PmImage* input, Op&& op) {
    // Operations read the header without testing it, so an invalid or null image stops here and is
    // never released.
    if (!image_is_valid(input))
        return nullptr;
    PmImage* out = nullptr;
    try {
        // The operation must leave the input record in place: its flags are read again below, and
        // freeing it here would make that a second release.
        out = op(input);
    } catch (...) {
        // An exception ends up like an ordinary null result, so the input stays with the caller
        // even when flagged.
        out = nullptr;
    }
    if (out)
        image_release_input_if_flagged(input);
    return out;
}

// The counterpart of produce for entries that return a status: the operation's own code passes
// through unchanged, and only an exception is turned into one.
template <class Op> int32_t guarded(Op&& op) {
    try {
        return op();
    } catch (const std::bad_alloc&) {
        return PM_IL_NO_MEMORY;
    } catch (...) {
        return PM_IL_ERROR;
    }
}

int32_t initialise(const PmVersion* version) {
    // All four parts must match exactly: 2, 1, 0, 2 is refused just as 3, 0, 0, 0 is.
    static constexpr uint16_t kExpected[4] = {2, 1, 0, 1};
    if (!version)
        return PM_IL_ERROR;
    for (int i = 0; i < 4; ++i)
        if (version->v[i] != kExpected[i])
            return PM_IL_ERROR;
    return 0;
}

// Frees only blocks already released and held for reuse; images callers still hold are untouched
// and need their own release.
void shut_down() {
    pm::image_release_kept();
}

PmImage* create_image(int32_t, int32_t type, int32_t, int32_t pixelsPerLine, int32_t bytesPerLine,
                      int32_t lines, int32_t xdpi, int32_t ydpi, int32_t, int32_t, uint32_t,
                      int32_t) {
    // bytesPerLine becomes the stride: 0 picks the minimum row size, and a larger request is
    // rounded up, so 1001 bytes above the minimum gives 1004.
    return image_create(type, pixelsPerLine, lines, xdpi, ydpi, bytesPerLine);
}

int32_t read_file_info(const char* path, int32_t* format, int32_t, PmFileInfo* info) {
    return guarded([&] { return file_info(path, format, info); });
}

int32_t load_image(PmImage** image, const char* path, int32_t* format, int32_t, uint32_t, int32_t,
                   PmProgressFn progress, void* context) {
    // The caller's pointer is cleared before loading, so a failure that stores no image leaves
    // null there, not a stale address.
    if (!image)
        return PM_IL_ERROR;
    *image = nullptr;
    return guarded([&] { return load_file(path, format, image, Progress{progress, context}); });
}

// A block of 32 MiB or more may be held for the next image, so the process need not shrink after
// this call.
void release_image(PmImage* image) {
    image_free(image);
}

int32_t save_image(const char* path, int32_t format, const PmSaveOptions* options, PmImage* image,
                   PmProgressFn progress, void* context) {
    const int32_t quality = options ? options->quality : -1;
    return guarded([&] {
        return save_file(path, format, quality, image, Progress{progress, context});
    });
}

PmImage* copy_image(PmImage* image, const PmRect* rect, int32_t, int32_t, int32_t) {
    // Blocks this large are mapped on their own and unmapped when freed, so handing their pages
    // back early costs nothing later; smaller ones are reused from the heap as they are.
    constexpr int64_t kOwnMapping = int64_t(32) << 20;
    return produce(image, [&](PmImage* in) {
        const int64_t bytes = int64_t(in->header->stride) * in->header->height;
        // The input may be consumed only when it is to be released anyway; without the flag the
        // caller goes on using its pixels. With a stride of 7500, 4000 rows make 30,000,000 bytes
        // and are copied plainly, while 5000 rows make 37,500,000, above the 33,554,432 limit, and
        // are consumed.
        return in->flags & PM_IMAGE_RELEASE_INPUT && bytes >= kOwnMapping
                   ? copy_rect_consuming(in, rect)
                   : copy_rect(in, rect);
    });
}

PmImage* scale_image(PmImage* image, int32_t width, int32_t height, int32_t, int32_t, int32_t) {
    return produce(image, [&](PmImage* in) { return scale_to(in, width, height, Progress{}); });
}

PmImage* convert_image(PmImage* image, int32_t targetType, const PmConvertOptions* options, int32_t,
                       int32_t, int32_t) {
    // Method and threshold sit in one array, so they fall back together, to 3 and 128, when the
    // options or the array is absent.
    const int32_t method = options && options->methodThreshold ? options->methodThreshold[0] : 3;
    const int32_t threshold =
        options && options->methodThreshold ? options->methodThreshold[1] : 128;
    return produce(image,
                   [&](PmImage* in) { return convert_type(in, targetType, method, threshold); });
}

PmImage* rotate_image(PmImage* image, double degrees, const PmFillColour* fill, int32_t,
                      PmProgressFn progress, void* context) {
    // Without a fill colour the three levels are 255, white, and the remaining member is zeroed.
    const PmFillColour colour = fill ? *fill : PmFillColour{255, 255, 255, {}};
    return produce(image, [&](PmImage* in) {
        return rotate(in, degrees, colour, Progress{progress, context});
    });
}

PmImage* apply_gamma(PmImage* image, const PmGammaRecord* gamma, int32_t, int32_t, int32_t) {
    if (!gamma)
        return nullptr;
    return produce(image, [&](PmImage* in) -> PmImage* {
        Lut8 lut;
        // A black and white image skips the gamma table but still yields a new image, so the
        // release rule works as for other types.
        if (in->header->type == PM_IMAGE_BW)
            return copy_rect(in, nullptr);
        return gamma_lut(*gamma, in->header->type, lut) ? apply_lut(in, lut, Progress{}) : nullptr;
    });
}

int32_t saturation(PmImage** input, PmImage** output, int32_t, int32_t amount, int32_t secondAmount,
                   int32_t, int32_t, int32_t) {
    if (!input || !output || !image_is_valid(*input))
        return PM_IL_ERROR;
    PmImage* source = *input;
    // Read before the operation runs, because produce may free the record and its flags with it.
    const bool released = (source->flags & PM_IMAGE_RELEASE_INPUT) != 0;
    PmImage* out = produce(source, [&](PmImage* in) {
        return adjust_saturation(in, amount, secondAmount, Progress{});
    });
    // Every failure gives this code, whatever its cause, and leaves both of the caller's pointers
    // as they were.
    if (!out)
        return PM_IL_NO_MEMORY;
    // The record is gone by now, so the caller's pointer to it is cleared; when both arguments are
    // the same variable, the store below replaces it instead.
    if (released && input != output)
        *input = nullptr;
    *output = out;
    return 0;
}

PmImage* filter_image(PmImage* image, const PmFilterRecord* filter, int32_t, PmProgressFn progress,
                      void* context) {
    if (!filter)
        return nullptr;
    // A null from convolve, as for a kernel whose sums could exceed 32 bits or a run that did not
    // finish, leaves the input unreleased.
    return produce(image, [&](PmImage* in) {
        return convolve(in, *filter, Progress{progress, context});
    });
}

int32_t analyse(PmLevelsRecord* levels, PmImage* image, int32_t highlightRatio,
                int32_t shadowRatio) {
    if (!levels || !image_is_valid(image))
        return PM_IL_ERROR;
    // No new image is made, so this entry does not apply the release flag.
    return guarded([&] { return analyse_levels(image, highlightRatio, shadowRatio, *levels); });
}

int32_t compose_tables(PmToneTable* target, const PmToneTable* after) {
    if (!target || !after)
        return PM_IL_ERROR;
    return compose(*target, *after);
}

PmImage* apply_tone(PmImage* image, const PmToneTable* table, int32_t, PmProgressFn progress,
                    void* context) {
    Lut8 lut;
    // The table is turned into a lookup before the image is touched, so an unusable one returns
    // null and the input is kept.
    if (!table || !lut_from_tone_table(*table, lut))
        return nullptr;
    return produce(image, [&](PmImage* in) {
        return apply_lut(in, lut, Progress{progress, context});
    });
}

// As in the three builders below, both pointers are tested before the lambda dereferences them.
int32_t brightness_table(const PmBrightnessRecord* record, PmToneTable* table) {
    return record && table ? guarded([&] { return fill_brightness(*record, *table); })
                           : PM_IL_ERROR;
}

int32_t contrast_table(const PmBrightnessRecord* record, PmToneTable* table) {
    return record && table ? guarded([&] { return fill_contrast(*record, *table); }) : PM_IL_ERROR;
}

int32_t gamma_table(const PmGammaRecord* record, PmToneTable* table) {
    return record && table ? guarded([&] { return fill_gamma(*record, *table); }) : PM_IL_ERROR;
}

int32_t levels_table(const PmLevelsRecord* record, PmToneTable* table) {
    return record && table ? guarded([&] { return fill_levels(*record, *table); }) : PM_IL_ERROR;
}

PmImage* resample_image(PmImage* image, int32_t xdpi, int32_t ydpi, int32_t, int32_t, int32_t) {
    return produce(image, [&](PmImage* in) { return resample_to(in, xdpi, ydpi, Progress{}); });
}

ImageLibApi make_table() {
    // Zeroed first, so an entry added to the struct but not assigned here is null instead of
    // garbage.
    ImageLibApi t{};
    t.initialise = initialise;
    t.shutDown = shut_down;
    t.createImage = create_image;
    t.fileInfo = read_file_info;
    t.loadImage = load_image;
    t.releaseImage = release_image;
    t.saveImage = save_image;
    t.copyImage = copy_image;
    t.scaleImage = scale_image;
    t.convertImage = convert_image;
    t.rotateImage = rotate_image;
    t.applyGamma = apply_gamma;
    t.adjustSaturation = saturation;
    t.filterImage = filter_image;
    t.analyseLevels = analyse;
    t.composeToneTables = compose_tables;
    t.applyToneTable = apply_tone;
    t.brightnessTable = brightness_table;
    t.contrastTable = contrast_table;
    t.gammaTable = gamma_table;
    t.levelsTable = levels_table;
    t.resampleImage = resample_image;
    t.releaseKeptMemory = pm::image_release_kept;
    return t;
}

// Filled by a function call, so static initialisers in other source files should not count on its
// entries being set yet.
const ImageLibApi kTable = make_table();

} // namespace
} // namespace pm::il

// C linkage and default visibility let a loader find the function by its plain name. The table
// belongs to the library: callers must not free it or use it after unloading.
extern "C" __attribute__((visibility("default"))) const ImageLibApi* IL_GetFunctionTable() {
    return &pm::il::kTable;
}
