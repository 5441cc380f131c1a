// The parts of the main window that other threads and parts refresh: the job list and the
// panels, the status area, the page tools and the colour mode indicators. Everything here
// works on the control model only, so the scan and preview threads may call it.
#include <cstdio>
#include <sys/stat.h>

#include "imaging/pipeline/scan_page.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/resources.h"
#include "platform/ui/window.h"
#include "scanrun/state/page_list.h"
#include "scanrun/state/run_state.h"
#include "scanrun/window/main_window_internal.h"
#include "scanrun/window/main_window_panels.h"
#include "scanrun/window/main_window_state.h"
#include "settings/program_settings.h"
#include "shell/libraries.h"

namespace pm::scanrun {

using namespace pm::ui;

namespace {

// The local static is built on the first call, so the setter and the reader below share one object
// whichever runs first.
JobPanelHooks& Hooks() {
    static JobPanelHooks hooks;
    return hooks;
}

// Indexed by job type. The last entry is a filler: job 6 takes its text from the program settings,
// so its 0 is not looked up as a string.
constexpr uint32_t kJobListStrings[kJobTypeCount] = {139, 141, 137, 140, 136, 138, 0};

// Folds every value other than 0 and 1 into 2, so callers have just three cases to handle and a
// stray mode counts as colour.
int ModeOf(const JobSettings& job) {
    return job.mode == 0 || job.mode == 1 ? job.mode : 2;
}

std::string ModeName(int mode) {
    return loadString(mode == 0 ? kStrModeBw : mode == 1 ? kStrModeGray : kStrModeColor);
}

// Resolution and file size come from two independent lookups. Either one that fails, or an empty
// path, leaves its value at 0 and the line is still built. The mode is that of the current job,
// not one read from the file.
std::string LastPageLine() {
    const JobInfo& info = TheJobInfo();
    const char* path = LastPageFile(info);
    int resolution = 0;
    uint64_t size = 0;
    if (const ImageLibApi* image = shell::TheLibraries().imageApi; image && image->fileInfo) {
        PmFileInfo fileInfo{};
        int32_t format = PM_FORMAT_DETECT;
        if (path[0] && image->fileInfo(path, &format, 1, &fileInfo) == 0)
            resolution = fileInfo.xdpi;
    }
    struct stat st {};
    if (path[0] && ::stat(path, &st) == 0)
        size = static_cast<uint64_t>(st.st_size);
    const int mode = ScanningBwAsGrey() ? 0 : ModeOf(info.currentJob);
    return formatText(loadString(kStrLastPage),
                      {ModeName(mode), std::to_string(resolution), FormatPageSize(size),
                       std::to_string(SavedPageCounter.load())});
}

std::string ScanInfoLine() {
    const JobSettings& job = TheJobInfo().currentJob;
    // A black-and-white page scanned as grey for cropping is still a black-and-white page.
    const int mode = ScanningBwAsGrey() ? 0 : ModeOf(job);
    // Each mode has its own resolution in the job, so the choice must use the same corrected mode
    // as the name. A black-and-white page scanned as grey therefore shows the black-and-white
    // resolution.
    const uint32_t resolution = mode == 0   ? job.bw.resolution
                                : mode == 1 ? job.gray.resolution
                                            : job.color.resolution;
    return formatText(loadString(kStrScanInfo), {ModeName(mode), std::to_string(resolution)});
}

} // namespace

JobAvailability& TheJobAvailability() {
    static JobAvailability availability;
    return availability;
}

void SetJobPanelHooks(JobPanelHooks hooks) {
    Hooks() = std::move(hooks);
}
const JobPanelHooks& TheJobPanelHooks() {
    return Hooks();
}

// Settles the purpose first and fills the list second, because the loop selects the entry that
// equals the purpose. With purpose 5 and no mail, the purpose becomes 0 and entry 0 is selected if
// it is offered. The change is written to the shared job information, so it outlasts this call.
void FillJobList(Hwnd list) {
    JobInfo& info = TheJobInfo();
    const ProgramSettings& program = TheProgramSettings();
    const JobAvailability& have = TheJobAvailability();
    const bool offered[kJobTypeCount] = {
        program.jobEnabled[0],
        program.jobEnabled[1] && have.anyOcrEngine,
        program.jobEnabled[2],
        program.jobEnabled[3],
        program.jobEnabled[4] && have.printer,
        program.jobEnabled[5] && have.mail,
        program.jobEnabled[6] && have.sorellProgram,
    };
    // Jobs this machine cannot run fall back to PDF.
    const int purpose = info.purpose;
    // Only what the machine can run counts here, not whether the settings enable the job. A value
    // that is no job type at all also ends up as 0.
    if ((purpose == 4 && !have.printer) || (purpose == 5 && !have.mail) ||
        (purpose == 1 && !have.anyOcrEngine) || (purpose == 6 && !have.sorellProgram) ||
        !IsJobType(purpose))
        info.purpose = 0;
    listReset(list);
    for (int job = 0; job < kJobTypeCount; ++job) {
        if (!offered[job])
            continue;
        const std::string text =
            job == 6 ? std::string(program.sorellUtilityName) : loadString(kJobListStrings[job]);
        // The job type is passed along with the text because list positions shift when a job is
        // skipped: without job 1, job 2 is the second entry. Selection therefore uses the index
        // that the list returned, not the job number.
        const int index = listAdd(list, text, static_cast<uint32_t>(job));
        if (job == info.purpose)
            listSelect(list, index);
    }
}

// Brings one job's panel to the front of the set, creating it on first use. An invalid type
// changes nothing.
void ShowJobPanel(int jobType) {
    MainWindowState& mw = TheMainWindow();
    if (!IsJobType(jobType))
        return;
    Hwnd existing = mw.panel(jobType);
    if (!existing) {
        // The panel shows itself, hides the others and fills the description.
        const auto& create = TheJobPanelHooks().create;
        // A successful creation has already done the rest of this function's work, hence the early
        // return. Without a hook, or when creation fails, control falls through: the other panels
        // are hidden and the description is still set.
        if (create && create(jobType, Hwnd{mw.panelFrame.load()}))
            return;
    } else {
        showWindow(existing, SW_SHOW);
    }
    for (int other = 0; other < kJobTypeCount; ++other)
        if (other != jobType)
            if (Hwnd panel = mw.panel(other))
                showWindow(panel, SW_HIDE);
    setItemText(mw.hwnd(), kDescription, TheJobInfo().job(jobType)->description);
}

// Switches between two layouts that share the area: the idle one with the last page line, and the
// working one with progress, percentage and stop button. Asking for the scan information alone
// also selects the working layout. The two never overlap, as each branch hides what belongs to the
// other.
void ShowStatusArea(int pageCount, bool busy, bool showScanInfo) {
    Hwnd dialog = TheMainWindow().hwnd();
    if (!dialog)
        return;
    if (!busy && !showScanInfo) {
        for (int id : {kScanInfo, kStatusText, kStopButton, kProgressBar, kPercentText})
            showItem(dialog, id, false);
        // Pages alone are not enough: while a preview is shown the line stays hidden. Its text is
        // set before it is shown, so an outdated line does not appear first.
        const bool pageShown = pageCount != 0 && ThePreviewState() == PreviewState::Page;
        if (pageShown)
            setItemText(dialog, kLastPageInfo, LastPageLine());
        showItem(dialog, kLastPageInfo, pageShown);
        return;
    }
    if (showScanInfo)
        setItemText(dialog, kScanInfo, ScanInfoLine());
    showItem(dialog, kScanInfo, showScanInfo);
    for (int id : {kStatusText, kStopButton, kProgressBar, kPercentText})
        showItem(dialog, id, true);
    showItem(dialog, kLastPageInfo, false);
}

void ShowModeIndicators() {
    Hwnd dialog = TheMainWindow().hwnd();
    if (!dialog)
        return;
    const int ids[3] = {kModeColor, kModeGray, kModeBw};
    if (!TheProgramSettings().modeIsRadio) {
        // The three mode icons; setting the same picture again changes nothing.
        const uint32_t icons[3] = {175, 176, 177};
        for (int i = 0; i < 3; ++i)
            setImage(getDlgItem(dialog, ids[i]), ImageRef::icon(icons[i], 24));
        return;
    }
    const int mode = ModeOf(TheJobInfo().currentJob);
    // Exactly one indicator gets the lit icon 115 and the other two get 133. In mode 1 that is the
    // grey one.
    const int lit = mode == 2 ? kModeColor : mode == 1 ? kModeGray : kModeBw;
    for (int id : ids)
        setImage(getDlgItem(dialog, id), ImageRef::icon(id == lit ? 115 : 133, 16));
}

// Shows either the colour choice or the page buttons, hiding the other group each time. In preview
// mode showPageButtons has no effect.
void ShowPageTools(bool previewMode, bool showPageButtons) {
    Hwnd dialog = TheMainWindow().hwnd();
    if (!dialog)
        return;
    const int pageButtons[4] = {kDeleteButton, kRotate90, kRotate180, kRotate270};
    const int colourButtons[3] = {kPreviewColor, kPreviewGray, kPreviewBw};
    if (previewMode) {
        const uint32_t icons[3] = {129, 130, 131};
        for (int i = 0; i < 3; ++i)
            setImage(getDlgItem(dialog, colourButtons[i]), ImageRef::icon(icons[i]));
        const int mode = ModeOf(TheJobInfo().currentJob);
        // Checks one button and clears the rest of the identifier range, so the three colour
        // buttons need identifiers that lie between the first and last given here.
        checkRadioButton(dialog, kPreviewColor, kPreviewBw,
                         mode == 2   ? kPreviewColor
                         : mode == 1 ? kPreviewGray
                                     : kPreviewBw);
        for (int id : colourButtons)
            showItem(dialog, id, true);
        for (int id : pageButtons)
            showItem(dialog, id, false);
        return;
    }
    for (int id : colourButtons)
        showItem(dialog, id, false);
    const bool show = TheJobInfo().outputCount != 0 && showPageButtons;
    for (int id : pageButtons)
        showItem(dialog, id, show);
    // Deleting needs a page image on display, while the rotate buttons depend only on being shown.
    // Hidden buttons keep their enabled state.
    if (show)
        enableItem(dialog, kDeleteButton, static_cast<bool>(ThePreviewImages().shown));
}

void RefreshPageTools(bool showPageButtons) {
    Hwnd dialog = TheMainWindow().hwnd();
    if (!dialog)
        return;
    checkDlgButton(dialog, kRefreshCheck, BST_INDETERMINATE);
    ShowModeIndicators();
    // Clears the sunken border bit alone and leaves the control's other style bits as they were.
    if (Hwnd info = getDlgItem(dialog, kScanInfo))
        setWindowStyle(info, windowStyle(info) & ~static_cast<uint32_t>(SS_SUNKEN));
    const bool previewShown = ThePreviewState() == PreviewState::Preview;
    ShowPageTools(previewShown, showPageButtons);
    if (TheJobInfo().outputCount == 0 && !previewShown)
        for (int id : {kDeleteButton, kRotate90, kRotate180, kRotate270})
            showItem(dialog, id, false);
    // Requests the idle layout, so a caller that wants a message in the status text must show it
    // after this call.
    ShowStatusArea(TheJobInfo().outputCount, false, false);
}

} // namespace pm::scanrun
