/*
 * Works out the geometry, resolution and records of one page scan, beside a few pure lookup rules
 * for pages and saved files. PrepareScan settles mode and resolution first, applies the COPY
 * scale, lets the descreen choice replace the scan resolution, and fills the records last, because
 * each step reads what the earlier ones left in the setup. The printable area callback is the only
 * state kept between calls.
 */
#include "imaging/pipeline/scan_setup.h"

#include <algorithm>
#include <atomic>

#include "imaging/params/parameter_sets.h"
#include "imaging/pipeline/progress.h"

namespace pm {
namespace {

std::atomic<PrintableAreaQuery> printableArea{nullptr};

} // namespace

int RotationAngle(uint32_t pageOrientation, uint32_t lastScanIsOdd) {
    switch (pageOrientation) {
    case 1:
        return 90;
    case 2:
        return 270;
    // The flag counts only here and in case 4, with opposite results: a non-zero flag turns the
    // page here and leaves it upright there.
    case 3:
        return lastScanIsOdd ? 180 : 0;
    case 4:
        return lastScanIsOdd ? 0 : 180;
    default:
        return 0;
    }
}

uint32_t BlockLines(uint32_t lines) {
    // 550 lines give 55 and 3000 give 100; 7 lines divide to 0, which the outer bound raises to 1.
    return std::max(1u, std::min(lines / 10, 100u));
}

int32_t SaveQuality(uint32_t fileFormat, bool showCompressOptions, uint32_t jpegQuality,
                    uint32_t tifQuality) {
    if (!showCompressOptions)
        return -1;
    switch (fileFormat) {
    case PM_FORMAT_JPEG:
        return static_cast<int32_t>(jpegQuality * 10);
    case PM_FORMAT_TIFF:
        return tifQuality == 10 ? 0 : static_cast<int32_t>(tifQuality * 10);
    default:
        return -1;
    }
}

int32_t ImageTypeForMode(int32_t mode) {
    return mode == 0 ? PM_IMAGE_BW : mode == 1 ? PM_IMAGE_GREY : PM_IMAGE_COLOUR;
}

void SetPrintableAreaQuery(PrintableAreaQuery query) {
    printableArea = query;
}

void PrepareScan(const JobInfo& info, const reg::Key& userRoot, const uint16_t* toneTable,
                 uint32_t sensorKind, ScanSetup& setup) {
    const JobSettings& job = info.currentJob;
    setup.mode = std::clamp(job.mode, 0, 2);
    setup.requestedDpi = setup.mode == 0   ? job.bw.resolution
                         : setup.mode == 1 ? job.gray.resolution
                                           : job.color.resolution;

    double width = (info.cropRight - info.cropLeft) / 1000.0;
    double height = (info.cropBottom - info.cropTop) / 1000.0;
    // A COPY enlarged or reduced without fitting: the scale goes into the resolution, so the
    // descreen set below is chosen for the resolution really printed.
    if (static_cast<JobType>(info.purpose) == JobType::Copy && info.copy.fitIn == 0) {
        const uint32_t scale = info.copy.scale;
        // Multiplied in 64 bits so that a large scale cannot wrap before the division: 300 dpi at
        // 150 percent becomes 450.
        setup.requestedDpi = static_cast<uint32_t>(uint64_t{setup.requestedDpi} * scale / 100);
        uint32_t printableW = 0, printableH = 0;
        // Loaded once, so the null test and the call see the same pointer even if
        // SetPrintableAreaQuery runs in between.
        const PrintableAreaQuery query = printableArea;
        if (scale > 100 && query && query(printableW, printableH)) {
            // Sizes are in inches here. At scale 200 a crop 8.5 wide would print 17 wide; with
            // printableW 2400 (8 inches) the scan width is cut to 4. The left and top edges stay
            // put.
            if (width * scale / 100 > printableW / 300.0)
                width = printableW / 300.0 * 100 / scale;
            if (height * scale / 100 > printableH / 300.0)
                height = printableH / 300.0 * 100 / scale;
        }
    }

    setup.scanDpi = setup.requestedDpi;
    setup.descreen = false;
    setup.descreenRecord = PmDescreenRecord{};
    if (setup.mode != 0) {
        const ToneScanSettings& tone = setup.mode == 2 ? job.color : job.gray;
        setup.descreen =
            ChooseDescreenSet(userRoot, tone.descreen, setup.requestedDpi, setup.scanDpi,
                              setup.descreenRecord, setup.descreenFilter);
        // Without a descreen set the requested resolution holds, whatever the call left in
        // scanDpi.
        if (!setup.descreen)
            setup.scanDpi = setup.requestedDpi;
    }

    PmScanParams& p = setup.params;
    p = PmScanParams{};
    p.colourMode = static_cast<uint32_t>(setup.mode);
    p.bitsPerPixel = setup.mode == 0 ? 1 : 8;
    p.xdpi = p.ydpi = setup.scanDpi;
    p.left = info.cropLeft / 1000.0;
    p.top = info.cropTop / 1000.0;
    p.width = width;
    p.height = height;
    p.one = 1;
    p.two = 2;

    PmScanControl& c = setup.control;
    c = PmScanControl{};
    // The control record points at this setup's own params and at the caller's tone table, so both
    // must stay alive and in place while the record is in use.
    c.params = &setup.params;
    c.flags = PM_SCAN_FLAGS_PAGE;
    c.progress = ScannerProgress;
    c.toneTable = toneTable;
    if (setup.mode != 2)
        c.sensorKind = sensorKind;
}

} // namespace pm
