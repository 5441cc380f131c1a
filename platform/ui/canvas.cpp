// Canvases on window surfaces and memory bitmaps.
//
// Fills, images and text go through QPainter; single pixels, outlines and lines are written
// straight into the pixels, which is what the raster operations need (an Xor or Not outline
// must touch every pixel exactly once, corners included, so that drawing it twice restores
// the picture) and what the marching ants need to stay cheap.
#include "platform/ui/canvas.h"

#include <QPainter>

#include "platform/ui/detail/backend.h"

namespace pm::ui {

using namespace detail;

// The image is shared with the canvases made from it, so such a canvas can still draw after the
// Bitmap itself is gone.
struct Bitmap::Impl {
    std::shared_ptr<QImage> image;
};

// Drawing takes two routes to the same image: through a painter that begin() creates on demand, or
// straight into the rows, for which the painter is ended first. Calls of both kinds can therefore
// be mixed freely on one canvas.
struct Canvas::Impl {
    std::shared_ptr<QImage> image;
    Hwnd window; // shown on this window when the canvas ends
    QRect limit; // the paint area, or the whole image
    QRect clip;  // limit and the caller's clip
    std::unique_ptr<QPainter> painter;
    bool finished = false;

    // The painter is kept for later calls, so callers that change its transform, font or hints
    // wrap that in save() and restore(). It takes the clip at creation; setClip() and clearClip()
    // pass later changes on to it.
    QPainter* begin() {
        if (!painter) {
            painter = std::make_unique<QPainter>(image.get());
            painter->setClipRect(clip);
        }
        return painter.get();
    }
    void endPainter() {
        if (painter) {
            painter->end();
            painter.reset();
        }
    }
    // Runs once: endPaint() calls it and the destructor calls it again. The whole limit is
    // reported as changed, however little was drawn. A memory bitmap's canvas has an empty window,
    // so there is nothing to show.
    void finish() {
        if (finished)
            return;
        finished = true;
        endPainter();
        if (window)
            if (Backend* b = Backend::instance())
                b->surfaceChanged(window, limit);
    }
    // This is what shows a window canvas that simply goes out of scope.
    ~Impl() { finish(); }

    template <class Op> void forEachPixel(const QRect& r, Op op) {
        // The clip lies inside the limit and the limit inside the image, so after this
        // intersection the row and column indexes below need no further check.
        QRect area = r.intersected(clip);
        if (area.isEmpty())
            return;
        endPainter();
        // QRect's bottom() and right() name the last pixel inside, hence <= in both loops.
        for (int y = area.top(); y <= area.bottom(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(image->scanLine(y));
            // The operation may change the alpha byte, so it is forced back to opaque: Not turns
            // 0xFF112233 into 0x00EEDDCC, which is stored as 0xFFEEDDCC.
            for (int x = area.left(); x <= area.right(); ++x)
                row[x] = 0xFF000000u | (op(row[x]) & 0xFFFFFFu);
        }
    }
    void applyOp(const QRect& r, Rgb colour, RasterOp op) {
        switch (op) {
        case RasterOp::Copy:
            forEachPixel(r, [&](QRgb) { return colour; });
            break;
        case RasterOp::Xor:
            forEachPixel(r, [&](QRgb p) { return p ^ colour; });
            break;
        case RasterOp::Not:
            forEachPixel(r, [](QRgb p) { return ~p; });
            break;
        }
    }
};

namespace {

// Built from width and height because QRect's right() and bottom() are inclusive, while Rect's
// right and bottom are one past the last pixel.
QRect toQ(const Rect& r) {
    return QRect(r.left, r.top, r.width(), r.height());
}

QColor toColour(Rgb c) {
    return QColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
}

// The image record's rows as they lie in memory: the picture's bottom row comes first, so
// the wrapped image is upside down and is drawn through a vertical flip.
QImage wrapRecord(const PmImage* image) {
    if (!image || !image->header)
        return {};
    const PmImageHeader* h = image->header;
    QImage::Format format;
    int colours = 0;
    switch (h->type) {
    case PM_IMAGE_BW:
        format = QImage::Format_Mono;
        colours = 2;
        break;
    case PM_IMAGE_GREY:
        format = QImage::Format_Indexed8;
        colours = 256;
        break;
    case PM_IMAGE_COLOUR:
        // Three bytes a pixel hold the colour itself, so the count of palette colours stays 0 and
        // no table is set below.
        format = QImage::Format_BGR888;
        break;
    default:
        return {};
    }
    // A stride shorter than one row of pixels would let rows overlap and the last one be read past
    // its end, so such a record gives a null image.
    if (h->width <= 0 || h->height <= 0 || h->stride < pm_image_stride(h->type, h->width))
        return {};
    // The image borrows the record's memory instead of copying it, so it must not be used after
    // the record is freed.
    QImage q(static_cast<const uchar*>(pm_image_bits(image)), h->width, h->height, h->stride,
             format);
    if (colours) {
        QList<QRgb> table(colours);
        // Palette entries are stored blue, green, red; qRgb() takes red first.
        for (int i = 0; i < colours; ++i)
            table[i] = qRgb(h->palette[i][2], h->palette[i][1], h->palette[i][0]);
        q.setColorTable(table);
    }
    return q;
}

std::unique_ptr<Canvas::Impl> makeImpl(std::shared_ptr<QImage> image, Hwnd window, QRect limit) {
    auto impl = std::make_unique<Canvas::Impl>();
    // The pointer is shared, not the QImage value. A copied QImage would detach at the first
    // write, and the drawing would miss the surface or bitmap.
    impl->image = std::move(image);
    impl->window = window;
    // The caller's rectangle, such as a window's invalid part, may reach beyond the image; cutting
    // it here is what the unchecked pixel loops rely on.
    impl->limit = limit.intersected(impl->image->rect());
    impl->clip = impl->limit;
    return impl;
}

} // namespace

Canvas::Canvas() = default;
Canvas::~Canvas() = default;
Canvas::Canvas(Canvas&&) noexcept = default;
// Replacing the old Impl destroys it, so a canvas that is overwritten while it still belongs to a
// window is finished and shown at that moment.
Canvas& Canvas::operator=(Canvas&& other) noexcept {
    if (this != &other)
        impl_ = std::move(other.impl_);
    return *this;
}
Canvas::Canvas(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Canvas::operator bool() const {
    return impl_ && impl_->image && !impl_->image->isNull();
}

Size Canvas::size() const {
    if (!*this)
        return {};
    return {impl_->image->width(), impl_->image->height()};
}

void Canvas::setClip(const Rect& rect) {
    if (!*this)
        return;
    // A new clip starts from the limit again, so it replaces the previous clip and can also widen
    // it, but not beyond the paint area.
    impl_->clip = impl_->limit.intersected(toQ(rect));
    if (impl_->painter)
        impl_->painter->setClipRect(impl_->clip);
}

void Canvas::clearClip() {
    if (!*this)
        return;
    impl_->clip = impl_->limit;
    if (impl_->painter)
        impl_->painter->setClipRect(impl_->clip);
}

void Canvas::fillRect(const Rect& rect, Rgb colour) {
    if (*this)
        impl_->applyOp(toQ(rect), colour, RasterOp::Copy);
}

void Canvas::fillPattern(const Rect& rect, const ImageRef& tile, Point origin) {
    if (!*this)
        return;
    QImage t = imageFor(tile);
    if (t.isNull())
        return;
    QBrush brush(t);
    // A texture brush is anchored at the canvas's (0, 0). The shift puts a tile corner on
    // `origin`, so areas filled separately with the same origin join without a seam.
    brush.setTransform(QTransform::fromTranslate(origin.x, origin.y));
    impl_->begin()->fillRect(toQ(rect), brush);
}

void Canvas::drawImage(const Rect& target, const PmImage* image, const Rect* source, bool smooth) {
    if (!*this || target.empty())
        return;
    QImage q = wrapRecord(image);
    if (q.isNull())
        return;
    QRect src = q.rect();
    // In a picture 100 rows high, source rows 10 to 30 start at memory row 100 - 30 = 70 and are
    // 20 rows high.
    if (source) // top-down picture rows to rows in memory order
        src = QRect(source->left, q.height() - source->bottom, source->width(), source->height());
    QPainter* p = impl_->begin();
    p->save();
    p->setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    // Together with the scale below, y becomes top + bottom - y. For a target from 20 to 60 the
    // edge 20 lands on 60 and 60 on 20, so the rectangle stays in place while its rows are
    // reversed.
    p->translate(0, target.top + target.bottom);
    p->scale(1, -1);
    p->drawImage(QRectF(target.left, target.top, target.width(), target.height()), q, src);
    p->restore();
}

void Canvas::drawPixels(const Rect& target, const PixelBuffer& pixels, bool smooth) {
    // The image below reads the buffer where it is, so a buffer with fewer pixels than its stated
    // size is refused here.
    if (!*this || pixels.width <= 0 || pixels.height <= 0 ||
        pixels.pixels.size() < size_t(pixels.width) * size_t(pixels.height))
        return;
    // Rows are top-down here, so no flip is needed. The format has alpha, so transparent pixels
    // let the canvas show through.
    QImage q(reinterpret_cast<const uchar*>(pixels.pixels.data()), pixels.width, pixels.height,
             pixels.width * 4, QImage::Format_ARGB32);
    QPainter* p = impl_->begin();
    p->save();
    p->setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    p->drawImage(toQ(target), q);
    p->restore();
}

void Canvas::drawBitmap(const Bitmap& bitmap, Point at, const Rect* source) {
    if (!*this || !bitmap)
        return;
    const QImage& src = *bitmap.impl()->image;
    QRect s = source ? toQ(*source) : src.rect();
    impl_->begin()->drawImage(QPoint(at.x, at.y), src, s);
}

void Canvas::drawBitmapScaled(const Bitmap& bitmap, const Rect& target, bool smooth) {
    if (!*this || !bitmap)
        return;
    QPainter* p = impl_->begin();
    p->save();
    p->setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    p->drawImage(toQ(target), *bitmap.impl()->image);
    p->restore();
}

void Canvas::drawIcon(const Rect& target, const ImageRef& icon) {
    if (!*this || target.empty())
        return;
    QPixmap pm = pixmapFor(icon, QSize(target.width(), target.height()));
    if (pm.isNull())
        return;
    // A pixmap of another size than the target is centred, not stretched: 16 pixels in a width of
    // 24 start 4 from the left.
    int x = target.left + (target.width() - pm.width()) / 2;
    int y = target.top + (target.height() - pm.height()) / 2;
    impl_->begin()->drawPixmap(x, y, pm);
}

void Canvas::setPixel(int x, int y, Rgb colour) {
    if (!*this || !impl_->clip.contains(x, y))
        return;
    impl_->endPainter();
    reinterpret_cast<QRgb*>(impl_->image->scanLine(y))[x] = 0xFF000000u | colour;
}

Rgb Canvas::pixel(int x, int y) const {
    // Reading is bounded by the image, not by the clip, so pixels outside the paint area can be
    // read too.
    if (!*this || !impl_->image->rect().contains(x, y))
        return 0;
    impl_->endPainter();
    return impl_->image->pixel(x, y) & 0xFFFFFF;
}

void Canvas::drawLine(Point from, Point to, Rgb colour, RasterOp op, int width) {
    if (!*this)
        return;
    // Wide lines exist only for Copy. With Xor or Not the width is ignored and the one-pixel path
    // below runs, since it visits each point of the line once.
    if (width > 1 && op == RasterOp::Copy) {
        QPainter* p = impl_->begin();
        p->setPen(QPen(toColour(colour), width));
        p->drawLine(from.x, from.y, to.x, to.y);
        return;
    }
    // Bresenham; like LineTo, the end point itself is not drawn.
    int dx = std::abs(to.x - from.x), dy = -std::abs(to.y - from.y);
    int sx = from.x < to.x ? 1 : -1, sy = from.y < to.y ? 1 : -1;
    int err = dx + dy;
    int x = from.x, y = from.y;
    // From (0,0) to (3,1) err starts at 2 and the pixels (0,0), (1,0) and (2,1) are drawn. Lines
    // that continue from each other's end point thus touch the joint once, which Xor and Not need.
    // A line whose two ends are equal draws nothing.
    while (x != to.x || y != to.y) {
        impl_->applyOp(QRect(x, y, 1, 1), colour, op);
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

void Canvas::frameRect(const Rect& rect, Rgb colour, RasterOp op, int width) {
    if (!*this || rect.empty() || width < 1)
        return;
    // For a 10 by 5 rectangle and width 1 the bands are row 0, row 4, and rows 1 to 3 of columns 0
    // and 9: 10 + 10 + 3 + 3 = 26 pixels.
    const int l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
    // four bands that do not overlap, so every outline pixel is touched once
    int topEnd = std::min(t + width, b);
    impl_->applyOp(QRect(l, t, r - l, topEnd - t), colour, op);
    // The bottom band starts no higher than the top band ends. With height 4 and width 3 the top
    // takes rows 0 to 2, the bottom row 3, and no rows are left for the sides.
    int bottomStart = std::max(b - width, topEnd);
    if (b > bottomStart)
        impl_->applyOp(QRect(l, bottomStart, r - l, b - bottomStart), colour, op);
    if (bottomStart > topEnd) {
        int leftEnd = std::min(l + width, r);
        impl_->applyOp(QRect(l, topEnd, leftEnd - l, bottomStart - topEnd), colour, op);
        // In the same way a narrow rectangle gives its columns to the left band first, and the
        // right band gets what remains or is left out.
        int rightStart = std::max(r - width, leftEnd);
        if (r > rightStart)
            impl_->applyOp(QRect(rightStart, topEnd, r - rightStart, bottomStart - topEnd), colour,
                           op);
    }
}

void Canvas::drawText(const Rect& rect, std::string_view text, Rgb colour, uint32_t format,
                      const Font* font) {
    if (!*this)
        return;
    QPainter* p = impl_->begin();
    p->save();
    if (font)
        p->setFont(qtFont(*font, p->font()));
    p->setPen(toColour(colour));
    // DT_LEFT is 0 and cannot be tested, so left is what remains; DT_CENTER wins when both other
    // flags are set.
    int flags = (format & DT_CENTER)  ? Qt::AlignHCenter
                : (format & DT_RIGHT) ? Qt::AlignRight
                                      : Qt::AlignLeft;
    flags |= (format & DT_VCENTER) ? Qt::AlignVCenter : Qt::AlignTop;
    if (format & DT_WORDBREAK)
        flags |= Qt::TextWordWrap;
    p->drawText(toQ(rect), flags, QString::fromUtf8(text.data(), qsizetype(text.size())));
    p->restore();
}

// ---- bitmaps --------------------------------------------------------------------------------

Bitmap::Bitmap() = default;
Bitmap::~Bitmap() = default;
Bitmap::Bitmap(Bitmap&&) noexcept = default;
Bitmap& Bitmap::operator=(Bitmap&& other) noexcept {
    if (this != &other)
        impl_ = std::move(other.impl_);
    return *this;
}

Bitmap::Bitmap(int width, int height, Rgb fill) {
    if (width <= 0 || height <= 0)
        return;
    impl_ = std::make_unique<Impl>();
    impl_->image = std::make_shared<QImage>(width, height, QImage::Format_RGB32);
    // A failed allocation ends like a bad size: the bitmap stays empty, tests false, and canvas(),
    // size() and pixels() return empty results.
    if (impl_->image->isNull()) {
        impl_.reset();
        return;
    }
    impl_->image->fill(QColor((fill >> 16) & 0xFF, (fill >> 8) & 0xFF, fill & 0xFF));
}

Bitmap::operator bool() const {
    return impl_ && impl_->image && !impl_->image->isNull();
}

Size Bitmap::size() const {
    return *this ? Size{impl_->image->width(), impl_->image->height()} : Size{};
}

Canvas Bitmap::canvas() {
    if (!*this)
        return {};
    // The empty window handle keeps finish() from reporting a change to the backend.
    return Canvas(makeImpl(impl_->image, Hwnd{}, impl_->image->rect()));
}

PixelBuffer Bitmap::pixels() const {
    PixelBuffer out;
    if (!*this)
        return out;
    const QImage& img = *impl_->image;
    out.width = img.width();
    out.height = img.height();
    out.pixels.resize(size_t(out.width) * size_t(out.height));
    for (int y = 0; y < out.height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        // Copied row by row because QImage hands out its memory by scan line. The row offset is
        // computed in ptrdiff_t so that a large picture does not overflow int.
        std::copy(row, row + out.width, out.pixels.begin() + ptrdiff_t(y) * out.width);
    }
    return out;
}

// ---- painting windows ---------------------------------------------------------------------

Canvas beginPaint(Hwnd window, PaintInfo* info) {
    Backend* b = Backend::instance();
    if (!b || !onUiThread())
        return {};
    std::shared_ptr<QImage> surface = b->surfaceOf(window);
    Rect invalid;
    bool erase = false;
    // The invalid part is taken and cleared before any drawing, so an invalidation that arrives
    // during painting is kept for the next WM_PAINT. It is cleared even when no surface exists and
    // no canvas can be returned.
    mutate(window, 0, [&](WindowState& w) {
        invalid = w.invalid;
        erase = w.invalidErase;
        w.invalid = Rect{};
        w.invalidErase = false;
    });
    // Filled in before the surface check, so the caller learns the invalid part even when it gets
    // an empty canvas.
    if (info) {
        info->paint = invalid;
        info->erase = erase;
    }
    if (!surface || surface->isNull())
        return {};
    Canvas canvas(makeImpl(surface, window, toQ(invalid)));
    if (erase) {
        // Sent after mutate() has returned, so the handler can use the model itself. The pointer
        // refers to this call's canvas and is meant for use during the message. It draws under the
        // same paint limit as the caller will.
        LRESULT erased = deliver(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(&canvas), 0);
        if (info)
            info->erase = erased == 0;
    }
    return canvas;
}

void endPaint(Hwnd, Canvas& canvas) {
    // Shows the result now; the assignment then drops the Impl, so later calls on this canvas do
    // nothing.
    if (canvas.impl())
        canvas.impl()->finish();
    canvas = Canvas();
}

Canvas windowCanvas(Hwnd window) {
    Backend* b = Backend::instance();
    if (!b || !onUiThread())
        return {};
    std::shared_ptr<QImage> surface = b->surfaceOf(window);
    if (!surface || surface->isNull())
        return {};
    // The limit is the whole surface, so even a single line drawn here has the whole surface
    // reported when the canvas ends. The window's invalid part is left as it was.
    return Canvas(makeImpl(surface, window, surface->rect()));
}

} // namespace pm::ui
