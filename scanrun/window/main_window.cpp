// The main window: a modal dialog that holds the job list, the selected job's panel, the
// preview with its tools, the scan buttons and the status area. It lives only while open;
// closing it ends the run, deletes the run's page files and saves every job.
#include <cstdio>
#include <cstring>
#include <thread>
#include <unistd.h>

#include "platform/core/process.h"
#include "platform/ui/canvas.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/resources.h"
#include "platform/ui/shell_dialogs.h"
#include "platform/ui/window.h"
#include "scanrun/state/page_list.h"
#include "scanrun/state/run_journal.h"
#include "scanrun/state/run_state.h"
#include "scanrun/window/main_window_internal.h"
#include "scanrun/window/main_window_panels.h"
#include "scanrun/window/main_window_state.h"
#include "scanrun/window/run_commands.h"
#include "scanrun/window/window_pipeline_view.h"
#include "settings/program_settings.h"
#include "settings/settings_store.h"
#include "shell/buttons.h"
#include "shell/libraries.h"
#include "shell/startup.h"
#include "shell/startup_values.h"

namespace pm::scanrun {

using namespace pm::ui;

namespace {

constexpr uint32_t kMainTemplate = 303;
constexpr uint32_t kProgramIcon = 100;

// Rectangle tooltips 1 to 7 (strings 11 to 17) over these controls.
constexpr int kRectTipControls[7] = {1041, 1046, 1054, 1056, 1084, 1085, 1086};
// Controls that get the window's text font.
constexpr int kTextFontControls[6] = {1110, 1111, 1112, 1148, 1147, 1142};

struct ControlTip {
    int control;
    uint32_t stringId;
};
constexpr ControlTip kControlTips[] = {
    {1139, 11},       {1058, 10},          {kDeleteButton, 18}, {kRotate90, 148}, {kRotate270, 149},
    {kRotate180, 81}, {kPreviewColor, 51}, {kPreviewGray, 52},  {kPreviewBw, 53},
};

struct ControlImage {
    int control;
    ImageRef image;
};

void SetImages(Hwnd dialog) {
    const ControlImage images[] = {
        {kDeleteButton, ImageRef::bitmap(116)},
        {kRotate90, ImageRef::icon(339)},
        {kRotate180, ImageRef::icon(342)},
        {kRotate270, ImageRef::icon(345)},
        {1058, ImageRef::icon(108)},
        {1040, ImageRef::icon(324)},
        {1044, ImageRef::icon(323)},
        {1045, ImageRef::icon(322)},
        {kPreviewButton, ImageRef::icon(314)},
        {kScanColor, ImageRef::icon(326)},
        {kScanGray, ImageRef::icon(325)},
        {kScanBw, ImageRef::icon(327)},
    };
    for (const auto& entry : images)
        if (Hwnd control = getDlgItem(dialog, entry.control))
            setImage(control, entry.image);
}

void SetCaptions(Hwnd dialog) {
    const ProgramSettings& program = TheProgramSettings();
    struct Caption {
        int control;
        const char* standard;
        const char* startup;
    };
    const Caption captions[] = {
        {1318, "Preview", program.previewScanCaption},
        {1176, "Color", program.scanColorCaption},
        {1177, "Gray", program.scanGrayCaption},
        {1178, "Text", program.scanBwCaption},
    };
    for (const auto& c : captions)
        setItemText(dialog, c.control, c.startup[0] ? c.startup : c.standard);
}

void SetToolTips(Hwnd dialog) {
    const shell::ExternalTool& tool = shell::TheShellState().explorerTool;
    if (tool.found)
        setToolTip(getDlgItem(dialog, kExplorerTool), tool.name);
    for (const auto& tip : kControlTips)
        if (Hwnd control = getDlgItem(dialog, tip.control))
            setToolTip(control, loadString(tip.stringId));
    SetRectTips(dialog);
}

} // namespace

void SetRectTips(Hwnd dialog) {
    for (int i = 0; i < 7; ++i)
        if (Hwnd control = getDlgItem(dialog, kRectTipControls[i]))
            addToolTipRect(dialog, static_cast<uint32_t>(i + 1), rectInParent(control),
                           loadString(static_cast<uint32_t>(11 + i)));
}

namespace {

void SetTextFont(Hwnd dialog) {
    const ProgramSettings& program = TheProgramSettings();
    const std::string product = itemText(dialog, 1142);
    if (!product.empty())
        setItemText(dialog, 1142, shell::FormatProductText(product, program.programName, false));
    Font textFont = font(getDlgItem(dialog, 1311));
    textFont.weight = 400;
    textFont.height = program.asiaEdition ? 12 : 13;
    for (int id : kTextFontControls)
        if (Hwnd control = getDlgItem(dialog, id))
            setFont(control, textFont);
}

// Without the compression options the control that shows them gives its room to its
// neighbour.
void ApplyCompressOptions(Hwnd dialog) {
    if (TheProgramSettings().showCompressOptions) {
        const uint32_t type = TheJobInfo().pageFileType;
        enableItem(dialog, 1017, type == 1 || type == 2);
        return;
    }
    showItem(dialog, 1017, false);
    Hwnd wide = getDlgItem(dialog, 1014);
    Hwnd model = getDlgItem(dialog, 5004);
    if (wide && model) {
        Rect r = rectInParent(wide);
        r.right = r.left + rectInParent(model).width();
        moveWindow(wide, r);
    }
}

void InitialiseWindow(Hwnd dialog) {
    MainWindowState& mw = TheMainWindow();
    JobInfo& info = TheJobInfo();
    shell::ShellState& shellState = shell::TheShellState();
    const bool scannerReady = shell::TheLibraries().scannerReady;

    // Step 1.
    mw.alive = true;
    const ImageRef programIcon = ImageRef::icon(kProgramIcon);
    setWindowIcon(dialog, programIcon);
    // The window keeps its maximise button and sizing frame: a bigger preview is worth the
    // room on a big screen.
    removeSystemCommand(dialog, SC_CLOSE);
    mw.window = dialog.value;
    showItem(dialog, kCountdownText, false);
    showItem(dialog, kCountdownStop, false);

    // Steps 2 to 5.
    LoadProgramSettings();
    if (scannerReady)
        shell::SetLamps();
    info.currentJob.mode = static_cast<int32_t>(ColorMode::Color);
    if (!shellState.openFilePath.empty()) {
        shellState.openFilePath.clear();
        if (scannerReady)
            shell::SetLamps();
    }
    const bool firstOpening = !mw.everOpened;
    if (!mw.everOpened) {
        for (int job = 0; job < kJobTypeCount; ++job)
            LoadJobSettings(info, job);
        mw.everOpened = true;
    }
    SetTempFolder();
    const int recovered = firstOpening ? OfferInterruptedRuns() : 0;

    // Steps 6 and 7.
    SetImages(dialog);
    if (const auto& hooks = TheJobPanelHooks(); hooks.availability)
        TheJobAvailability() = hooks.availability();
    FillJobList(getDlgItem(dialog, kJobList));
    // Loading left the last job in `CurrentJob`; the panels edit the selected one's copy.
    CopyJobSettings(info, false, info.purpose, false);
    mw.panelFrame = getDlgItem(dialog, kPanelFrame).value;
    ShowJobPanel(info.purpose);
    enableItem(dialog, 1016, true);
    RefreshPageTools(false);
    setPos(getDlgItem(dialog, kProgressBar), 30);

    // Step 8.
    if (!shellState.instanceMessageName.empty())
        shell::BroadcastInstanceMessage(3);
    if (TheProgramSettings().adjustDialogLayout)
        AdjustDialogLayout(dialog);

    // Steps 9 to 12.
    SetCaptions(dialog);
    mw.previewWindow = CreatePreviewWindow(dialog, kPreviewPlaceholder).value;
    InstallWindowPipelineView();
    setWindowIcon(dialog, programIcon);
    // A tool button that opens nothing only confuses.
    if (!shellState.explorerTool.found)
        showItem(dialog, kExplorerTool, false);
    SetToolTips(dialog);
    SetTextFont(dialog);

    // Steps 13 to 16.
    setWindowText(dialog, shell::ProductCaption());
    RecordOpeningLayout(dialog);
    centreWindow(dialog);
    mw.open = true;
    // Recovered pages are shown as their scans left them; a preview would put the glass over
    // the last one (the Preview button still gives it).
    if (recovered == 0)
        setTimer(dialog, kFirstPreviewTimer, 500);
    ApplyCompressOptions(dialog);
    setForegroundWindow(dialog);
    enableItem(dialog, kDeliverButton, false);
    if (recovered > 0)
        ShowRecoveredRun(dialog);
    if (!setForegroundWindow(dialog)) {
        showWindow(dialog, SW_MINIMIZE);
        showWindow(dialog, SW_RESTORE);
    }
}

void SelectJob(Hwnd dialog) {
    Hwnd list = getDlgItem(dialog, kJobList);
    const int index = listSelection(list);
    const auto data = listData(list, index);
    if (index < 0 || !data || !IsJobType(static_cast<int>(*data)))
        return;
    JobInfo& info = TheJobInfo();
    info.purpose = static_cast<uint16_t>(*data);
    // `CurrentJob` follows the selected job, so that panel edits land in the right copy.
    CopyJobSettings(info, false, info.purpose, true);
    setItemText(dialog, kDescription, "");
    ShowJobPanel(info.purpose);
}

void StopCountdown(Hwnd dialog) {
    ContinueScanPending = false;
    showItem(dialog, kCountdownText, false);
    showItem(dialog, kCountdownStop, false);
}

void CloseIfEmpty(Hwnd dialog) {
    if (RunPageCount > 0) {
        MainMessage(kStrPagesKept, MB_ICONEXCLAMATION);
        return;
    }
    if (MainMessage(kStrCloseEmpty, MB_OKCANCEL | MB_ICONEXCLAMATION, true) != IDOK)
        return;
    RunPageCount = 0;
    enableItem(dialog, kDefaultsButton, true);
    if (!ScanBusy) {
        endDialog(dialog, 0);
        TheMainWindow().open = false;
    }
}

void ChoosePreviewMode(Hwnd dialog, int control) {
    const int mode = control == kPreviewColor ? 2 : control == kPreviewGray ? 1 : 0;
    checkRadioButton(dialog, kPreviewColor, kPreviewBw, control);
    TheJobInfo().currentJob.mode = mode;
    DrawPreviewImage(false);
    RepaintPreview();
}

// Posted to the main window when the help could not be shown.
constexpr uint32_t kHelpNotShown = WM_USER + 20;

void OpenHelp(Hwnd dialog) {
    // The help file opens in the desktop's viewer for its type. Without one (no browser on the
    // machine) the opener says so by its exit code within moments; a watcher waits for that,
    // so the window is never held up, and the user learns where the help is.
    const std::string helpFile = TheProgramSettings().helpFile;
    if (helpFile.empty())
        return;
    Process opener = startOpener(helpFile);
    if (!opener) {
        postMessage(dialog, kHelpNotShown);
        return;
    }
    std::thread([opener = std::move(opener), dialog]() mutable {
        const std::optional<int> code = opener.wait(std::chrono::seconds(20));
        if (code && *code != 0)
            postMessage(dialog, kHelpNotShown);
    }).detach();
}

void HelpNotShown() {
    std::string text = loadString(kStrHelpNotShown);
    if (const size_t at = text.find("%1"); at != std::string::npos)
        text.replace(at, 2, TheProgramSettings().helpFile);
    messageBox(TheMainWindow().hwnd(), text, shell::ProductCaption(), MB_ICONINFORMATION);
}

void Command(Hwnd dialog, int id, uint32_t code) {
    const bool idle = !ScanBusy;
    switch (id) {
    case IDCANCEL:
        // Escape first leaves a zoomed page.
        if (!ZoomPreview(false, Point{}))
            CloseRun();
        break;
    case kDeleteButton:
        if (idle)
            DeleteLastPage();
        break;
    case kStopButton:
        CancelRequested = true;
        LastScanCancelled = true;
        ContinueScanPending = false;
        break;
    case kCountdownStop:
        StopCountdown(dialog);
        setFocus(getDlgItem(dialog, kPreviewPlaceholder));
        break;
    case kCloseButton:
        StopCountdown(dialog);
        SavedPageCounter = 0;
        CloseRun();
        break;
    case kPreviewColor:
    case kPreviewGray:
    case kPreviewBw:
        if (idle)
            ChoosePreviewMode(dialog, id);
        break;
    case kExplorerTool:
        // The page list belongs to the worker while one runs.
        if (idle)
            OpenLastPageInTool();
        break;
    case kHelpButton:
        OpenHelp(dialog);
        break;
    case kScanColor:
    case kScanGray:
    case kScanBw:
        if (idle)
            StartPageScan(id == kScanColor ? 2 : id == kScanGray ? 1 : 0);
        break;
    case kPreviewButton:
        if (idle) {
            ContinueScanPending = false;
            SetPreviewState(PreviewState::Preview);
            setFocus(getDlgItem(dialog, kPreviewPlaceholder));
            StartPreviewThread();
        }
        break;
    case kDeliverButton:
        if (idle)
            DeliverRun();
        break;
    case kCloseIfEmpty:
        // During a scan it would free the defaults button under the worker.
        if (idle)
            CloseIfEmpty(dialog);
        break;
    case kJobList:
        if (code == CBN_SELCHANGE)
            SelectJob(dialog);
        break;
    case kDefaultsButton:
        // The defaults rewrite `CurrentJob`, which the worker reads.
        if (idle)
            RestoreJobDefaults();
        break;
    case kRotate90:
    case kRotate180:
    case kRotate270:
        if (idle)
            RotateLastPage(id == kRotate90 ? 90.0 : id == kRotate180 ? 180.0 : 270.0);
        break;
    default:
        break;
    }
}

void PaintFrame(Hwnd dialog) {
    PaintInfo info;
    Canvas canvas = beginPaint(dialog, &info);
    if (Hwnd frame = getDlgItem(dialog, kPreviewFrame)) {
        canvas.setClip(info.paint);
        canvas.fillRect(rectInParent(frame), 0x404040);
    }
    endPaint(dialog, canvas);
}

void Destroyed() {
    MainWindowState& mw = TheMainWindow();
    mw.alive = false;
    // A run that ended leaves no folder behind; one still holding pages keeps it, with its
    // journal, for the next start to offer.
    RemoveScanFolderIfEmpty(TheJobInfo());
    RemoveWindowPipelineView();
    mw.previewWindow = 0;
    mw.window = 0;
    if (!shell::TheShellState().instanceMessageName.empty())
        shell::BroadcastInstanceMessage(4);
}

LRESULT MainWindowProc(Hwnd dialog, uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        InitialiseWindow(dialog);
        return 1;
    case WM_TIMER:
        if (wParam != kFirstPreviewTimer)
            return 0;
        killTimer(dialog, kFirstPreviewTimer);
        postMessage(dialog, WM_COMMAND, kPreviewButton);
        return 1;
    case WM_COMMAND:
        Command(dialog, static_cast<int>(loWord(wParam)), hiWord(wParam));
        return 1;
    case WM_USER:
        if (wParam == 1)
            StartButtonScan();
        else if (wParam == 2)
            ShowModeIndicators();
        else if (wParam == 3)
            postMessage(dialog, WM_COMMAND, kPreviewButton);
        return 1;
    case kHelpNotShown:
        HelpNotShown();
        return 1;
    case WM_SIZE:
        if (FollowWindowSize(dialog, Size{pointParamX(lParam), pointParamY(lParam)})) {
            SetRectTips(dialog);
            ResizePreview();
        }
        return 1;
    case WM_KEYDOWN:
        return PreviewZoomKey(static_cast<uint32_t>(wParam)) ? 1 : 0;
    case WM_PAINT:
        PaintFrame(dialog);
        return 1;
    case WM_DESTROY:
        Destroyed();
        return 0;
    case WM_NCDESTROY:
        // The preview window is gone by now; every opening registers its class anew.
        unregisterClass(kPreviewClassName);
        return 0;
    default:
        return 0;
    }
}

} // namespace

MainWindowState& TheMainWindow() {
    static MainWindowState state;
    return state;
}

ui::Hwnd MainWindowState::selectedPanel() const {
    return panel(TheJobInfo().purpose);
}

ui::Hwnd MainControl(int id) {
    Hwnd window = TheMainWindow().hwnd();
    return window ? getDlgItem(window, id) : Hwnd{};
}

int Purpose() {
    return TheJobInfo().purpose;
}

JobSettings& PurposeJob() {
    JobInfo& info = TheJobInfo();
    JobSettings* job = info.job(static_cast<int>(info.purpose));
    return job ? *job : info.pdf;
}

int MainMessage(uint32_t stringId, uint32_t flags, bool productText) {
    const std::string caption = shell::ProductCaption();
    std::string text = loadString(stringId);
    if (productText)
        text = shell::FormatProductText(text, TheProgramSettings().programName, true);
    return messageBox(TheMainWindow().hwnd(), text, caption, flags);
}

void CloseRun() {
    MainWindowState& mw = TheMainWindow();
    JobInfo& info = TheJobInfo();
    Hwnd dialog = mw.hwnd();
    // Step 1: a scan under way is only stopped; its thread still owns the page list.
    if (ScanBusy) {
        CancelRequested = true;
        return;
    }
    // Step 2.
    const uint32_t question = info.outputCount > 0 ? kStrClosePages : kStrCloseEmpty;
    if (MainMessage(question, MB_OKCANCEL | MB_ICONEXCLAMATION, true) != IDOK)
        return;
    // Step 3.
    Hwnd panel = mw.selectedPanel();
    if (panel) {
        std::string prefix = itemText(panel, kPanelPrefix);
        if (prefix.size() > 99)
            prefix.resize(99);
        CopyText(info.currentJob.preFix, prefix);
    }
    // Step 4.
    SetPreviewCropFrame(Rect{});
    if (ThePreviewState() == PreviewState::Page) {
        if (FrameToCrop())
            DrawPreviewImage(false);
    }
    RepaintPreview();
    // Step 5.
    for (const std::string& page : PageFiles(info))
        ::unlink(page.c_str());
    for (int job = 0; job < kJobTypeCount; ++job)
        info.job(job)->lastScanIsOdd = 0;
    RunPageCount = 0;
    PageNameCounter = 0;
    ReleasePageList(info);
    if (panel)
        enableItem(panel, 1243, true);
    // Step 6.
    for (int job = 0; job < kJobTypeCount; ++job)
        SaveJobSettings(info, job);
    CopyJobSettings(info, false, info.purpose, true);
    // Steps 7 and 8.
    for (auto& handle : mw.panels)
        handle = 0;
    endDialog(dialog, 0);
    mw.open = false;
}

intptr_t RunMainWindow(ui::Hwnd) {
    // The window has no owner: it stands on the desktop by itself, as the tray window is
    // never shown.
    return dialogBox(kMainTemplate, Hwnd{}, MainWindowProc);
}

} // namespace pm::scanrun
