// The states the scan thread and the preview thread give the main window's buttons and the
// selected job's panel: locked while a page is scanned, idle afterwards. Each job panel has
// its own rules, chiefly which format and option controls a run in progress may still change.
#include "platform/ui/controls.h"
#include "platform/ui/window.h"
#include "scanrun/window/main_window_panels.h"
#include "scanrun/window/main_window_state.h"
#include "scanrun/window/scan_thread_internal.h"
#include "shell/tray_window.h"

namespace pm::scanrun {

using namespace pm::ui;

namespace {

constexpr int kCommonControls[9] = {kPanelTarget,        kPanelEngineOptions, kPanelFormat,
                                    kPanelFormatOptions, kPanelAllInOne,      1013,
                                    kPanelBrowse,        kPanelPrefix,        kPanelDigits};
// The COPY panel's printer and copy controls, its scale box and its text.
constexpr int kCopyControls[6] = {1162, 3011, 1165, 1121, 1316, 1164};
constexpr int kCopyFitIn = 1165, kCopyCenter = 1316, kCopyScale = 1121, kCopyText = 1057;
constexpr int kRunButtons[9] = {kJobList,       kDefaultsButton, kHelpButton,
                                kDeliverButton, kCloseButton,    kPreviewButton,
                                kScanColor,     kScanGray,       kScanBw};

// Controls the lock tables leave live although the worker owns what they change: the panel's
// orientation list and digits spin write `CurrentJob`, the close-if-empty button frees the
// defaults button, the tool button opens the page list's last file. A worker locks them with
// the rest and gives each the state it had back.
constexpr int kExtraPanelControls[2] = {kPanelOrientation, kPanelDigitsSpin};
constexpr int kExtraMainControls[2] = {kCloseIfEmpty, kExplorerTool};
struct ExtraLock {
    Hwnd panel;
    bool panelWas[2] = {};
    bool mainWas[2] = {};
    bool held = false;
};
ExtraLock& TheExtraLock() {
    static ExtraLock lock; // touched only by the worker that holds the claim
    return lock;
}

bool Is(int jobType, JobType type) {
    return jobType == static_cast<int>(type);
}

// Clears a job's "All Page to One", in `CurrentJob` too while it is the selected job's copy.
void ClearAllPageToOne(JobType job) {
    JobInfo& info = TheJobInfo();
    info.job(job)->allPageToOne = 0;
    if (info.purpose == static_cast<uint16_t>(job))
        info.currentJob.allPageToOne = 0;
}

bool OneOf(uint32_t value, std::initializer_list<uint32_t> values) {
    for (uint32_t v : values)
        if (v == value)
            return true;
    return false;
}

} // namespace

void SetPanelCommonControls(Hwnd panel, bool enabled) {
    for (int id : kCommonControls)
        enableItem(panel, id, enabled);
}

void LockWorkerExtras(Hwnd panel) {
    ExtraLock& lock = TheExtraLock();
    Hwnd dialog = TheMainWindow().hwnd();
    if (lock.held)
        return;
    lock.panel = panel;
    for (int i = 0; i < 2; ++i) {
        lock.panelWas[i] = panel && isWindowEnabled(getDlgItem(panel, kExtraPanelControls[i]));
        lock.mainWas[i] = dialog && isWindowEnabled(getDlgItem(dialog, kExtraMainControls[i]));
        if (panel)
            enableItem(panel, kExtraPanelControls[i], false);
        if (dialog)
            enableItem(dialog, kExtraMainControls[i], false);
    }
    lock.held = true;
}

void UnlockWorkerExtras() {
    ExtraLock& lock = TheExtraLock();
    if (!lock.held)
        return;
    Hwnd dialog = TheMainWindow().hwnd();
    for (int i = 0; i < 2; ++i) {
        if (lock.panel)
            enableItem(lock.panel, kExtraPanelControls[i], lock.panelWas[i]);
        if (dialog)
            enableItem(dialog, kExtraMainControls[i], lock.mainWas[i]);
    }
    lock.held = false;
}

void DisableRunButtons() {
    if (Hwnd dialog = TheMainWindow().hwnd())
        for (int id : kRunButtons)
            enableItem(dialog, id, false);
}

void DisablePanelPreviewControls(Hwnd panel, int jobType) {
    enableItem(panel, kPanelCrop, false);
    enableItem(panel, kPanelDeskew, false);
    if (Is(jobType, JobType::Copy))
        for (int id : kCopyControls)
            enableItem(panel, id, false);
    if (Is(jobType, JobType::Scan))
        enableItem(panel, kPanelAppList, false);
}

void SetPanelIdleState(int jobType) {
    Hwnd panel = TheMainWindow().panel(jobType);
    Hwnd dialog = TheMainWindow().hwnd();
    if (!panel || !IsJobType(jobType))
        return;
    JobInfo& info = TheJobInfo();
    const JobSettings& current = info.currentJob;
    const JobSettings& record = *info.job(jobType);
    const JobAvailability& have = TheJobAvailability();
    auto enable = [panel](int id, bool on) { enableItem(panel, id, on); };
    const uint32_t target = record.target;
    const uint32_t out = record.outPutType;

    switch (static_cast<JobType>(jobType)) {
    case JobType::Pdf:
        SetPanelCommonControls(panel, true);
        enable(kPanelFormat, false);
        enable(kPanelAllInOne, true);
        enable(kPanelFormatOptions, OneOf(target, {0, 1, 4}));
        enable(kPanelEngineOptions, (target == 1 && have.readiris) ||
                                        (target == 2 && have.abbyyPdf) ||
                                        (target == 4 && have.tavrin) ||
                                        (target == kTesseractTarget && have.tesseract));
        break;
    case JobType::Ocr:
        SetPanelCommonControls(panel, true);
        enable(kPanelFormat, false);
        enable(kPanelAllInOne, true);
        enable(kPanelFormatOptions, target == 0);
        enable(kPanelEngineOptions, (target == 0 && have.readiris) ||
                                        (target == 1 && have.abbyyEngine && !have.sprintBasic) ||
                                        (target == 4 && have.tavrin) ||
                                        (target == kTesseractTarget && have.tesseract));
        break;
    case JobType::File:
        SetPanelCommonControls(panel, true);
        enable(kPanelAllInOne, current.outPutType > 2);
        enable(kPanelTarget, false);
        if (OneOf(out, {3, 4, 5})) {
            enable(kPanelAllInOne, true);
            enable(kPanelFormat, false);
        } else {
            ClearAllPageToOne(JobType::File);
            enable(kPanelAllInOne, false);
        }
        enable(kPanelFormatOptions, OneOf(out, {0, 3, 5}));
        // Multi-page TIFF written page by page: nothing waits to be delivered.
        if (!record.allPageToOne && (out == 3 || out == 4)) {
            enableItem(dialog, kJobList, true);
            enableItem(dialog, kDeliverButton, false);
            enable(kPanelAllInOne, true);
            enable(kPanelFormat, true);
        }
        break;
    case JobType::Scan:
        SetPanelCommonControls(panel, true);
        enable(kPanelAllInOne, current.outPutType > 2);
        enable(kPanelAppList, true);
        enable(kPanelFormat, false);
        if (out <= 2) {
            ClearAllPageToOne(JobType::Scan);
            enable(kPanelAllInOne, false);
        } else {
            enable(kPanelAllInOne, true);
        }
        enable(kPanelFormatOptions, OneOf(out, {0, 3, 5}));
        enable(kPanelTarget, have.scanApps);
        break;
    case JobType::Copy:
        for (int id : kCopyControls)
            enable(id, true);
        if (info.copy.fitIn == 0) {
            enable(kCopyScale, true);
            enable(kCopyText, true);
        } else {
            checkDlgButton(panel, kCopyFitIn, BST_CHECKED);
            enable(kCopyScale, false);
            enable(kCopyText, false);
        }
        if (info.copy.center)
            checkDlgButton(panel, kCopyCenter, BST_CHECKED);
        break;
    case JobType::Email:
        SetPanelCommonControls(panel, true);
        enable(kPanelAllInOne, current.outPutType > 2);
        enable(kPanelFormat, false);
        if (OneOf(out, {3, 4, 5})) {
            enable(kPanelAllInOne, true);
        } else {
            ClearAllPageToOne(JobType::Email);
            enable(kPanelAllInOne, false);
        }
        enable(kPanelFormatOptions, OneOf(out, {0, 3, 5}));
        break;
    case JobType::Sorell:
        enable(kPanelTarget, true);
        break;
    }
    enable(kPanelDeskew, current.autoCrop != 0);
    enable(kPanelCrop, true);
}

void StopStatusTimer() {
    if (Hwnd tray = shell::TheTrayWindow())
        killTimer(tray, shell::kStatusTimer);
}

void StartStatusTimer() {
    if (Hwnd tray = shell::TheTrayWindow())
        setTimer(tray, shell::kStatusTimer, 1000);
}

} // namespace pm::scanrun
