// The tone table of a scan: brightness, contrast and gamma of the current colour mode, the
// installation's default gamma, and for automatic density the levels found in an analysis
// image. One table serves the scanner (its entries are the sensor's levels) or an 8-bit image
// after the scan, and the preview window's processed frame.
#pragma once

#include <cstdint>

#include "imaging/pipeline/pipeline_view.h"
#include "settings/job_info.h"

namespace pm {

// `BuildToneTable`: fills `table` for `settings`' "Mode" (0 black and white, 1 grey, 2
// colour). For the scanner the table has 2^depth entries (the sensor's input bit depth) and
// the levels are shifted by depth - 8; otherwise 256 entries. `analysis` (may be null) is
// read only when the mode's "Auto Density" is set. Entries the table held before are
// released. False, and no table, when a library step failed.
bool BuildToneTable(const JobSettings& settings, PmImage* analysis, PmToneTable& table,
                    bool forScanner);

// The levels found in one analysis image for one mode, kept by a caller that builds table
// after table from the same frame (the settings previews while a slider moves): the analysis
// of a page-sized frame costs far more than the table.
struct LevelsMemo {
    const PmImage* image = nullptr; // frame copy B the levels were found in
    int mode = -1;
    PmLevelsRecord found{};
};

// The preview form: 256 entries, `CurrentJob`'s settings for `mode` (its "Mode" becomes
// `mode`), and frame copy B of `images` as the analysis image, turned grey first for mode 1
// (conversion method by the scanner's sensor kind). With `memo`, levels found before in the
// same frame for the same mode are taken from it, and new ones are kept there.
bool BuildPreviewToneTable(int mode, PmToneTable& table, const PreviewImages* images,
                           LevelsMemo* memo = nullptr);

// True when the table leaves every level as it is, so applying it can be skipped.
bool IsIdentityToneTable(const PmToneTable& table);

// Grey conversion method for the scanner's sensor kind: 0, 1, 2, 3 give 3, 0, 1, 2.
int32_t GreyMethodForSensor(uint32_t sensorKind);

} // namespace pm
