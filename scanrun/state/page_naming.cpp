/*
 * Chooses stem, extension and save format from the job's purpose and output type, and builds the
 * next numbered page path from them. ChooseName serves both public functions, so the format
 * PageFormatOf reports matches the one NamePageFile stores. Only NamePageFile changes state.
 */
#include "scanrun/state/page_naming.h"

#include <cstdio>
#include <string>

#include "scanrun/state/run_state.h"

namespace pm {

namespace {

struct PageName {
    const char* stem;
    const char* extension;
    PageFormat format;
};

PageName ChooseName(uint16_t purpose, uint32_t outPutType) {
    switch (static_cast<JobType>(purpose)) {
    case JobType::Pdf:
        return {"Image", "jpg", PageFormatJpeg};
    case JobType::File:
    case JobType::Scan:
    case JobType::Email:
        if (outPutType == 0)
            return {"Image", "jpg", PageFormatJpeg};
        if (outPutType == 2)
            return {"Image", "png", PageFormatPng};
        return {"Image", "bmp", PageFormatBmp};
    case JobType::Copy:
        return {"untitled", "bmp", PageFormatBmp};
    case JobType::Ocr:
    case JobType::Sorell:
        break;
    }
    // Reached by Ocr and Sorell, and by a purpose number that matches no case.
    return {"Image", "bmp", PageFormatBmp};
}

} // namespace

PageFormat PageFormatOf(uint16_t purpose, uint32_t outPutType) {
    return ChooseName(purpose, outPutType).format;
}

int32_t NamePageFile(JobInfo& info, char* path, size_t size) {
    // Counted up before use, so the first page after a reset to 0 is "0001".
    const int32_t number = ++PageNameCounter;
    const PageName name = ChooseName(info.purpose, info.currentJob.outPutType);
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04d", number); // more digits past 9999, no roll-over
    // No separator is added, so TempFolder has to end in '/'.
    const std::string pagePath =
        std::string(TempFolder) + name.stem + digits + "." + name.extension;
    CopyText(CurrentPagePath, pagePath);
    if (path && size)
        CopyText(path, size, pagePath);
    info.currentJob.fileFormat = name.format;
    return 1;
}

} // namespace pm
