/*
 * Makes processed copies of the preview frames and applies tone, saturation and type conversion to
 * page images through the image library. Steps that use derive leave their source alone and return
 * a new handle, while those that use replaceWith put the result into the handle they were given.
 * RenderModified builds a tone table and passes it to ProcessFramePart; RenderPlain takes a
 * shorter route with conversion only. Both work on a fresh copy, so the frames can be rendered
 * again.
 */
#include "imaging/pipeline/tone_steps.h"

#include "imaging/pipeline/tone_table.h"
#include "settings/job_info.h"
#include "shell/libraries.h"

namespace pm {
namespace {

// A copy of the whole image or of its part.
ImageHandle CopyPart(const ImageHandle& image, const PmRect* part) {
    const ImageLibApi* il = image.api();
    if (!image || !il)
        return {};
    return image.derive([&](PmImage* in) { return il->copyImage(in, part, 0, 0, 0); });
}

bool ConvertInPlace(ImageHandle& image, int32_t type, int32_t method, int32_t threshold) {
    const ImageLibApi* il = image.api();
    // The options record holds a pointer to this array, so the array has to outlive the library
    // call.
    const int32_t methodThreshold[2] = {method, threshold};
    const PmConvertOptions options{7, 0, methodThreshold};
    return image.replaceWith(
        [&](PmImage* in) { return il->convertImage(in, type, &options, 0, 0, 0); });
}

} // namespace

bool ApplyTone(ImageHandle& image, const PmToneTable& table, PmProgressFn progress) {
    // With nothing to apply, the result tells whether there is an image at all: true for a loaded
    // one, false for an empty handle.
    if (!image || !table.table || IsIdentityToneTable(table))
        return static_cast<bool>(image);
    const ImageLibApi* il = image.api();
    return image.replaceWith(
        [&](PmImage* in) { return il->applyToneTable(in, &table, 0, progress, nullptr); });
}

bool ApplySaturation(ImageHandle& image, int32_t baohe) {
    if (!image || baohe == 0)
        return static_cast<bool>(image);
    const ImageLibApi* il = image.api();
    return image.replaceWith([&](PmImage* in) {
        PmImage* input = in;
        PmImage* output = nullptr;
        // This call reports a status and writes its image through a pointer, so the status is
        // turned into the image-or-null result that the other steps give.
        return il->adjustSaturation(&input, &output, 0, baohe, 0, 0, 0, 0) == 0 ? output : nullptr;
    });
}

ImageHandle ConvertedImage(const ImageHandle& image, int32_t type, int32_t method,
                           int32_t threshold) {
    const ImageLibApi* il = image.api();
    if (!image || !il)
        return {};
    const int32_t methodThreshold[2] = {method, threshold};
    const PmConvertOptions options{7, 0, methodThreshold};
    return image.derive([&](PmImage* in) { return il->convertImage(in, type, &options, 0, 0, 0); });
}

int32_t GlassGreyMethod() {
    const PmScannerInfo* info = shell::TheLibraries().scannerInfo;
    // With no scanner information or no first source, kind 0 is assumed, which maps to method 3.
    return GreyMethodForSensor(info && info->sources[0] ? info->sources[0]->sensorKind : 0);
}

ImageHandle ProcessFramePart(const ImageHandle& frameB, int mode, const PmToneTable* table,
                             int32_t baohe, const PmRect* part) {
    ImageHandle p = CopyPart(frameB, part);
    if (!p)
        return {};
    const int32_t method = GlassGreyMethod();
    // Grey comes before the tone step because tables built for modes 0 and 1 have a single
    // channel. A copy that is already grey is not converted again.
    if (mode != 2 && p->header->type != PM_IMAGE_GREY &&
        !ConvertInPlace(p, PM_IMAGE_GREY, method, 128))
        return {};
    if (table)
        ApplyTone(p, *table);
    if (mode == 2)
        ApplySaturation(p, baohe);
    // Thresholding comes last, so the tone table decides which greys fall on either side of 128;
    // on a 1-bit image it would have no greys left to shift.
    if (mode == 0)
        ConvertInPlace(p, PM_IMAGE_BW, method, 128);
    return p;
}

ImageHandle RenderModified(const PreviewImages& images, int mode, const PmRect* part) {
    ToneTableHolder tone;
    // The table is built from the whole of frame B even when only a part is drawn, so automatic
    // density gives a part the same levels as the full page. The call also sets the current job's
    // mode, even if there is no frame to render.
    const bool toned = BuildPreviewToneTable(mode, tone.table, &images);
    if (!images.frameB)
        return {};
    return ProcessFramePart(images.frameB, mode, toned ? &tone.table : nullptr,
                            TheJobInfo().currentJob.color.baohe, part);
}

ImageHandle RenderPlain(const PreviewImages& images, int mode, const PmRect* part) {
    const ImageHandle& source = mode == 0 ? images.frameB : images.frameA;
    ImageHandle p = CopyPart(source, part);
    if (!p || mode == 2)
        return p;
    // A frame that is already grey matches neither branch and is returned as copied.
    if (mode == 1 && p->header->type != PM_IMAGE_GREY)
        ConvertInPlace(p, PM_IMAGE_GREY, GlassGreyMethod(), 128);
    else if (mode == 0)
        ConvertInPlace(p, PM_IMAGE_BW, GlassGreyMethod(), 128);
    return p;
}

} // namespace pm
