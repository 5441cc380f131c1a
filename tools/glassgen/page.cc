/*
 * Draws one complete book page into an image. bookPage keeps a running y in pixels that each block
 * moves down: headings, paragraphs, the halftone picture with its caption, then more paragraphs,
 * while running head and folio sit at fixed places. paragraph sets justified text and hands back
 * the y below it, and serif supplies the fonts. The image's resolution must be set before painting
 * starts, because font sizes are in points and have to agree with margins computed as inches times
 * dpi.
 */
#include "page.h"

#include "halftone.h"
#include "page_text.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QTextLayout>

namespace glassgen {
namespace {

// Also handed to printedPicture, so the gaps between the halftone dots match the bare page.
const QColor kPaper(246, 242, 231);
const QColor kInk(28, 26, 24);

QFont serif(double points, bool bold = false, bool italic = false) {
    QFont font(QStringLiteral("C059"));
    font.setStyleHint(QFont::Serif);
    font.setPointSizeF(points);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

// Sets one justified paragraph with its first line indented, from `y` down; stops before a
// line that would cross `bottom`. Returns where the next paragraph starts.
double paragraph(QPainter& p, const QString& words, const QFont& font, double left, double width,
                 double y, double bottom, double indent, double leading) {
    // The device is passed so that point sizes follow the page's own resolution: 11 points at 300
    // dpi come to about 46 pixels.
    QTextLayout layout(words, font, p.device());
    QTextOption option(Qt::AlignJustify);
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    double lineY = 0;
    for (bool first = true;; first = false) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width fixes where this line breaks, so it must be set before the next createLine.
        // The first line loses as much width as it is shifted, which keeps its right edge level
        // with the others.
        line.setLineWidth(first ? width - indent : width);
        line.setPosition(QPointF(first ? indent : 0, lineY));
        lineY += leading;
    }
    layout.endLayout();
    for (int i = 0; i < layout.lineCount(); ++i) {
        QTextLine line = layout.lineAt(i);
        if (y + line.y() + leading > bottom)
            break;
        line.draw(&p, QPointF(left, y));
    }
    // The whole paragraph is counted, even lines left undrawn. After an overflow the result
    // therefore lies below bottom, and later paragraphs draw nothing.
    return y + lineY;
}

} // namespace

QImage bookPage(double widthInches, double heightInches, int dpi) {
    const int width = int(widthInches * dpi + 0.5), height = int(heightInches * dpi + 0.5);
    QImage page(width, height, QImage::Format_RGB32);
    const int dotsPerMetre = int(dpi / 0.0254 + 0.5);
    page.setDotsPerMeterX(dotsPerMetre);
    page.setDotsPerMeterY(dotsPerMetre);
    page.fill(kPaper);

    QPainter p(&page);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(kInk);
    const double in = dpi;
    const double left = 0.85 * in, right = width - 0.70 * in, textWidth = right - left;
    const double bottom = height - 0.95 * in;

    p.setFont(serif(8.5));
    p.drawText(QRectF(left, 0.45 * in, textWidth, 0.3 * in), Qt::AlignHCenter | Qt::AlignTop,
               QString::fromUtf8(text::kRunningHead));

    double y = 1.00 * in;
    p.setFont(serif(12, false, true));
    p.drawText(QRectF(left, y, textWidth, 0.3 * in), Qt::AlignHCenter | Qt::AlignTop,
               QString::fromUtf8(text::kChapter));
    y += 0.32 * in;
    p.setFont(serif(22, true));
    p.drawText(QRectF(left, y, textWidth, 0.5 * in), Qt::AlignHCenter | Qt::AlignTop,
               QString::fromUtf8(text::kTitle));
    y += 0.75 * in;

    const QFont body = serif(11);
    const double leading = 14.0 / 72 * in, indent = 0.28 * in;
    bool first = true;
    for (const char* words : text::kBefore) {
        y = paragraph(p, QString::fromUtf8(words), body, left, textWidth, y, bottom,
                      first ? 0 : indent, leading);
        first = false;
    }

    y += 0.15 * in;
    const double pictureHeight = 2.5;
    // textWidth goes back to inches because printedPicture multiplies by dpi itself; on a 6.4 inch
    // page it is 4.85 inches.
    QImage picture = printedPicture(textWidth / in, pictureHeight, dpi, kPaper);
    p.drawImage(QPointF(left, y), picture);
    y += picture.height() + 0.08 * in;
    p.setFont(serif(9, false, true));
    p.drawText(QRectF(left, y, textWidth, 0.3 * in), Qt::AlignHCenter | Qt::AlignTop,
               QString::fromUtf8(text::kCaption));
    y += 0.40 * in;

    for (const char* words : text::kAfter)
        y = paragraph(p, QString::fromUtf8(words), body, left, textWidth, y, bottom, indent,
                      leading);

    p.setFont(serif(9));
    p.drawText(QRectF(left, height - 0.70 * in, textWidth, 0.3 * in),
               Qt::AlignHCenter | Qt::AlignTop, QString::fromUtf8(text::kFolio));

    // The gutter: the left edge curves down into the binding and catches less light.
    QLinearGradient gutter(0, 0, 0.45 * in, 0);
    // Alpha 110 of 255 takes the paper's red from 246 to about 140 at the very edge. The shade
    // ends at 0.45 inch, short of the text at 0.85.
    gutter.setColorAt(0.0, QColor(0, 0, 0, 110));
    gutter.setColorAt(1.0, QColor(0, 0, 0, 0));
    p.fillRect(QRectF(0, 0, 0.45 * in, height), gutter);
    return page;
}

} // namespace glassgen
