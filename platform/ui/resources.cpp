// Look-ups in the resource library and the decoding of its images for the widgets.
#include "platform/ui/resources.h"

#include <QCursor>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <atomic>
#include <map>
#include <mutex>

#include "platform/ui/detail/backend.h"

namespace pm::ui {

namespace {

// The library's function table, or null while none is attached. Each look-up copies the pointer
// into a local once and tests that copy, so a swap on another thread cannot fall between the null
// check and the call. The atomic covers the pointer alone; it does not keep the table behind it
// alive.
std::atomic<const PmResourceApi*> g_table{nullptr};

// Decoded images by (kind, id, size); user-interface thread only.
std::map<std::tuple<int, uint32_t, int>, QImage>& imageCache() {
    static std::map<std::tuple<int, uint32_t, int>, QImage> cache;
    return cache;
}

QImage decode(const std::vector<uint8_t>& bytes) {
    QImage img;
    img.loadFromData(bytes.data(), static_cast<int>(bytes.size()), "PNG");
    return img;
}

QImage fromPixels(const PixelBuffer& p) {
    // A buffer with fewer entries than width times height is refused, because Qt would read past
    // its end; a 4 by 4 image needs at least 16. Surplus entries are ignored.
    if (p.width <= 0 || p.height <= 0 || p.pixels.size() < size_t(p.width) * size_t(p.height))
        return {};
    QImage q(reinterpret_cast<const uchar*>(p.pixels.data()), p.width, p.height, p.width * 4,
             QImage::Format_ARGB32);
    // The image above only wraps the caller's memory. The deep copy lets the result outlive `p`.
    return q.copy();
}

// Asks the library for the edge that imageFor settled on instead of `ref.size`. Missing bytes and
// bytes that do not decode both end as a null image.
QImage resourceImage(const ImageRef& ref, int edge) {
    std::vector<uint8_t> bytes = imageBytes(ImageRef{ref.kind, ref.id, edge, {}, {}});
    return bytes.empty() ? QImage() : decode(bytes);
}

} // namespace

void useResourceLibrary(const PmResourceApi* table) {
    g_table = table;
    // The map has no lock of its own, so it is emptied only when this runs on the user-interface
    // thread.
    if (detail::onUiThread())
        imageCache().clear();
}

const PmResourceApi* resourceLibrary() {
    return g_table;
}

int loadString(uint32_t id, char* buffer, int size) {
    const PmResourceApi* t = g_table;
    if (!t || !t->loadString)
        return 0;
    return t->loadString(id, buffer, size);
}

std::string loadString(uint32_t id) {
    const PmResourceApi* t = g_table;
    if (!t || !t->loadString)
        return {};
    // The first call passes no buffer and takes the return value as the length without the
    // terminator. The second fills a string that has one byte more, for the terminator, and the
    // final resize drops it: length 5 gives a buffer of 6 and a text of at most 5.
    int length = t->loadString(id, nullptr, 0);
    if (length <= 0)
        return {};
    std::string text(static_cast<size_t>(length) + 1, '\0');
    int copied = t->loadString(id, text.data(), length + 1);
    text.resize(static_cast<size_t>(std::max(0, copied)));
    return text;
}

std::string formatText(std::string_view text, const std::vector<std::string>& args) {
    std::string out;
    out.reserve(text.size() + 32);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
            size_t n = static_cast<size_t>(text[i + 1] - '1');
            // "%1" is index 0. With one argument "3", the text "%1 of %2" becomes "3 of %2", since
            // index 1 is out of range and the '%' is copied like any other character. Inserted
            // arguments are not scanned again, so a marker inside one stays as it is.
            if (n < args.size()) {
                out += args[n];
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::optional<std::string> dialogTemplateText(uint32_t id) {
    const PmResourceApi* t = g_table;
    if (!t || !t->dialogTemplate)
        return std::nullopt;
    const char* text = t->dialogTemplate(id);
    if (!text)
        return std::nullopt;
    return std::string(text);
}

std::optional<std::string> menuTemplateText(uint32_t id) {
    const PmResourceApi* t = g_table;
    if (!t || !t->menuTemplate)
        return std::nullopt;
    const char* text = t->menuTemplate(id);
    if (!text)
        return std::nullopt;
    return std::string(text);
}

std::vector<uint8_t> imageBytes(const ImageRef& image) {
    const PmResourceApi* t = g_table;
    if (!t || !t->image)
        return {};
    int32_t kind;
    if (image.kind == ImageRef::Kind::Icon)
        kind = PM_RESOURCE_ICON;
    else if (image.kind == ImageRef::Kind::Bitmap)
        kind = PM_RESOURCE_BITMAP;
    else
        return {};
    uint32_t length = 0;
    int32_t w = 0, h = 0;
    // The bytes are copied out, so callers never hold a pointer into the library. File and pixel
    // references have no bytes here and were turned away above.
    const uint8_t* data = t->image(kind, image.id, image.size, &length, &w, &h);
    if (!data || length == 0)
        return {};
    return std::vector<uint8_t>(data, data + length);
}

PixelBuffer loadPixels(const ImageRef& image) {
    QImage img;
    switch (image.kind) {
    case ImageRef::Kind::Icon:
    case ImageRef::Kind::Bitmap:
        img = decode(imageBytes(image));
        break;
    case ImageRef::Kind::File:
        img = QImage(QString::fromStdString(image.path));
        break;
    case ImageRef::Kind::Pixels:
        if (image.pixels)
            return *image.pixels;
        break;
    case ImageRef::Kind::None:
        break;
    }
    return detail::toPixelBuffer(std::move(img));
}

PixelBuffer detail::toPixelBuffer(QImage img) {
    PixelBuffer out;
    if (img.isNull())
        return out;
    img = img.convertToFormat(QImage::Format_ARGB32);
    out.width = img.width();
    out.height = img.height();
    out.pixels.resize(size_t(out.width) * size_t(out.height));
    // Copied row by row through the scan-line pointer, so the packed output does not depend on how
    // the image pads its rows. The conversion above makes each pixel one 32-bit QRgb.
    for (int y = 0; y < out.height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        std::copy(row, row + out.width, out.pixels.begin() + ptrdiff_t(y) * out.width);
    }
    return out;
}

namespace detail {

QImage imageFor(const ImageRef& ref, QSize want) {
    // An explicit size wins; otherwise the shorter side of the wanted area decides, so 40 by 24
    // asks for 24. With neither, 0 leaves the choice to the library.
    int edge = ref.size > 0                        ? ref.size
               : want.isValid() && !want.isEmpty() ? std::min(want.width(), want.height())
                                                   : 0;
    switch (ref.kind) {
    case ImageRef::Kind::Icon:
    case ImageRef::Kind::Bitmap: {
        if (ref.kind == ImageRef::Kind::Bitmap)
            edge = 0; // bitmaps come in one size
        auto key = std::make_tuple(int(ref.kind), ref.id, edge);
        auto& cache = imageCache();
        if (auto it = cache.find(key); it != cache.end())
            return it->second;
        QImage img = resourceImage(ref, edge);
        // Null images are stored too, so an id that failed once is not looked up again until the
        // cache is cleared.
        cache.emplace(key, img);
        return img;
    }
    case ImageRef::Kind::File:
        return QImage(QString::fromStdString(ref.path));
    case ImageRef::Kind::Pixels:
        return ref.pixels ? fromPixels(*ref.pixels) : QImage();
    case ImageRef::Kind::None:
        break;
    }
    return {};
}

QPixmap pixmapFor(const ImageRef& ref, QSize box) {
    QImage img = imageFor(ref, box);
    if (img.isNull())
        return {};
    // An image too big for the box is shrunk to fit it: 64 by 64 in a 32 by 16 box becomes 16 by
    // 16. Otherwise an explicit size applies, up or down, but only if neither side already equals
    // it, so 48 by 24 at size 48 stays untouched.
    if (box.isValid() && !box.isEmpty() &&
        (img.width() > box.width() || img.height() > box.height()))
        img = img.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    else if (ref.size > 0 && (img.width() != ref.size && img.height() != ref.size))
        img = img.scaled(ref.size, ref.size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return QPixmap::fromImage(img);
}

QIcon iconFor(const ImageRef& ref) {
    if (ref.kind == ImageRef::Kind::File) // an icon file brings all its sizes
        return QIcon(QString::fromStdString(ref.path));
    QIcon icon;
    // An icon without a size is filled with several edges so that Qt can pick the best one when it
    // paints. Edges that yield no image are skipped, and the icon may end up empty.
    if (ref.kind == ImageRef::Kind::Icon && ref.size == 0) {
        for (int edge : {16, 24, 32, 48, 64}) {
            QImage img = imageFor(ImageRef::icon(ref.id, edge));
            if (!img.isNull())
                icon.addPixmap(QPixmap::fromImage(img));
        }
        return icon;
    }
    QImage img = imageFor(ref);
    if (!img.isNull())
        icon.addPixmap(QPixmap::fromImage(img));
    return icon;
}

Qt::CursorShape qtCursor(Cursor cursor) {
    switch (cursor) {
    case Cursor::Arrow:
        return Qt::ArrowCursor;
    case Cursor::SizeWE:
        return Qt::SizeHorCursor;
    case Cursor::SizeNS:
        return Qt::SizeVerCursor;
    case Cursor::SizeNWSE:
        return Qt::SizeFDiagCursor;
    case Cursor::SizeNESW:
        return Qt::SizeBDiagCursor;
    case Cursor::SizeAll:
        return Qt::SizeAllCursor;
    case Cursor::Cross:
        return Qt::CrossCursor;
    case Cursor::Wait:
        return Qt::WaitCursor;
    case Cursor::IBeam:
        return Qt::IBeamCursor;
    case Cursor::Hand:
        return Qt::PointingHandCursor;
    }
    return Qt::ArrowCursor;
}

QFont qtFont(const Font& font, const QFont& base) {
    QFont f = base;
    // Qt accepts only positive pixel sizes, so zero or a negative height keeps the size of `base`,
    // just as an empty face keeps its family. Weight and slant are always overwritten, the weight
    // held between 100 and 900.
    if (font.height > 0)
        f.setPixelSize(font.height);
    f.setWeight(static_cast<QFont::Weight>(std::clamp(font.weight, 100, 900)));
    f.setItalic(font.italic);
    if (!font.face.empty())
        f.setFamily(QString::fromStdString(font.face));
    return f;
}

} // namespace detail

} // namespace pm::ui
