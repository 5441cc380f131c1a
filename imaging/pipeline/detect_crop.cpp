// Cropping and deskewing a page.
//
// Detection works on a 150 dpi copy of a finer page: the page's edges are as clear there, and
// the copy is a quarter of a 300 dpi page. The rectangle found is scaled back to the page.
// Without a skew the page is simply cut out, less the installation's no-rotate margins.
// With a skew, cutting out the bounding rectangle first keeps the rotation small: only that
// rectangle (and the matching part of the analysis copy) is turned, filling the uncovered
// corners with the lid's colour so that the second detection on the turned copy sees lid
// around the now upright page. The page is then cut out of the turned image, less the
// after-rotation margins, and the installation's deskew filter (if any) takes the softness
// of the interpolation away.
//
// Each step hands its input to the library for release, so no more than two page-sized
// images live at once.
#include "imaging/pipeline/detect_crop.h"

#include <algorithm>

#include "imaging/params/parameter_sets.h"
#include "settings/settings_root.h"
#include "shell/libraries.h"

namespace pm {
namespace {

inline constexpr int32_t kAnalysisDpi = 150;

bool Detect(const KarstApi* karst, PmImage* analysis, const PmDetectionRecord& record,
            PageDetection& out) {
    uint32_t count = 0;
    LibraryBlock<PmDetectResult> result;
    out = PageDetection{};
    if (karst->detectPage(analysis, &record, &count, result.out()) != 0 || count == 0 ||
        !result.get())
        return false;
    const PmDetectResult& r = *result.get();
    out.found = true;
    out.rect = PmRect{r.left, r.top, r.right, r.bottom};
    out.angle = r.angle;
    out.analysisXdpi = analysis->header->xdpi;
    out.analysisYdpi = analysis->header->ydpi;
    return true;
}

// The detected rectangle in the page's pixels, less the margins, clamped to the page.
PmRect OnPage(const PageDetection& found, const PmImage* page, int32_t marginX, int32_t marginY) {
    const PmImageHeader* h = page->header;
    auto scale = [](int32_t v, int32_t to, int32_t from) {
        return from > 0 ? static_cast<int32_t>(int64_t{v} * to / from) : v;
    };
    PmRect r{scale(found.rect.left, h->xdpi, found.analysisXdpi) + marginX,
             scale(found.rect.top, h->ydpi, found.analysisYdpi) + marginY,
             scale(found.rect.right, h->xdpi, found.analysisXdpi) - marginX,
             scale(found.rect.bottom, h->ydpi, found.analysisYdpi) - marginY};
    r.left = std::clamp(r.left, 0, h->width);
    r.right = std::clamp(r.right, 0, h->width);
    r.top = std::clamp(r.top, 0, h->height);
    r.bottom = std::clamp(r.bottom, 0, h->height);
    return r;
}

} // namespace

ImageHandle DetectAndCropPage(ImageHandle page, bool deskew, bool crop, PmProgressFn progress,
                              PageDetection* first) {
    const auto& libs = shell::TheLibraries();
    const ImageLibApi* il = libs.imageApi;
    const KarstApi* karst = libs.karstApi;
    if (!page || !il || !karst || !karst->detectPage)
        return page;
    crop = crop || deskew;
    const reg::Key& userRoot = TheSettingsRoot().userRoot();
    const reg::Key autoCrop =
        userRoot ? userRoot.openSubKey(kAutoCropKeyPath, reg::Access::Read) : reg::Key{};
    if (!autoCrop)
        return page; // no detection parameters: the page goes on as it was scanned

    PmDetectionRecord record{};
    PmBackgroundList lid{};
    ReadDetectionParameters(autoCrop, 0, record, lid, deskew, true, crop);
    if (page->header->type != PM_IMAGE_COLOUR)
        ConvertBackgroundToGrey(lid);

    ImageHandle copy;
    if (page->header->xdpi >= kAnalysisDpi + 1)
        copy = page.derive([&](PmImage* in) {
            return il->resampleImage(in, kAnalysisDpi, kAnalysisDpi, 0, 0, 0);
        });
    auto analysis = [&] { return copy ? copy.get() : page.get(); };

    PageDetection found;
    if (!Detect(karst, analysis(), record, found))
        return page;
    if (first)
        *first = found;

    const int32_t dpiX = page->header->xdpi, dpiY = page->header->ydpi;
    const CutMargins margins = ReadCutMargins(userRoot);
    if (!deskew || found.angle == 0) {
        const PmRect r = OnPage(found, page.get(), MarginPixels(margins.noRotateX, dpiX),
                                MarginPixels(margins.noRotateY, dpiY));
        page.replaceWith([&](PmImage* in) { return il->copyImage(in, &r, 0, 0, 0); });
        return page;
    }

    // Turn only the page's bounding rectangle, on the page and on the analysis copy alike.
    const PmRect bounds = OnPage(found, page.get(), 0, 0);
    if (!page.replaceWith([&](PmImage* in) { return il->copyImage(in, &bounds, 0, 0, 0); }))
        return page;
    if (copy &&
        !copy.replaceWith([&](PmImage* in) { return il->copyImage(in, &found.rect, 0, 0, 0); }))
        copy.reset();
    const PmFillColour lidColour = lid.count ? PmFillColour{lid.entries[0].minimum[0],
                                                            lid.entries[0].minimum[1],
                                                            lid.entries[0].minimum[2],
                                                            {}}
                                             : PmFillColour{};
    if (!page.replaceWith([&](PmImage* in) {
            return il->rotateImage(in, found.angle, &lidColour, 0, progress, nullptr);
        }))
        return page;
    if (copy && !copy.replaceWith([&](PmImage* in) {
            return il->rotateImage(in, found.angle, &lidColour, 0, nullptr, nullptr);
        }))
        copy.reset();

    PageDetection straight;
    PmRect r;
    const int32_t cutX = MarginPixels(margins.rotatedX, dpiX);
    const int32_t cutY = MarginPixels(margins.rotatedY, dpiY);
    if (Detect(karst, analysis(), record, straight)) {
        r = OnPage(straight, page.get(), cutX, cutY);
    } else {
        // Nothing found on the turned page: keep all of it, less the margins.
        r = PmRect{cutX, cutY, page->header->width - cutX, page->header->height - cutY};
    }
    copy.reset();
    page.replaceWith([&](PmImage* in) { return il->copyImage(in, &r, 0, 0, 0); });
    PmImage* filtered = ApplyDeskewFilter(il, page.get(), autoCrop, progress, nullptr);
    if (filtered != page.get()) {
        page.release(); // ApplyDeskewFilter released it
        page.reset(filtered);
    }
    return page;
}

} // namespace pm
