// Quarter turns of a JPEG page file without decoding it (libjpeg-turbo's lossless transform),
// so that a page turned again and again loses nothing and keeps its size.
#pragma once

#include <string>

namespace pm {

// Turns the JPEG file `path` clockwise by 90, 180 or 270 degrees in place: the result is
// written beside it and renamed over it. An edge of the picture that is not a whole number
// of the file's blocks (8 or 16 pixels) cannot be turned losslessly and is trimmed off (at
// most 15 pixels of margin, once). False, with the file untouched, for another angle, a file
// that is not a JPEG, or any failure.
bool TurnJpegFile(const std::string& path, int degrees);

} // namespace pm
