// The sample book page: running head, chapter heading, justified paragraphs, a printed
// picture with its caption, and a folio.
#pragma once

#include <QImage>

namespace glassgen {

QImage bookPage(double widthInches, double heightInches, int dpi);

} // namespace glassgen
