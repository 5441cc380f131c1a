// Removal of the halftone screen of printed pictures, with the change to the output size.
#pragma once

#include "components/karst/resample.h"
#include "pagemint/abi/image.h"
#include "pagemint/abi/records.h"

namespace karst {

// A new image of the record's output size and resolution, or null (bad input, short memory,
// cancelled). Grey and colour images only.
PmImage* descreen_image(const PmImage* image, const PmDescreenRecord& record,
                        const Progress& progress);

} // namespace karst
