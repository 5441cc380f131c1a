// Colour saturation.
#pragma once

#include "pagemint/abi/image.h"

namespace karst {

// A new image with each colour moved away from (or, for a negative amount, towards) its own
// grey by the factor 1 + amount; -1 gives grey. Grey and black-and-white images come back as
// copies. Null when memory is short.
PmImage* saturate_image(const PmImage* image, double amount);

} // namespace karst
