// What a page scan asks of the scanner, worked out from the current job's settings: the scan
// parameter and control records, the resolution (with the descreen set's), and the small
// rules of the pipeline (rotation of odd and even pages, block size, save quality).
#pragma once

#include <cstdint>

#include "pagemint/abi/records.h"
#include "pagemint/abi/scanner.h"
#include "platform/core/registry.h"
#include "settings/job_info.h"

namespace pm {

// Rotation after processing by "Page Orientation": 0 and 5 none, 1 90, 2 270, 3 180 for the
// page after an odd one ("Last Scan Is Odd" set), 4 180 for the page after an even one.
int RotationAngle(uint32_t pageOrientation, uint32_t lastScanIsOdd);
inline bool AlternatesPages(uint32_t pageOrientation) {
    return pageOrientation == 3 || pageOrientation == 4;
}

// Lines per read: a tenth of the page, at most 100 (and at least 1).
uint32_t BlockLines(uint32_t lines);

// The quality handed to the save: -1 (the library's default) unless "Show Compress Options"
// is on; then JPEG (1) "JPEG Quality" x 10, TIFF (2) 0 for "Tif Quality" 10 (uncompressed),
// else "Tif Quality" x 10; BMP and PNG -1.
int32_t SaveQuality(uint32_t fileFormat, bool showCompressOptions, uint32_t jpegQuality,
                    uint32_t tifQuality);

// Image type of a colour mode: 0 black and white, 3 grey, 6 colour.
int32_t ImageTypeForMode(int32_t mode);

// The printer's printable width and height in 1/300 inch, for COPY scans enlarged beyond the
// paper. The COPY delivery sets it; without it the scan area is never reduced.
using PrintableAreaQuery = bool (*)(uint32_t& width300, uint32_t& height300);
void SetPrintableAreaQuery(PrintableAreaQuery query);

// The records of one page scan. Not copyable: the descreen record points into it.
struct ScanSetup {
    int32_t mode = 2;
    uint32_t requestedDpi = 0; // the mode's "Resolution" (times "Scale" for COPY)
    uint32_t scanDpi = 0;      // what the scanner runs at (the descreen set's "Scan DPI")
    bool descreen = false;
    PmFilterRecord descreenFilter{};
    PmDescreenRecord descreenRecord{};
    PmScanParams params{};
    PmScanControl control{};

    ScanSetup() = default;
    ScanSetup(const ScanSetup&) = delete;
    ScanSetup& operator=(const ScanSetup&) = delete;
};

// Fills `setup` from `info` (`CurrentJob`, the crop frame, "Purpose", the COPY record) for a
// page scan: flags hexadecimal 4F, the scanner progress callback, `toneTable` (or null) and,
// for black and white and grey, the scanner's `sensorKind`. The descreen set is looked up
// under `userRoot`.
void PrepareScan(const JobInfo& info, const reg::Key& userRoot, const uint16_t* toneTable,
                 uint32_t sensorKind, ScanSetup& setup);

} // namespace pm
