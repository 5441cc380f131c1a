#include "imaging/pipeline/progress.h"

#include <atomic>

#include "imaging/pipeline/pipeline_view.h"
#include "pagemint/abi/scanner.h"
#include "scanrun/state/run_state.h"

namespace pm {
namespace {

// The scanner's countdown: the lines it announced first (0 before the first event 1) and the
// percentage last shown. Only the scan or preview thread under way touches them.
std::atomic<int32_t> countdownStart{0};
std::atomic<int32_t> lastPercent{-1};

} // namespace

int32_t OperationProgress(uint32_t total, uint32_t done, void*) {
    const int percent = total ? static_cast<int>(uint64_t{done} * 100 / total) : 0;
    ThePipelineView().progress(percent);
    return CancelRequested ? 1 : 0;
}

void ResetScannerProgress() {
    countdownStart = 0;
    lastPercent = -1;
}

int32_t ScannerProgress(int32_t event, int32_t value) {
    PipelineView& view = ThePipelineView();
    switch (event) {
    case 0:
        view.showProgress(false);
        view.status(kStringWarmingUp);
        return 0;
    case 1:
        break;
    case 2:
        view.status(kStringScanDone);
        view.showProgress(false);
        ResetScannerProgress();
        return 0;
    default:
        return 0;
    }
    if (countdownStart == 0 && value > 0) {
        countdownStart = value;
        lastPercent = 0;
        view.showProgress(true);
        view.status(kStringScanning);
        view.progress(0);
        CancelRequested = false;
    } else if (const int32_t start = countdownStart; start > 0) {
        int percent = static_cast<int>((int64_t{start} - value) * 100 / start);
        if (percent > 100 || percent < 0)
            percent = 0;
        if (percent != lastPercent) {
            lastPercent = percent;
            view.progress(percent);
        }
    }
    if (value != 0 && !CancelRequested)
        return 0;
    // The end of the lines, or a stop: the countdown is over. A stop stays in
    // `CancelRequested`, which is how the scan thread learns that the page was dropped.
    ResetScannerProgress();
    return PM_SCAN_CANCELLED;
}

int ScannerErrorStringId(int32_t code) {
    switch (code) {
    case PM_SCAN_NOT_READY:
        return kStringScannerNotReady;
    case PM_SCAN_BUSY:
        return kStringScannerBusy;
    case PM_SCAN_NO_MEMORY:
        return kStringNoMemory;
    case PM_SCAN_IO_ERROR:
        return kStringScannerBusy;
    case PM_SCAN_BAD_ARGUMENT:
        return kStringScannerRefused;
    case 0:
    case PM_SCAN_CANCELLED:
        return 0;
    default:
        // A failure nobody named still stops the page: the user must learn of it, and the
        // code is what a support request needs.
        return kStringScannerError;
    }
}

void ReportScanError(int32_t code) {
    const int id = ScannerErrorStringId(code);
    if (id == kStringScannerError)
        ThePipelineView().showCodedError(id, code);
    else if (id)
        ThePipelineView().showError(id);
}

} // namespace pm
