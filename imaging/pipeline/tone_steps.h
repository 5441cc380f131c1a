// The tone steps a page goes through after the scan (tone table, colour saturation, and for
// black and white the grey conversion and threshold), shared by the page pipeline, the
// preview window's processed frame and the scan settings dialog's previews, so the three
// show one result.
#pragma once

#include <cstdint>

#include "imaging/pipeline/pipeline_view.h"
#include "pagemint/abi/records.h"

namespace pm {

// Applies `table` to `image`, which the result replaces; a table that leaves every level as it
// is costs nothing. False when the library failed (the image is kept).
bool ApplyTone(ImageHandle& image, const PmToneTable& table, PmProgressFn progress = nullptr);

// The colour saturation "Baohe" (image library slot 19). The brightness is not handed on as
// the second amount: it is in the tone table already, and the page would get it twice.
bool ApplySaturation(ImageHandle& image, int32_t baohe);

// A new image of `type` made from `image`, which stays (method and threshold as slot 12 takes).
ImageHandle ConvertedImage(const ImageHandle& image, int32_t type, int32_t method,
                           int32_t threshold);

// The grey conversion method for the glass's sensor (scanner information, source 0).
int32_t GlassGreyMethod();

// Frame copy B (or its part `part`, null for all of it) as a page of `mode` comes out of the
// steps above with `table` (null or the identity: no tone) and the colour saturation
// `baohe`: colour toned and saturated; grey converted and toned; black and white converted to
// grey, toned and thresholded at 128.
ImageHandle ProcessFramePart(const ImageHandle& frameB, int mode, const PmToneTable* table,
                             int32_t baohe, const PmRect* part);

// The same with the preview tone table of `CurrentJob` built for `mode` (BuildPreviewToneTable).
ImageHandle RenderModified(const PreviewImages& images, int mode, const PmRect* part = nullptr);

// The unchanged view: colour frame copy A; grey frame copy A converted to grey; black and
// white frame copy B thresholded at 128 (method by the glass's sensor).
ImageHandle RenderPlain(const PreviewImages& images, int mode, const PmRect* part = nullptr);

} // namespace pm
