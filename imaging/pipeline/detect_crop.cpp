// Cropping and deskewing a page.
//
// Detection works on a 150 dpi copy of a finer page: the page's edges are as clear there, and
// the copy is a quarter of a 300 dpi page. The rectangle found is scaled back to the page.
// Without a skew the page is simply cut out, less the installation's no-rotate margins.
//
// With a skew, cutting out the bounding rectangle first keeps the rotation small: only that
// rectangle is turned. The turn uncovers corners that only the fill colour covers, and a second
// detection on the turned picture could take them (or the turned picture's own border) for the
// page. So the first result is carried through the turn instead: detection reports the page as
// a turned rectangle, which the turn makes upright at a place the turn's geometry gives; the
// crop is that rectangle, narrowed where needed so that it stays inside what the cut-out
// covered. A page running off the glass (or off the crop frame) is kept out to the glass edge's
// outermost point: narrowing to its innermost point cut the first letters off every line of a
// page printed close to its edge. The corner that leaves uncovered is filled with the paper's
// colour, so it reads as margin. The after-rotation margins are taken off and the
// installation's deskew filter takes the softness of the interpolation away. Otherwise the fill
// is the lid's colour the detection saw.
//
// A page that fills the frame has nothing around it: the whole scan is turned, its corners
// filled with the paper's colour, and the scan's own size is kept, so no dark wedge and no
// lost text.
//
// Each step hands its input to the library for release, so no more than two page-sized
// images live at once.
#include "imaging/pipeline/detect_crop.h"

#include <algorithm>
#include <cmath>
#include <numbers>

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
    out.fillsFrame = (r.flags & PM_DETECT_FILLS_FRAME) != 0;
    out.lidSeen = (r.flags & PM_DETECT_LID_SEEN) != 0;
    out.paper = PmFillColour{r.paper[0], r.paper[1], r.paper[2], {}};
    out.lid = PmFillColour{r.lid[0], r.lid[1], r.lid[2], {}};
    out.centreX = r.centreX;
    out.centreY = r.centreY;
    out.width = r.width;
    out.height = r.height;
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

PmRect Clamped(PmRect r, const PmImage* image) {
    r.left = std::clamp(r.left, 0, image->header->width);
    r.right = std::clamp(r.right, r.left, image->header->width);
    r.top = std::clamp(r.top, 0, image->header->height);
    r.bottom = std::clamp(r.bottom, r.top, image->header->height);
    return r;
}

PmRect Shrunk(PmRect r, int32_t x, int32_t y) {
    return {r.left + x, r.top + y, r.right - x, r.bottom - y};
}

struct Spot {
    double x, y;
};

// Where a point of a `width` x `height` picture lands when the image library turns the picture
// by `degrees`: about its centre, into `turned`, whose canvas grew to hold it all.
Spot Turned(Spot p, int32_t width, int32_t height, double degrees, const PmImage* turned) {
    const double a = degrees * std::numbers::pi / 180, c = std::cos(a), s = std::sin(a);
    const double u = p.x - width / 2.0, v = p.y - height / 2.0;
    return {turned->header->width / 2.0 + c * u - s * v,
            turned->header->height / 2.0 + s * u + c * v};
}

// Narrows the upright rectangle [x0, x1] x [y0, y1] until its corners lie inside the convex
// quadrilateral `q` (corners in order): what the turned picture really covers. Each side of a
// slightly turned quadrilateral limits one side of the rectangle; a side marked `outer` (the
// page runs on past it) limits it only at its outermost point.
void Inside(const Spot (&q)[4], const bool (&outer)[4], double& x0, double& y0, double& x1,
            double& y1) {
    const Spot mid{(q[0].x + q[2].x) / 2, (q[0].y + q[2].y) / 2};
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < 4; ++i) {
            const Spot a = q[i], b = q[(i + 1) % 4];
            // Inward normal n: n . p >= d inside.
            double nx = b.y - a.y, ny = a.x - b.x;
            if (nx * (mid.x - a.x) + ny * (mid.y - a.y) < 0) {
                nx = -nx;
                ny = -ny;
            }
            const double d = nx * a.x + ny * a.y;
            const bool out = outer[i];
            if (std::fabs(nx) >= std::fabs(ny)) {
                const double lim0 = (d - ny * y0) / nx, lim1 = (d - ny * y1) / nx;
                if (nx > 0)
                    x0 = std::max(x0, out ? std::min(lim0, lim1) : std::max(lim0, lim1));
                else
                    x1 = std::min(x1, out ? std::max(lim0, lim1) : std::min(lim0, lim1));
            } else {
                const double lim0 = (d - nx * x0) / ny, lim1 = (d - nx * x1) / ny;
                if (ny > 0)
                    y0 = std::max(y0, out ? std::min(lim0, lim1) : std::max(lim0, lim1));
                else
                    y1 = std::min(y1, out ? std::max(lim0, lim1) : std::min(lim0, lim1));
            }
        }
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

    const int32_t cutX = MarginPixels(margins.rotatedX, dpiX);
    const int32_t cutY = MarginPixels(margins.rotatedY, dpiY);
    if (found.fillsFrame) {
        // Nothing but page: turn it all, paper in the corners, the scan's size kept.
        copy.reset();
        const int32_t width = page->header->width, height = page->header->height;
        if (!page.replaceWith([&](PmImage* in) {
                return il->rotateImage(in, found.angle, &found.paper, 0, progress, nullptr);
            }))
            return page;
        const int32_t left = (page->header->width - width) / 2;
        const int32_t top = (page->header->height - height) / 2;
        const PmRect r =
            Clamped(Shrunk({left, top, left + width, top + height}, cutX, cutY), page.get());
        page.replaceWith([&](PmImage* in) { return il->copyImage(in, &r, 0, 0, 0); });
    } else {
        // Turn only the page's bounding rectangle.
        copy.reset();
        const PmRect bounds = OnPage(found, page.get(), 0, 0);
        const int32_t glassWidth = page->header->width, glassHeight = page->header->height;
        if (!page.replaceWith([&](PmImage* in) { return il->copyImage(in, &bounds, 0, 0, 0); }))
            return page;
        const int32_t cutWidth = page->header->width, cutHeight = page->header->height;
        // Sides of the cut-out (top, right, bottom, left) the page runs on past.
        const bool off[4] = {bounds.top <= 0, bounds.right >= glassWidth,
                             bounds.bottom >= glassHeight, bounds.left <= 0};
        const bool runsOff = off[0] || off[1] || off[2] || off[3];
        const PmFillColour fill = found.lidSeen && !runsOff ? found.lid : found.paper;
        if (!page.replaceWith([&](PmImage* in) {
                return il->rotateImage(in, found.angle, &fill, 0, progress, nullptr);
            }))
            return page;

        // The page, upright in the turned cut-out, within what the cut-out covered.
        const double sx = found.analysisXdpi > 0 ? double(dpiX) / found.analysisXdpi : 1;
        const double sy = found.analysisYdpi > 0 ? double(dpiY) / found.analysisYdpi : 1;
        const auto turned = [&](double x, double y) {
            return Turned({x - bounds.left, y - bounds.top}, cutWidth, cutHeight, found.angle,
                          page.get());
        };
        const Spot centre = turned(found.centreX * sx, found.centreY * sy);
        double x0 = centre.x - found.width * sx / 2, x1 = centre.x + found.width * sx / 2;
        double y0 = centre.y - found.height * sy / 2, y1 = centre.y + found.height * sy / 2;
        const Spot covered[4] = {turned(bounds.left, bounds.top), turned(bounds.right, bounds.top),
                                 turned(bounds.right, bounds.bottom),
                                 turned(bounds.left, bounds.bottom)};
        Inside(covered, off, x0, y0, x1, y1);
        PmRect r{static_cast<int32_t>(std::ceil(x0)), static_cast<int32_t>(std::ceil(y0)),
                 static_cast<int32_t>(std::floor(x1)), static_cast<int32_t>(std::floor(y1))};
        r = Clamped(Shrunk(r, cutX, cutY), page.get());
        if (r.right <= r.left || r.bottom <= r.top)
            r = PmRect{0, 0, page->header->width, page->header->height};
        page.replaceWith([&](PmImage* in) { return il->copyImage(in, &r, 0, 0, 0); });
    }
    PmImage* filtered = ApplyDeskewFilter(il, page.get(), autoCrop, progress, nullptr);
    if (filtered != page.get()) {
        page.release(); // ApplyDeskewFilter released it
        page.reset(filtered);
    }
    return page;
}

} // namespace pm
