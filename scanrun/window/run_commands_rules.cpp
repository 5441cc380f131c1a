// The rules of the run commands that need no window: which extension the delete command
// gives a page's output file, and how a rotated page is saved.
#include "pagemint/abi/records.h"
#include "scanrun/state/run_state.h"
#include "scanrun/window/run_commands.h"
#include "settings/program_settings.h"

namespace pm::scanrun {

namespace {

bool IsJob(int purpose, JobType type) {
    return purpose == static_cast<int>(type);
}

} // namespace

// DeleteLastPage keeps only the `pageFileType` of the answer, storing it in the job info.
PageFileKind OutputKindForDelete(int purpose, uint32_t outPutType) {
    const bool imageJob = IsJob(purpose, JobType::File) || IsJob(purpose, JobType::Scan) ||
                          IsJob(purpose, JobType::Email);
    // Past this test `outPutType` can only be 0 or 2, so the two-way choice below covers both. A
    // File job with type 3 gets "bmp"/0 here.
    if (!imageJob || outPutType == 1 || outPutType > 2)
        return {"bmp", 0};
    return outPutType == 0 ? PageFileKind{"jpg", 1} : PageFileKind{"png", 3};
}

// For JPEG, RotateLastPage first tries to turn the file without decoding; the quality counts only
// when it has to save the picture again.
RotateSave RotateSaveFormat() {
    const JobInfo& info = TheJobInfo();
    const JobSettings& current = info.currentJob;
    // Quality stays -1 when the compress options are hidden or `fileFormat` is neither JPEG nor
    // TIFF. Otherwise the setting is multiplied by ten, so 7 gives 70, except that a TIFF setting
    // of 10 gives 0.
    RotateSave save{PM_FORMAT_BMP, -1};
    if (TheProgramSettings().showCompressOptions) {
        if (current.fileFormat == PM_FORMAT_JPEG)
            save.quality = current.jpegQuality * 10;
        else if (current.fileFormat == PM_FORMAT_TIFF)
            save.quality = current.tifQuality == 10 ? 0 : current.tifQuality * 10;
    }
    const int purpose = info.purpose;
    switch (LastPageJobType.load()) {
    case 0: // PDF
    case 1: // OCR
        // The job selected now decides, not the case label: either kind of page is saved as JPEG
        // while PDF is selected, else as BMP.
        save.format = IsJob(purpose, JobType::Pdf) ? PM_FORMAT_JPEG : PM_FORMAT_BMP;
        break;
    case 2: // File
        switch (current.outPutType) {
        case 0:
            save.format = PM_FORMAT_JPEG;
            break;
        case 2:
            save.format = PM_FORMAT_PNG;
            break;
        case 3:
        case 4:
            // TIFF needs the File job still selected and its pages kept in separate files.
            save.format = IsJob(purpose, JobType::File) && !info.file.allPageToOne ? PM_FORMAT_TIFF
                                                                                   : PM_FORMAT_BMP;
            break;
        default:
            save.format = PM_FORMAT_BMP;
            break;
        }
        break;
    case 3: // Scan
    case 5: // Email
        save.format = current.outPutType == 0   ? PM_FORMAT_JPEG
                      : current.outPutType == 2 ? PM_FORMAT_PNG
                                                : PM_FORMAT_BMP;
        break;
    default: // COPY, Sorell
        save.format = PM_FORMAT_BMP;
        break;
    }
    return save;
}

} // namespace pm::scanrun
