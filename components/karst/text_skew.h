// Skew of the print on a page, for when no page side is visible.
#pragma once

#include <cstdint>
#include <vector>

#include "components/karst/picture.h"

namespace karst {

// The slope angle (radians, y down; positive when lines fall to the right) of the text lines
// among the pixels where `inside` is 1; `dpi` is the picture's resolution (0 if unknown).
// False when there is too little print to tell.
bool text_skew(const Picture& picture, const std::vector<uint8_t>& inside, double dpi,
               double& slopeAngle);

} // namespace karst
