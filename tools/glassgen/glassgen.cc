// glassgen: draws the sample glass of the virtual scanner, a book page lying a little askew
// on the dark lid of a book scanner, and saves it as a PNG that records its resolution.
#include "page.h"

#include <QGuiApplication>
#include <QPainter>
#include <QRadialGradient>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr double kGlassWidth = 8.5, kGlassHeight = 11.7; // inches
constexpr double kPageWidth = 6.4, kPageHeight = 9.6;
constexpr double kSkewDegrees = 2.6;

QImage glass(int dpi, bool whiteLid) {
    const int width = int(kGlassWidth * dpi + 0.5), height = int(kGlassHeight * dpi + 0.5);
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    // The lid, a little lighter where the lamp is strongest: a book scanner's near-black one,
    // or a flatbed's white one, greyer than paper under the lamp.
    QRadialGradient lid(width * 0.5, height * 0.45, height * 0.75);
    lid.setColorAt(0.0, whiteLid ? QColor(226, 227, 222) : QColor(44, 45, 50));
    lid.setColorAt(1.0, whiteLid ? QColor(206, 207, 202) : QColor(24, 25, 29));
    p.fillRect(image.rect(), lid);

    const QImage page = glassgen::bookPage(kPageWidth, kPageHeight, dpi);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(width * 0.47, height * 0.49);
    p.rotate(kSkewDegrees);
    if (whiteLid) {
        // The page's thickness throws a soft shadow on a white lid.
        const QRectF shadow(-page.width() / 2.0, -page.height() / 2.0, page.width(), page.height());
        for (int i = 4; i >= 1; --i)
            p.fillRect(shadow.translated(0.006 * dpi * i, 0.006 * dpi * i), QColor(0, 0, 0, 18));
    }
    p.drawImage(QPointF(-page.width() / 2.0, -page.height() / 2.0), page);
    p.end();

    const int dotsPerMetre = int(dpi / 0.0254 + 0.5);
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
    return image.convertToFormat(QImage::Format_RGB888);
}

} // namespace

int main(int argc, char** argv) {
    // --page draws the book page alone, flat and upright, as a scan would deliver it;
    // --white-lid lays the page on a flatbed's white lid instead of the dark one.
    bool pageOnly = false, whiteLid = false;
    while (argc > 1 && argv[1][0] == '-' && argv[1][1] == '-') {
        if (std::strcmp(argv[1], "--page") == 0)
            pageOnly = true;
        else if (std::strcmp(argv[1], "--white-lid") == 0)
            whiteLid = true;
        else
            break;
        --argc;
        ++argv;
    }
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: glassgen [--page] [--white-lid] OUTPUT.png [DPI]\n");
        return 2;
    }
    const int dpi = argc == 3 ? std::atoi(argv[2]) : 300;
    if (dpi < 50 || dpi > 1200) {
        std::fprintf(stderr, "glassgen: the resolution must lie between 50 and 1200 dpi\n");
        return 2;
    }
    // Only fonts and painting are needed: no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QImage image = pageOnly ? glassgen::bookPage(kPageWidth, kPageHeight, dpi)
                                        .convertToFormat(QImage::Format_RGB888)
                                  : glass(dpi, whiteLid);
    if (!image.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "glassgen: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
