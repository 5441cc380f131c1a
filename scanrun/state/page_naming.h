// `NamePageFile`: the path under which the next scanned page is saved, and its format.
//
// TempFolder + stem + the running number (at least four digits) + "." + extension. The format
// follows the job so that deliveries that only copy page files get the output format at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "settings/job_info.h"

namespace pm {

// Save format codes in "File Format".
enum PageFormat : uint32_t {
    PageFormatBmp = 0,
    PageFormatJpeg = 1,
    PageFormatTiff = 2,
    PageFormatPng = 3
};

// The format of the page files a job with `outPutType` keeps.
PageFormat PageFormatOf(uint16_t purpose, uint32_t outPutType);

// Adds 1 to `PageNameCounter`, writes the path into `path` (`size` bytes, 260 by default) and
// `CurrentPagePath`, stores the save format in `CurrentJob`'s "File Format". Always 1.
int32_t NamePageFile(JobInfo& info, char* path, size_t size = 260);

} // namespace pm
