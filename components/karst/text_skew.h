// Skew of the print on a page, for when no page side is visible or the sides mislead.
#pragma once

#include <cstdint>
#include <vector>

#include "components/karst/picture.h"

namespace karst {

// The slope angle (radians, y down; positive when lines fall to the right) of the text lines
// among the pixels where `inside` is 1; `dpi` is the picture's resolution (0 if unknown). Lines
// running down give the same turn: the angle that makes them upright.
// False when there is too little print to tell. `strength`, when given, receives how far the
// best angle's score stands above the median angle's (1.2 at the least; clear text lines give
// several times that).
bool text_skew(const Picture& picture, const std::vector<uint8_t>& inside, double dpi,
               double& slopeAngle, double* strength = nullptr);

} // namespace karst
