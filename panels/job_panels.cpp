// The job panels' dialog procedure, their creation in the main window's panel frame, the
// defaults of the PDF, OCR and Scan jobs and the state a panel takes when a run ends.
#include "panels/job_panels.h"

#include "panels/job_availability.h"
#include "panels/ocr_presence.h"
#include "panels/option_dialogs.h"
#include "panels/panel_common.h"
#include "panels/panel_copy.h"
#include "panels/panel_targets.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"
#include "scanrun/window/main_window_panels.h"
#include "scanrun/window/main_window_state.h"
#include "settings/settings_store.h"

namespace pm::panels {

using namespace pm::ui;
using namespace pm::scanrun;

namespace {

// Dialog templates indexed by the JobType value, so their order must follow that enum.
constexpr uint32_t kTemplates[kJobTypeCount] = {311, 313, 331, 310, 308, 312, 338};

// The Sorell panel keeps only its target list, the orientation and the crop boxes.
constexpr int kSorellDisabled[] = {1314, 1242, 1305, 1307, 1247, 1006, 1248,
                                   1144, 1013, 1016, 1146, 1158, 1319, 1321};

bool HasFileControls(JobType job) {
    return job != JobType::Copy && job != JobType::Sorell;
}

// The new panel's handle is recorded before the others are hidden. RestorePanelDefaults and
// ApplyRunEndedState find the panel through this entry, and a job whose panel was not created yet
// is simply passed over.
void ShowOnly(Hwnd panel, JobType job) {
    MainWindowState& mw = TheMainWindow();
    mw.panels[static_cast<int>(job)] = panel.value;
    showWindow(panel, SW_SHOW);
    for (int other = 0; other < kJobTypeCount; ++other)
        if (other != static_cast<int>(job))
            if (Hwnd p = mw.panel(other))
                showWindow(p, SW_HIDE);
    setItemText(mw.hwnd(), kDescription, Record(job).description);
}

// Runs once per panel, from WM_INITDIALOG. The targets are put right before the lists are filled
// from the record, and the Sorell controls are disabled only after the filling steps above them.
// Copy has its own set-up in place of the folder, digits and prefix controls.
void InitialisePanel(Hwnd panel, JobType job) {
    ShowOnly(panel, job);
    FixTargets(job);
    FillTargetList(panel, job);
    if (job != JobType::Copy && job != JobType::Sorell)
        FillFormatList(panel, job);
    FillAllInOneList(panel, Record(job).allPageToOne);
    FillOrientationList(panel, job);
    if (HasFileControls(job)) {
        SetUpFolderAndDigits(panel, Record(job));
    } else if (job == JobType::Sorell) {
        for (int id : kSorellDisabled)
            enableItem(panel, id, false);
    }
    SetUpCropBoxes(panel, job);
    EnableOptionButtons(panel, job);
    if (job == JobType::Copy)
        SetUpCopyPanel(panel);
    else if (HasFileControls(job))
        PreparePrefixBox(panel, Record(job));
    RefreshScanSummaries(job);
}

// The dialog depends on target and output type together, so both are read from the record at the
// moment of the click.
void OpenFormatOptions(Hwnd panel, JobType job) {
    const JobSettings& record = Record(job);
    RunJobOptionDialog(FormatOptionsTemplate(job, record.target, record.outPutType), panel, job);
}

void OpenEngineOptions(Hwnd panel, JobType job) {
    RunJobOptionDialog(EngineOptionsTemplate(job, Record(job).target), panel, job);
}

// Returns 1 when the command was dealt with. The Copy panel gets the first look, and what it
// declines falls through to the shared cases; ids not listed here go to HandleCommonCommand.
LRESULT PanelCommand(Hwnd panel, JobType job, int id, uint32_t code) {
    if (job == JobType::Copy && HandleCopyCommand(panel, id, code))
        return 1;
    switch (id) {
    case kPanelTarget:
        // A combo box also notifies when it opens, closes or gains focus; only a changed selection
        // may act. The other codes are still reported as handled.
        if (code == CBN_SELCHANGE)
            ChooseTarget(panel, job);
        return 1;
    case kPanelFormat:
        if (code == CBN_SELCHANGE)
            ChooseFormat(panel, job);
        return 1;
    case kPanelFormatOptions:
        OpenFormatOptions(panel, job);
        return 1;
    case kPanelEngineOptions:
        OpenEngineOptions(panel, job);
        return 1;
    default:
        return HandleCommonCommand(panel, job, id, code) ? 1 : 0;
    }
}

// The job is captured by value, so the returned procedure stays valid after CreateJobPanel has
// returned.
DlgProc PanelProc(JobType job) {
    return [job](Hwnd panel, uint32_t message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        switch (message) {
        case WM_INITDIALOG:
            InitialisePanel(panel, job);
            return 1;
        case WM_COMMAND:
            return PanelCommand(panel, job, static_cast<int>(loWord(wParam)), hiWord(wParam));
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NotifyHeader*>(lParam);
            // The lParam is read as the larger NmUpDown only once id and code show that the digits
            // spin control sent it; other notifications carry other structures.
            if (header && header->id == kPanelDigitsSpin && header->code == UDN_DELTAPOS)
                return HandleDigitsSpin(panel, job, *reinterpret_cast<const NmUpDown*>(lParam));
            return 0;
        }
        case WM_HSCROLL:
            // Horizontal scrolling matters only for the Copy panel's scale control, so the sender
            // is compared before the position is used.
            if (job == JobType::Copy && hwndFromParam(lParam) == getDlgItem(panel, kCopyScale)) {
                HandleCopyScroll(panel, loWord(wParam), static_cast<int>(hiWord(wParam)));
                return 1;
            }
            return 0;
        default:
            return 0;
        }
    };
}

// The path rule is applied after the copy, so it works on the default folder and not on the one
// being replaced.
void RestoreFolder(JobSettings& job) {
    CopyText(job.filePath, job.defaultFilePath);
    ApplyFilePathRule(job.filePath);
}

} // namespace

// Gives 0 for a number that is not a job type, where indexing the table would run past its ends.
uint32_t PanelTemplate(int jobType) {
    return IsJobType(jobType) ? kTemplates[jobType] : 0;
}

Hwnd CreateJobPanel(int jobType, Hwnd frame) {
    if (!IsJobType(jobType))
        return {};
    return createDialog(kTemplates[jobType], frame, PanelProc(static_cast<JobType>(jobType)));
}

// Resets the stored record first and then redraws the panel from it. If the panel has not been
// created, the record and the description are still updated and the rest is left to
// InitialisePanel. Job types outside the three tested leave at once with nothing changed.
void RestorePanelDefaults(int jobType) {
    if (jobType != 0 && jobType != 1 && jobType != 3)
        return;
    const JobType job = static_cast<JobType>(jobType);
    EditJob(job, [job](JobSettings& j) {
        j.autoCrop = 0;
        j.autoDeskew = 0;
        j.pad = 4;
        j.pageOrientation = 0;
        j.outPutType = 0;
        RestoreFolder(j);
        // JPEG output of the Scan job joins no pages.
        j.allPageToOne = job == JobType::Scan ? 0 : j.defaultAllPageToOne;
    });
    FixTargets(job);
    setItemText(TheMainWindow().hwnd(), kDescription, Record(job).description);
    Hwnd panel = TheMainWindow().panel(jobType);
    if (!panel)
        return;
    const JobSettings& record = Record(job);
    FillTargetList(panel, job);
    FillFormatList(panel, job);
    // Row 0 is selected to agree with the output type 0 just stored.
    listSelect(getDlgItem(panel, kPanelFormat), 0);
    FillOrientationList(panel, job);
    FillAllInOneList(panel, record.defaultAllPageToOne);
    setItemText(panel, kPanelFolder, record.filePath);
    // The digits box and its spin control each hold the number, so both are set; otherwise the
    // next click on the spin control would count from the old value.
    setItemInt(panel, kPanelDigits, static_cast<int>(record.pad));
    setPos(getDlgItem(panel, kPanelDigitsSpin), static_cast<int>(record.pad));
    checkDlgButton(panel, kPanelCrop, BST_UNCHECKED);
    checkDlgButton(panel, kPanelDeskew, BST_UNCHECKED);
    // Deskew is greyed as well as cleared, while crop stays available.
    enableItem(panel, kPanelDeskew, false);
    EnableOptionButtons(panel, job);
}

// Brings a panel's controls back after a run. For the jobs handled here the common controls are
// enabled as a group first, then the ones that depend on target, output type or installed programs
// are set one by one, so the specific settings have the last word.
void ApplyRunEndedState(int jobType, bool afterDelivery) {
    Hwnd panel = TheMainWindow().panel(jobType);
    if (!panel || !IsJobType(jobType))
        return;
    const JobType job = static_cast<JobType>(jobType);
    const JobSettings& record = Record(job);
    const JobAvailability& have = TheJobAvailability();
    // An Abbyy engine counts only without the basic Sprint edition: with both flags set and no
    // other engine, this is false and the engine options stay grey.
    const bool engine =
        have.readiris || (have.abbyyEngine && !have.sprintBasic) || have.tavrin || have.tesseract;
    // Target and output type are copied out before the EditJob calls below, so the choices rest on
    // the values the run ended with.
    const uint32_t target = record.target;
    const uint32_t out = record.outPutType;
    switch (job) {
    case JobType::Pdf:
        SetPanelCommonControls(panel, true);
        enableItem(panel, kPanelFormatOptions, target == 0 || target == 1 || target == 4);
        enableItem(panel, kPanelEngineOptions,
                   engine && (target == 1 || target == 2 || target == 4 ||
                              target == kTesseractTarget));
        break;
    case JobType::Ocr:
        SetPanelCommonControls(panel, true);
        enableItem(panel, kPanelFormatOptions, target == 0);
        enableItem(panel, kPanelEngineOptions,
                   engine && (target == 0 || target == 1 || target == 4 ||
                              target == kTesseractTarget));
        break;
    case JobType::File:
        SetPanelCommonControls(panel, true);
        enableItem(panel, kPanelFormatOptions, out != 4);
        break;
    case JobType::Scan:
        // After a delivery with no scan application present, the panel is left just as it is,
        // without enabling anything.
        if (afterDelivery && !have.scanApps)
            break;
        SetPanelCommonControls(panel, true);
        enableItem(panel, kPanelAppList, true);
        // Only output types 3 and 4 may join pages here. With another type the stored choice is
        // cleared as well as the list greyed, so a hidden leftover cannot join the pages of the
        // next run.
        if (out != 3 && out != 4)
            EditJob(job, [](JobSettings& j) { j.allPageToOne = 0; });
        enableItem(panel, kPanelAllInOne, out == 3 || out == 4);
        enableItem(panel, kPanelFormatOptions, out != 4);
        if (!have.scanApps)
            enableItem(panel, kPanelTarget, false);
        break;
    case JobType::Copy:
        break;
    case JobType::Email:
        SetPanelCommonControls(panel, true);
        if (out != 3 && out != 4)
            EditJob(job, [](JobSettings& j) { j.allPageToOne = 0; });
        enableItem(panel, kPanelAllInOne, out == 3 || out == 4);
        enableItem(panel, kPanelFormatOptions, out == 0 || out == 3);
        break;
    case JobType::Sorell:
        SetPanelCommonControls(panel, true);
        // Must follow the common enabling, which would otherwise undo it for controls in both
        // sets.
        for (int id : kSorellDisabled)
            enableItem(panel, id, false);
        break;
    }
}

// The main window reaches the panels only through the hooks set here, so this has to run before it
// asks for a panel or for the availability.
void InstallJobPanels() {
    JobPanelHooks hooks;
    hooks.create = CreateJobPanel;
    hooks.restoreDefaults = RestorePanelDefaults;
    hooks.runEndedState = ApplyRunEndedState;
    hooks.availability = QueryJobAvailability;
    SetJobPanelHooks(std::move(hooks));
}

} // namespace pm::panels
