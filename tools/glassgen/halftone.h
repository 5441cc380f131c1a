// The picture printed on the sample page: a landscape painted in continuous tone and then
// printed the way a book prints photographs, as four screens of dots.
#pragma once

#include <QImage>

namespace glassgen {

// A colour halftone of `widthInches` x `heightInches` at `dpi`, printed on `paper`.
QImage printedPicture(double widthInches, double heightInches, int dpi, QColor paper);

} // namespace glassgen
