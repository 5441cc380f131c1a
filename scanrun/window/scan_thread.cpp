// `ScanThread`: one page of a run, from the scanner's status to the page counted in the run.
//
// The thread names the page, locks the buttons and the job's panel, lets the page pipeline
// scan, process and save the page, counts it, restores the buttons and, for the jobs that
// deliver page by page (File in a single-image format, COPY), delivers it at once. Only a
// page the pipeline saved counts: a page that was stopped or that failed gives its number back
// and leaves the run as it was. `ScanBusy` is cleared last, after the delivery, so nothing
// else starts while the thread still changes the page list.
#include <atomic>
#include <cstdio>
#include <system_error>
#include <thread>

#include "imaging/pipeline/progress.h"
#include "imaging/pipeline/scan_page.h"
#include "platform/ui/controls.h"
#include "platform/ui/resources.h"
#include "platform/ui/window.h"
#include "scanrun/state/page_list.h"
#include "scanrun/state/page_naming.h"
#include "scanrun/state/run_state.h"
#include "scanrun/window/main_window_state.h"
#include "scanrun/window/scan_thread_internal.h"
#include "shell/libraries.h"

namespace pm::scanrun {

using namespace pm::ui;

namespace {

constexpr uint32_t kStringBwAsGrey = 907;

PageDeliveryHooks& DeliveryHooks() {
    static PageDeliveryHooks hooks;
    return hooks;
}

bool Is(int jobType, JobType type) {
    return jobType == static_cast<int>(type);
}

bool SingleImageFormat(uint32_t outPutType) {
    return outPutType <= 2;
}

void ClearAllPageToOne(JobType job) {
    JobInfo& info = TheJobInfo();
    info.job(job)->allPageToOne = 0;
    if (info.purpose == static_cast<uint16_t>(job))
        info.currentJob.allPageToOne = 0;
}

// Step 4: the panel and the main window while the page is scanned.
void LockForPage(Hwnd panel, int job) {
    if (panel) {
        if (Is(job, JobType::Copy)) {
            DisablePanelPreviewControls(panel, job);
            const bool scaled = TheJobInfo().copy.fitIn == 0;
            enableItem(panel, 1121, scaled);
            enableItem(panel, 1057, scaled);
        }
        SetPanelCommonControls(panel, false);
        DisablePanelPreviewControls(panel, Is(job, JobType::Copy) ? -1 : job);
    }
    DisableRunButtons();
    LockWorkerExtras(panel);
}

// Step 9 with no page left in the run: the run is over before it began.
void RunNeverStarted(Hwnd dialog, Hwnd panel, int job) {
    JobInfo& info = TheJobInfo();
    SetPanelIdleState(job);
    if (Is(job, JobType::File) && info.file.outPutType != 3 && info.file.outPutType != 4)
        ClearAllPageToOne(JobType::File);
    if (Is(job, JobType::Scan) && SingleImageFormat(info.scan.outPutType))
        ClearAllPageToOne(JobType::Scan);
    if (Is(job, JobType::Email) && info.email.outPutType != 3 && info.email.outPutType != 4)
        ClearAllPageToOne(JobType::Email);
    if (Is(job, JobType::Sorell) && panel) {
        SetPanelCommonControls(panel, true);
        for (int id :
             {1314, 1242, 1305, 1307, 1247, 1006, 1248, 1144, 1013, 1016, 1146, 1158, 1319, 1321})
            enableItem(panel, id, false);
    }
    enableItem(dialog, kDefaultsButton, true);
    enableItem(dialog, kDeliverButton, false);
    enableItem(dialog, kCloseButton, true);
    enableItem(dialog, kJobList, true);
}

void Deliver(const std::function<void(JobInfo&)>& hook) {
    if (hook)
        hook(TheJobInfo());
}

// Step 12: the page is finished for its job; File and COPY deliver it now.
void FinishPage(Hwnd dialog, Hwnd panel, int job) {
    JobInfo& info = TheJobInfo();
    JobSettings& current = info.currentJob;
    JobSettings* record = info.job(job);
    if (!record)
        return;
    record->lastScanIsOdd = current.lastScanIsOdd;
    const PageDeliveryHooks& hooks = DeliveryHooks();
    if (Is(job, JobType::File)) {
        const uint32_t out = info.file.outPutType;
        if (SingleImageFormat(out)) {
            // The delivery empties the list of what it wrote; a page it could not write stays,
            // and with it the run: the deliver button tries again, the job list stays locked.
            Deliver(hooks.saveFilePages);
            if (!LastScanCancelled)
                CopyText(LastPagePath, CurrentPagePath);
            const bool pagesHeld = info.outputCount > 0;
            char pad[16];
            std::snprintf(pad, sizeof pad, "%d", static_cast<int>(current.pad));
            setItemText(panel, kPanelDigits, pad);
            SetPanelCommonControls(panel, true);
            enableItem(dialog, kJobList, !pagesHeld);
            enableItem(dialog, kDefaultsButton, !pagesHeld);
            enableItem(dialog, kDeliverButton, pagesHeld);
            if (out == 3 || out == 4) {
                enableItem(panel, kPanelAllInOne, true);
            } else {
                ClearAllPageToOne(JobType::File);
                enableItem(panel, kPanelAllInOne, false);
            }
            enableItem(panel, kPanelFormatOptions, out == 0 || out == 3);
        }
        if (RunPageCount != 0 && !info.file.allPageToOne) {
            if (current.outPutType == 3) {
                Deliver(hooks.writeTiffPages);
            } else if (current.outPutType == 4) {
                current.tifQuality = 10;
                Deliver(hooks.writeTiffPages);
            }
            // Written: the run is over and Deliver has nothing left to do.
            if ((current.outPutType == 3 || current.outPutType == 4) && info.outputCount == 0) {
                enableItem(dialog, kJobList, true);
                enableItem(dialog, kDefaultsButton, true);
                enableItem(dialog, kDeliverButton, false);
            }
        }
    } else if (Is(job, JobType::Copy)) {
        // The delivery empties the list of what it printed; a page the printer refused stays,
        // and with it the run: the deliver button prints it again.
        if (hooks.runCopyJob)
            hooks.runCopyJob(info);
        else
            EmptyPageList(info);
        const bool pagesHeld = info.outputCount > 0;
        SetPanelCommonControls(panel, true);
        enableItem(dialog, kDeliverButton, pagesHeld);
        enableItem(dialog, kJobList, !pagesHeld);
        enableItem(dialog, kDefaultsButton, !pagesHeld);
        for (int id : {kDeleteButton, kRotate90, kRotate180, kRotate270})
            showItem(dialog, id, false);
        for (int id : {1144, 1013, 1016, 1146, 1158, 1319, 1321, 1323})
            enableItem(panel, id, false);
    }
}

void ScanThread() {
    JobInfo& info = TheJobInfo();
    MainWindowState& mw = TheMainWindow();
    Hwnd dialog = mw.hwnd();

    // Steps 1 and 2.
    HideCountdown(dialog);
    ContinueScanPending = true;
    if (!ScannerReadyForWorker())
        return;

    // Steps 3 to 5. A single-image File run starts over with every page, so its pages are
    // all named with number 1, unless pages an earlier copy could not write are still in the
    // list: then the run goes on and the new page takes the next name, not theirs. `ScanBusy` is
    // ours since the start: the claim that let the thread run.
    const int job = info.purpose;
    const bool restartsRun =
        Is(job, JobType::File) && SingleImageFormat(info.file.outPutType) && info.outputCount == 0;
    if (restartsRun) {
        RunPageCount = 0;
        EmptyPageList(info);
        PageNameCounter = 0;
    }
    char pagePath[260] = {};
    NamePageFile(info, pagePath, sizeof pagePath);
    ++mw.pagesStarted;
    Hwnd panel = mw.panel(job);
    LockForPage(panel, job);
    ShowStatusArea(info.outputCount, true, true);

    // Steps 6 and 7.
    const PageOutcome outcome =
        ScanPage(pagePath, info.currentJob.autoDeskew != 0, info.currentJob.autoCrop != 0);
    for (int id : {kPreviewButton, kScanColor, kScanGray, kScanBw})
        enableItem(dialog, id, true);

    // Steps 8 and 9. Only a saved page is in the list; anything else is not counted, so the
    // count never points the delete command at an earlier page.
    if (outcome == PageOutcome::Saved) {
        if (!Is(job, JobType::Copy))
            enableItem(dialog, kDeliverButton, true);
        RunPageCount = static_cast<uint16_t>(RunPageCount + 1);
        enableItem(dialog, kDefaultsButton, false);
        enableItem(dialog, kCloseButton, true);
        enableItem(panel, kPanelDeskew, info.currentJob.autoCrop != 0);
        enableItem(panel, kPanelCrop, true);
    } else {
        // The next page takes this one's number again. A single-image File run restarted
        // the count for this page already, and a number below 1 would name no page.
        if (PageNameCounter > 0)
            PageNameCounter = PageNameCounter - 1;
        ShowStatusArea(info.outputCount, false, false);
        if (RunPageCount == 0) {
            RunNeverStarted(dialog, panel, job);
        } else {
            enableItem(dialog, kDefaultsButton, false);
            enableItem(dialog, kDeliverButton, true);
            enableItem(dialog, kCloseButton, true);
        }
    }

    // Steps 11 and 12.
    UnlockWorkerExtras();
    for (int id : {kHelpButton, kPreviewButton, kScanColor, kScanGray, kScanBw, kCloseButton})
        enableItem(dialog, id, true);
    SetPanelIdleState(job);
    if (RunPageCount != 0)
        FinishPage(dialog, panel, job);
    // A JPEG page file cannot hold black and white: the page went in grey, and the user
    // should know why it is larger than a colour page of the same text.
    if (outcome == PageOutcome::Saved && info.currentJob.mode == 0 &&
        info.currentJob.fileFormat == PageFormatJpeg) {
        setItemText(dialog, kStatusText, loadString(kStringBwAsGrey));
        showItem(dialog, kStatusText, true);
    }

    ReleaseScanWorker();
}

} // namespace

bool ClaimScanWorker() {
    bool expected = false;
    return ScanBusy.compare_exchange_strong(expected, true);
}

void ReleaseScanWorker() {
    ScanBusy = false;
}

bool ScanWorkerRunning() {
    return ScanBusy;
}

void SetPageDeliveryHooks(PageDeliveryHooks hooks) {
    DeliveryHooks() = std::move(hooks);
}

const PageDeliveryHooks& PageDeliveryHooksInstalled() {
    return DeliveryHooks();
}

bool StartScanThread() {
    if (!ScanBusy)
        return false; // the caller claims the worker first
    if (!LaunchWorker(ScanThread)) {
        ReleaseScanWorker();
        return false;
    }
    return true;
}

void HideCountdown(Hwnd dialog) {
    setItemText(dialog, kCountdownText, "");
    showItem(dialog, kCountdownStop, false);
    showItem(dialog, kCountdownText, false);
}

bool ScannerReadyForWorker() {
    const ScannerApi* scanner = shell::TheLibraries().scannerApi;
    const int32_t status = scanner ? scanner->status() : PM_SCAN_NOT_READY;
    if (status == 0)
        return true;
    ReportScanError(status);
    ReleaseScanWorker();
    return false;
}

} // namespace pm::scanrun
