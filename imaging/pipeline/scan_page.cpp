// The page pipeline.
//
// The scanner fills a new image block by block: the image keeps its rows bottom-up, and the
// driver hands each block's lines bottom-up too, so the first block goes to the end of the
// pixel buffer and every further block just before the previous one; the page comes out
// upright without moving a byte. After the scan every step (detection and crop, tone,
// saturation, descreen, rotation) hands its input to the library for release with its
// result, so at most two page-sized images live at once. A step that fails keeps the image
// it was given; a stop by the user ends the page between steps. Only a page that was saved is
// appended to the page list, and every way out of the page gives back what it borrowed.
#include "imaging/pipeline/scan_page.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "imaging/pipeline/detect_crop.h"
#include "imaging/pipeline/pipeline_view.h"
#include "imaging/pipeline/progress.h"
#include "imaging/pipeline/scan_setup.h"
#include "imaging/pipeline/tone_steps.h"
#include "imaging/pipeline/tone_table.h"
#include "scanrun/state/page_list.h"
#include "scanrun/state/run_state.h"
#include "settings/program_settings.h"
#include "settings/settings_root.h"
#include "shell/libraries.h"

namespace pm {
namespace {

std::atomic<bool> largeImage{false};
std::atomic<bool> bwAsGrey{false};

// What the page borrowed and gives back however it ends: the progress controls, the grey
// settings of a black-and-white page scanned as grey, and the status timer.
class PageEnd {
  public:
    PageEnd(JobSettings& job, PipelineView& view) : job_(job), view_(view) {
        view_.stopStatusTimer();
        bwAsGrey = false;
    }
    ~PageEnd() {
        view_.showProgress(false);
        if (bwAsGrey) {
            job_.gray = savedGrey_;
            job_.mode = static_cast<int32_t>(ColorMode::BW);
        }
        bwAsGrey = false;
        view_.startStatusTimer();
    }
    PageEnd(const PageEnd&) = delete;
    PageEnd& operator=(const PageEnd&) = delete;

    // Black and white is scanned as grey with the black-and-white resolution and brightness,
    // so the page can be found on the lid; it is thresholded after cropping.
    void scanBwAsGrey() {
        savedGrey_ = job_.gray;
        bwAsGrey = true;
        job_.mode = static_cast<int32_t>(ColorMode::Gray);
        job_.gray = ToneScanSettings{};
        job_.gray.resolution = job_.bw.resolution;
        job_.gray.brightness = job_.bw.brightness;
        job_.gray.gamma = 100;
    }

  private:
    JobSettings& job_;
    PipelineView& view_;
    ToneScanSettings savedGrey_{};
};

struct ReadResult {
    int32_t error = 0;
    uint32_t remaining = 0;
};

ReadResult ReadPage(const ScannerApi* scanner, PmImage* page, const PmImageSize& size,
                    PipelineView& view) {
    const uint32_t lines = size.lines;
    const size_t bytesPerLine = size.bytesPerLine;
    const uint32_t block = BlockLines(lines);
    uint8_t* next = pm_image_bits(page) + lines * bytesPerLine; // the end of the buffer
    ReadResult r{0, lines};
    uint32_t ask = std::min(block, r.remaining);
    while (r.error == 0 && r.remaining && !CancelRequested) {
        uint8_t* destination = next - ask * bytesPerLine;
        uint32_t got = 0;
        r.error = scanner->read(destination, static_cast<uint32_t>(ask * bytesPerLine), &got);
        got = std::min(got, ask);
        if (got < ask && got) // a short block still ends right below the previous one
            std::memmove(next - got * bytesPerLine, destination, got * bytesPerLine);
        if (r.error == 0 && got == 0)
            r.error = PM_SCAN_IO_ERROR; // a driver that stops delivering would hold us forever
        next -= got * bytesPerLine;
        r.remaining -= got;
        ask = std::min(block, r.remaining);
        view.progress(static_cast<int>(100 - uint64_t{r.remaining} * 100 / lines));
    }
    return r;
}

// Status text and a fresh bar for a processing step of a large page.
PmProgressFn StepProgress(PipelineView& view, int stringId) {
    if (!largeImage)
        return nullptr;
    view.status(stringId);
    view.showProgress(true);
    view.progress(0);
    return OperationProgress;
}

PageOutcome Stopped() {
    return CancelRequested ? PageOutcome::Cancelled : PageOutcome::Failed;
}

} // namespace

bool PageIsLarge() {
    return largeImage;
}
bool ScanningBwAsGrey() {
    return bwAsGrey;
}

PageOutcome ScanPage(const char* pagePath, bool deskew, bool crop) {
    const auto& libs = shell::TheLibraries();
    JobInfo& info = TheJobInfo();
    JobSettings& job = info.currentJob;
    PipelineView& view = ThePipelineView();
    largeImage = false;
    PageEnd end(job, view);

    const int angle = RotationAngle(job.pageOrientation, job.lastScanIsOdd);
    const bool cropPage = crop || deskew;
    if (cropPage) {
        if (job.mode == static_cast<int32_t>(ColorMode::BW))
            end.scanBwAsGrey();
        if (info.cropLeft < 40)
            info.cropLeft += 114;
    }
    const ImageLibApi* il = libs.imageApi;
    const ScannerApi* scanner = libs.scannerApi;
    if (!il || !scanner || !pagePath || !*pagePath)
        return PageOutcome::Failed;

    // The scanner applies the tone itself unless the page must be seen first.
    ToneTableHolder scannerTone;
    const uint32_t autoDensity = job.mode == 2 ? job.color.autoDensity : job.gray.autoDensity;
    if (autoDensity == 0 && !crop) {
        PreviewImages* images = view.preview();
        BuildToneTable(job, images ? images->frameA.get() : nullptr, scannerTone.table, true);
    }
    const PmScanSourceInfo* source = libs.scannerInfo ? libs.scannerInfo->sources[0] : nullptr;
    ScanSetup setup;
    PrepareScan(info, TheSettingsRoot().userRoot(), scannerTone.entries(),
                source ? source->sensorKind : 0, setup);
    const int32_t type = ImageTypeForMode(setup.mode);

    PmImageSize size{};
    if (const int32_t error = scanner->frameSize(&setup.params, &size)) {
        ReportScanError(error);
        return PageOutcome::Failed;
    }
    uint64_t rawBytes = uint64_t{size.bytesPerLine} * size.lines;
    if (setup.descreen) {
        PmScanParams output = setup.params;
        output.xdpi = output.ydpi = setup.requestedDpi;
        PmImageSize outSize{};
        if (scanner->frameSize(&output, &outSize) == 0) {
            setup.descreenRecord.outputWidth = outSize.pixelsPerLine;
            setup.descreenRecord.outputHeight = outSize.lines;
            rawBytes = std::max(rawBytes, uint64_t{outSize.bytesPerLine} * outSize.lines);
        }
    }
    if (rawBytes >= TheProgramSettings().imageSizeThreshold) {
        largeImage = true;
        view.status(kStringNoMemory);
    }

    const int32_t dpi = static_cast<int32_t>(setup.scanDpi);
    ImageHandle page(il->createImage(0, type, 0, static_cast<int32_t>(size.pixelsPerLine),
                                     static_cast<int32_t>(size.bytesPerLine),
                                     static_cast<int32_t>(size.lines), dpi, dpi, 1, 1, 7, 0),
                     il);
    if (!page || page->header->stride != static_cast<int32_t>(size.bytesPerLine)) {
        ReportScanError(PM_SCAN_NO_MEMORY);
        return PageOutcome::Failed;
    }

    ResetScannerProgress();
    CancelRequested = false;
    int32_t error = scanner->start(&setup.control);
    ReleaseToneTable(scannerTone.table); // the driver keeps its own copy
    if (error) {
        ReportScanError(error);
        return Stopped();
    }
    CancelRequested = false;

    view.status(kStringReadingPage);
    view.progress(0);
    const ReadResult read = ReadPage(scanner, page.get(), size, view);
    scanner->end();
    if (read.remaining) {
        ReportScanError(read.error);
        return Stopped();
    }

    if (cropPage) {
        view.status(kStringDetectingPage);
        view.showProgress(false);
        page = DetectAndCropPage(std::move(page), deskew, true,
                                 largeImage ? OperationProgress : nullptr);
        if (CancelRequested)
            return PageOutcome::Cancelled;
        if (bwAsGrey) {
            const int32_t methodThreshold[2] = {3, 127};
            const PmConvertOptions options{7, 0, methodThreshold};
            page.replaceWith(
                [&](PmImage* in) { return il->convertImage(in, PM_IMAGE_BW, &options, 0, 0, 0); });
            job.mode = static_cast<int32_t>(ColorMode::BW);
        }
    }

    const int32_t mode = job.mode;
    const uint32_t densityNow = mode == 2 ? job.color.autoDensity : job.gray.autoDensity;
    if ((mode == 1 || mode == 2) && (densityNow || cropPage)) {
        ToneTableHolder tone;
        // Neutral settings give the identity: a full pass over the page for nothing.
        if (BuildToneTable(job, page.get(), tone.table, false) &&
            !IsIdentityToneTable(tone.table)) {
            ApplyTone(page, tone.table, StepProgress(view, kStringToning));
        }
        if (CancelRequested)
            return PageOutcome::Cancelled;
    }

    if (mode == 2)
        ApplySaturation(page, job.color.baohe);
    if (setup.descreen && libs.karstApi && libs.karstApi->descreen) {
        PmDescreenRecord record = setup.descreenRecord;
        if (cropPage) { // the output keeps the cropped page's proportions
            const PmImageHeader* h = page->header;
            record.outputWidth = static_cast<uint32_t>(int64_t{h->width} * setup.requestedDpi /
                                                       std::max<int32_t>(h->xdpi, 1));
            record.outputHeight = static_cast<uint32_t>(int64_t{h->height} * setup.requestedDpi /
                                                        std::max<int32_t>(h->ydpi, 1));
        }
        const PmProgressFn progress = StepProgress(view, kStringDescreening);
        page.replaceWith([&](PmImage* in) {
            return libs.karstApi->descreen(in, &record, 0, progress, nullptr);
        });
    }
    if (angle != 0) {
        const PmFillColour black{};
        const PmProgressFn progress = StepProgress(view, kStringRotating);
        page.replaceWith(
            [&](PmImage* in) { return il->rotateImage(in, angle, &black, 0, progress, nullptr); });
    }
    if (CancelRequested)
        return PageOutcome::Cancelled;

    const PmSaveOptions options{0, SaveQuality(job.fileFormat,
                                               TheProgramSettings().showCompressOptions != 0,
                                               job.jpegQuality, job.tifQuality)};
    const PmProgressFn progress = StepProgress(view, kStringSaving);
    const int32_t saved = il->saveImage(pagePath, static_cast<int32_t>(job.fileFormat), &options,
                                        page.get(), progress, nullptr);
    LastPageJobType = info.purpose;
    if (saved != 0) {
        if (saved == PM_IL_CANNOT_WRITE)
            view.showError(kStringCannotSave);
        return Stopped();
    }
    if (!AppendPageFile(info, pagePath)) {
        std::remove(pagePath); // a page the run cannot hold must not linger as a stray file
        return PageOutcome::Failed;
    }
    ++SavedPageCounter;
    CopyText(LastPagePath, pagePath);
    LastScanCancelled = false;
    // Only a kept page counts as the odd or even one.
    if (AlternatesPages(job.pageOrientation))
        job.lastScanIsOdd = job.lastScanIsOdd ? 0 : 1;
    CancelRequested = false; // the page is kept: a stop pressed now has nothing left to stop

    const double widthInches = double(page->header->width) / std::max(page->header->xdpi, 1);
    const double heightInches = double(page->header->height) / std::max(page->header->ydpi, 1);
    if (largeImage)
        page.replaceWith([&](PmImage* in) { return il->resampleImage(in, 100, 100, 0, 0, 0); });
    view.pageSaved(std::move(page), widthInches, heightInches);
    return PageOutcome::Saved;
}

} // namespace pm
