// Printing a photograph with a halftone screen.
//
// A press cannot print grey: each ink is either on the paper or not. A halftone turns a
// continuous tone into dots on a regular grid, the screen, whose dots grow with the ink
// wanted. Each of the four inks (cyan, magenta, yellow, black) has its own screen, rotated
// to its traditional angle (15, 75, 0 and 45 degrees) so that the grids do not beat against
// each other, and all four at one ruling, here 85 lines per inch as in a coarse book plate.
//
// The dot shape comes from the cosine spot function: within a screen cell at (u, v), with
// u and v in -0.5 .. 0.5, the spot value (cos 2pi u + cos 2pi v) / 2 is 1 at the cell's
// centre and falls towards its corners; a point is inked when the spot value exceeds
// 1 - 2a for an ink amount a. Small amounts give round dots, 50 % a checkerboard, large
// amounts white holes. The screen is drawn at four times the final resolution with hard dot
// edges and then averaged down, which is what a scanner's sensor would see of real dots:
// soft-edged dots on a grid that a scan at a lower resolution turns into moire.
#include "halftone.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>

namespace glassgen {
namespace {

constexpr int kOversample = 4;
constexpr double kLinesPerInch = 85.0;

// The continuous-tone original: a lake in hills under a morning sky.
QImage paintLandscape(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width, h = height;

    QLinearGradient sky(0, 0, 0, h * 0.55);
    sky.setColorAt(0.0, QColor(70, 120, 190));
    sky.setColorAt(0.7, QColor(190, 200, 215));
    sky.setColorAt(1.0, QColor(245, 210, 160));
    p.fillRect(QRectF(0, 0, w, h * 0.56), sky);

    QRadialGradient sun(w * 0.72, h * 0.36, h * 0.16);
    sun.setColorAt(0.0, QColor(255, 250, 225));
    sun.setColorAt(0.35, QColor(255, 235, 170, 220));
    sun.setColorAt(1.0, QColor(255, 220, 150, 0));
    p.fillRect(QRectF(0, 0, w, h * 0.56), sun);

    auto ridge = [&](double base, double amplitude, double phase, QColor colour) {
        QPainterPath path(QPointF(0, h));
        for (int i = 0; i <= 200; ++i) {
            double x = w * i / 200.0;
            double t = x / w * 6.2832;
            double y = base - amplitude * (0.6 * std::sin(t * 1.3 + phase) +
                                           0.3 * std::sin(t * 3.1 + 2 * phase) +
                                           0.1 * std::sin(t * 7.7 + phase));
            path.lineTo(x, y);
        }
        path.lineTo(w, h);
        path.closeSubpath();
        p.fillPath(path, colour);
    };
    ridge(h * 0.46, h * 0.10, 0.4, QColor(120, 135, 165));
    ridge(h * 0.52, h * 0.08, 1.9, QColor(70, 95, 85));

    QLinearGradient water(0, h * 0.56, 0, h);
    water.setColorAt(0.0, QColor(200, 190, 175));
    water.setColorAt(0.3, QColor(90, 125, 150));
    water.setColorAt(1.0, QColor(30, 55, 75));
    p.fillRect(QRectF(0, h * 0.56, w, h * 0.44), water);
    for (int i = 0; i < 14; ++i) { // glints of the sun on the water
        double y = h * (0.58 + 0.025 * i);
        double half = w * (0.10 - 0.005 * i);
        p.fillRect(QRectF(w * 0.72 - half, y, 2 * half, h * 0.006), QColor(255, 240, 200, 150));
    }

    // A near shore with dark trees on the left.
    QPainterPath shore(QPointF(0, h));
    shore.lineTo(0, h * 0.70);
    shore.cubicTo(w * 0.15, h * 0.68, w * 0.30, h * 0.80, w * 0.42, h);
    shore.closeSubpath();
    p.fillPath(shore, QColor(45, 60, 35));
    for (int i = 0; i < 7; ++i) {
        double x = w * (0.03 + 0.045 * i), top = h * (0.30 + 0.05 * (i % 3)), base = h * 0.74;
        QPainterPath tree(QPointF(x, top));
        tree.lineTo(x + w * 0.035, base);
        tree.lineTo(x - w * 0.035, base);
        tree.closeSubpath();
        p.fillPath(tree, QColor(25, 45, 30));
    }
    return image;
}

struct Screen {
    double cosA, sinA;
};

// Ink coverage 0..1 of one screen at a point given in inches.
bool inked(const Screen& s, double x, double y, double amount) {
    double u = (x * s.cosA + y * s.sinA) * kLinesPerInch;
    double v = (-x * s.sinA + y * s.cosA) * kLinesPerInch;
    u -= std::floor(u) + 0.5;
    v -= std::floor(v) + 0.5;
    double spot = (std::cos(6.283185 * u) + std::cos(6.283185 * v)) / 2;
    return spot > 1 - 2 * amount;
}

} // namespace

QImage printedPicture(double widthInches, double heightInches, int dpi, QColor paper) {
    const int width = int(std::lround(widthInches * dpi));
    const int height = int(std::lround(heightInches * dpi));
    const int fineDpi = dpi * kOversample;
    const QImage original = paintLandscape(width, height);

    const double pi = 3.14159265358979;
    const Screen screens[4] = {{std::cos(15 * pi / 180), std::sin(15 * pi / 180)},
                               {std::cos(75 * pi / 180), std::sin(75 * pi / 180)},
                               {1.0, 0.0},
                               {std::cos(45 * pi / 180), std::sin(45 * pi / 180)}};
    // What each ink lets through of red, green and blue.
    const double inks[4][3] = {
        {0.05, 0.68, 0.93}, {0.92, 0.10, 0.55}, {1.00, 0.95, 0.05}, {0.14, 0.12, 0.13}};

    QImage printed(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(original.constScanLine(y));
        QRgb* out = reinterpret_cast<QRgb*>(printed.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // Grey component replacement: black carries what the three inks share.
            double r = qRed(in[x]) / 255.0, g = qGreen(in[x]) / 255.0, b = qBlue(in[x]) / 255.0;
            double k = 1 - std::max({r, g, b});
            double c = k < 1 ? (1 - r - k) / (1 - k) : 0;
            double m = k < 1 ? (1 - g - k) / (1 - k) : 0;
            double ye = k < 1 ? (1 - b - k) / (1 - k) : 0;
            const double amounts[4] = {c, m, ye, k * 0.9};
            double sum[3] = {0, 0, 0};
            for (int sy = 0; sy < kOversample; ++sy)
                for (int sx = 0; sx < kOversample; ++sx) {
                    double fx = (x * kOversample + sx + 0.5) / fineDpi;
                    double fy = (y * kOversample + sy + 0.5) / fineDpi;
                    double light[3] = {paper.redF(), paper.greenF(), paper.blueF()};
                    for (int ink = 0; ink < 4; ++ink)
                        if (amounts[ink] > 0.01 && inked(screens[ink], fx, fy, amounts[ink]))
                            for (int ch = 0; ch < 3; ++ch)
                                light[ch] *= inks[ink][ch];
                    for (int ch = 0; ch < 3; ++ch)
                        sum[ch] += light[ch];
                }
            const double n = kOversample * kOversample;
            out[x] = qRgb(int(sum[0] / n * 255 + 0.5), int(sum[1] / n * 255 + 0.5),
                          int(sum[2] / n * 255 + 0.5));
        }
    }
    return printed;
}

} // namespace glassgen
