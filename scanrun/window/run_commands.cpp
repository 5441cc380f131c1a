// The run commands of the main window: starting a scan, deleting, rotating and opening the
// last page, and handing the run to its delivery. They run on the user-interface thread and
// change the page list only while no scan runs.
#include "scanrun/window/run_commands.h"

#include <cstring>
#include <string>
#include <unistd.h>

#include "imaging/pipeline/jpeg_turn.h"
#include "platform/core/process.h"
#include "platform/ui/controls.h"
#include "platform/ui/shell_dialogs.h"
#include "platform/ui/window.h"
#include "scanrun/state/page_list.h"
#include "scanrun/state/run_journal.h"
#include "scanrun/state/run_state.h"
#include "scanrun/window/main_window_internal.h"
#include "scanrun/window/main_window_panels.h"
#include "scanrun/window/main_window_state.h"
#include "scanrun/window/scan_thread_internal.h"
#include "settings/program_settings.h"
#include "shell/libraries.h"
#include "shell/startup.h"
#include "shell/startup_values.h"

namespace pm::scanrun {

using namespace pm::ui;

namespace {

bool IsJob(int purpose, JobType type) {
    return purpose == static_cast<int>(type);
}

// What the prefix check needs of the window: the panel's prefix box, a beep and boxes owned
// by the main window.
PrefixCheckHost PrefixHost(Hwnd panel) {
    PrefixCheckHost host;
    if (Hwnd edit = getDlgItem(panel, kPanelPrefix)) {
        host.getEditText = [edit] { return windowText(edit); };
        host.setEditText = [edit](std::string_view text) { setWindowText(edit, text); };
        host.focusEdit = [edit] { setFocus(edit); };
    }
    host.beep = [] { messageBeep(MB_ICONSTOP); };
    host.showMessage = [](int stringId, MessageIcon icon) {
        const uint32_t flags = icon == MessageIcon::Stop          ? MB_ICONSTOP
                               : icon == MessageIcon::Exclamation ? MB_ICONEXCLAMATION
                               : icon == MessageIcon::Question    ? MB_ICONQUESTION
                                                                  : MB_ICONINFORMATION;
        MainMessage(static_cast<uint32_t>(stringId), flags);
    };
    return host;
}

// The scan folder's own faults get their own messages (not the prefix check's).
bool ScanFolderReady() {
    switch (PrepareScanFolder()) {
    case ScanFolderState::Ready:
        return true;
    case ScanFolderState::Unusable:
        MainMessage(kStrScanFolderUnusable, MB_ICONSTOP);
        return false;
    case ScanFolderState::TooLong:
        MainMessage(kStrScanFolderTooLong, MB_ICONSTOP, true);
        return false;
    }
    return false;
}

void FillCurrentJob(bool withMode) {
    JobInfo& info = TheJobInfo();
    std::memset(static_cast<void*>(&info.currentJob), 0, sizeof info.currentJob);
    CopyJobSettings(info, false, info.purpose, withMode);
}

void ApplyRunEndedState(bool afterDelivery) {
    if (const auto& state = TheJobPanelHooks().runEndedState)
        state(Purpose(), afterDelivery);
}

void ShowPageButtons(Hwnd dialog, bool show) {
    for (int id : {kDeleteButton, kRotate90, kRotate180, kRotate270})
        showItem(dialog, id, show);
}

} // namespace

void StartPageScan(int mode) {
    // The claim comes first: a preview that still waits for the scanner's answer holds it, and
    // nothing here may then touch `CurrentJob` or `ScanBusy`.
    if (!ClaimScanWorker())
        return;
    if (!ScanFolderReady()) {
        ReleaseScanWorker();
        return;
    }
    JobInfo& info = TheJobInfo();
    FillCurrentJob(true);
    Hwnd panel = TheMainWindow().selectedPanel();
    info.currentJob.mode = mode;
    LastScanMode = mode;
    TheMainWindow().lastScanMode = mode;
    if (!CheckPrefixForRun(info, PrefixHost(panel)))
        return;
    const int button = mode == 2 ? kScanColor : mode == 1 ? kScanGray : kScanBw;
    setFocus(MainControl(button));
    if (!StartScanThread())
        ReleaseScanWorker();
}

void StartButtonScan() {
    // The scanner's button claims the worker at once too (the thread would set `ScanBusy`
    // only after the scanner answered, leaving a gap for a second starter).
    if (!ClaimScanWorker())
        return;
    if (!ScanFolderReady()) {
        ReleaseScanWorker();
        return;
    }
    JobInfo& info = TheJobInfo();
    const int32_t mode = info.currentJob.mode;
    FillCurrentJob(false);
    info.currentJob.mode = mode;
    LastScanMode = mode;
    TheMainWindow().lastScanMode = mode;
    if (!CheckPrefixForRun(info, PrefixHost(TheMainWindow().selectedPanel())))
        return;
    setFocus(MainControl(kPreviewPlaceholder));
    if (!StartScanThread())
        ReleaseScanWorker();
}

void DeleteLastPage() {
    JobInfo& info = TheJobInfo();
    Hwnd dialog = TheMainWindow().hwnd();
    const int purpose = Purpose();
    JobSettings& job = PurposeJob();
    const JobSettings& current = info.currentJob;

    // Steps 1 and 2. A page still in the list was never delivered; once the list is empty
    // the last page lives only as the output a per-page delivery wrote.
    const bool pageHeldInList = info.outputCount > 0;
    SavedPageCounter = SavedPageCounter - 1;
    RemoveLastPageFile(info, LastPageFile(info));

    // Steps 3 to 5.
    job.lastScanIsOdd = job.lastScanIsOdd ? 0 : 1;
    const PageFileKind kind = OutputKindForDelete(purpose, job.outPutType);
    info.pageFileType = kind.pageFileType;

    // Steps 6 and 7. The delivered file is named from the number table of the delivery that
    // wrote it, not from the folder and prefix the panel shows now, and only a file this run
    // wrote is deleted; any other file in the folder belongs to the user.
    const bool fileJob = IsJob(purpose, JobType::File);
    std::string name;
    if (LastScanCancelled) {
        LastScanCancelled = false;
        name = LastPagePath;
    } else if (fileJob && (current.outPutType == 3 || current.outPutType == 4)) {
        name = LastPagePath;
    } else if (!pageHeldInList) {
        if (const auto& remove = PageDeliveryHooksInstalled().deleteLastPageOutput)
            remove(info);
    }
    if (!name.empty())
        ::unlink(name.c_str());

    // The rotate buttons stay for the pages left; they act on the page now last, not on
    // the file just deleted.
    if (info.outputCount > 0)
        CopyText(CurrentPagePath, LastPageFile(info));

    // Step 8.
    if (RunPageCount != 0)
        RunPageCount = static_cast<uint16_t>(RunPageCount - 1);
    if (!current.allPageToOne)
        RunPageCount = 0;

    // Step 9.
    if (RunPageCount == 0) {
        ApplyRunEndedState(false);
        enableItem(dialog, kJobList, true);
        enableItem(dialog, kDefaultsButton, true);
        enableItem(dialog, kDeliverButton, false);
    }

    // Step 10.
    ReleasePreviewImages();
    if (Hwnd preview{TheMainWindow().previewWindow.load()})
        postMessage(preview, WM_USER + 4);
    SetPreviewState(PreviewState::Deleted);
    ShowStatusArea(info.outputCount, false, false);
    showItem(dialog, kDeleteButton, false);
    enableItem(dialog, kHelpButton, false);
    RepaintPreview(true);
    ShowPageTools(false, true);
}

void RotateLastPage(double angle) {
    const ImageLibApi* api = shell::TheLibraries().imageApi;
    if (!api || !api->loadImage || !api->rotateImage || !api->saveImage)
        return;
    if (LastScanCancelled)
        CopyText(CurrentPagePath, LastPagePath);
    const RotateSave save = RotateSaveFormat();

    PmImage* rotated = nullptr;
    int32_t format = PM_FORMAT_DETECT;
    if (save.format == PM_FORMAT_JPEG && TurnJpegFile(CurrentPagePath, static_cast<int>(angle))) {
        // Turned without decoding: a page turned any number of times loses nothing. The
        // preview shows the file as it now is.
        if (api->loadImage(&rotated, CurrentPagePath, &format, 1, 0, 0, nullptr, nullptr) != 0 ||
            !rotated)
            return;
    } else {
        PmImage* loaded = nullptr;
        if (api->loadImage(&loaded, CurrentPagePath, &format, 1, 0, 0, nullptr, nullptr) != 0 ||
            !loaded)
            return;
        const PmFillColour white{255, 255, 255, {0, 0, 0}};
        rotated = api->rotateImage(loaded, angle, &white, 0, nullptr, nullptr);
        api->releaseImage(loaded);
        if (!rotated)
            return;
        const PmSaveOptions options{0, save.quality};
        if (api->saveImage(CurrentPagePath, save.format, &options, rotated, nullptr, nullptr) !=
            0) {
            api->releaseImage(rotated);
            return;
        }
    }
    // The rotated page replaces what the preview showed of it.
    ReleasePreviewImages();
    PreviewImages& images = ThePreviewImages();
    images.shown = ImageHandle(rotated, api);
    if (Hwnd preview{TheMainWindow().previewWindow.load()})
        postMessage(preview, WM_USER + 4);
    const PmImageHeader* h = rotated->header;
    if (h->xdpi > 0 && h->ydpi > 0)
        SetPreviewPage(static_cast<double>(h->width) / h->xdpi,
                       static_cast<double>(h->height) / h->ydpi);
    DrawPreviewImage(true);
    RepaintPreview();
    // The run's images let the page go; the window keeps it to draw at another size or 1:1.
    KeepPagePicture(std::move(images.shown));
    ShowStatusArea(TheJobInfo().outputCount, false, false); // the page's new file size
    WriteRunJournal(TheJobInfo());
}

void OpenLastPageInTool() {
    const shell::ExternalTool& tool = shell::TheShellState().explorerTool;
    if (!tool.found || tool.path.empty())
        return;
    Process::start({tool.path, LastPageFile(TheJobInfo())});
}

void DeliverRun() {
    JobInfo& info = TheJobInfo();
    Hwnd dialog = TheMainWindow().hwnd();
    const int purpose = Purpose();
    const bool scanWithoutApps = IsJob(purpose, JobType::Scan) && !TheJobAvailability().scanApps;

    if (RunPageCount == 0) {
        MainMessage(kStrNoPages, MB_ICONEXCLAMATION);
    } else {
        SavedPageCounter = 0;
        ContinueScanPending = false;
        showWindow(dialog, SW_HIDE);
        DeliveryOutcome outcome;
        if (scanWithoutApps) {
            MainMessage(kStrNoScanApp, MB_ICONEXCLAMATION);
        } else if (const auto& deliver = TheJobPanelHooks().deliver) {
            outcome = deliver(info);
        }
        // Until a delivery takes the run, the page list stays as it is and the window comes
        // back at once.
        if (!(outcome.handled && outcome.showsWindowItself)) {
            showWindow(dialog, SW_SHOWNORMAL);
            setForegroundWindow(dialog);
        }
    }

    // A run whose pages are still in the list stays open: a Scan job waiting for an
    // application, or a delivery that could not write them (it said why). The job list stays
    // locked, so choosing another job cannot drop the pages.
    if ((scanWithoutApps && RunPageCount > 0) || info.outputCount > 0) {
        enableItem(dialog, kJobList, false);
        enableItem(dialog, kDefaultsButton, false);
        ShowPageButtons(dialog, true);
        enableItem(dialog, kDeliverButton, true);
        return;
    }
    ApplyRunEndedState(true);
    enableItem(dialog, kJobList, true);
    enableItem(dialog, kDefaultsButton, true);
    ShowPageButtons(dialog, false);
    enableItem(dialog, kDeliverButton, false);
}

} // namespace pm::scanrun
