/*
 * Sets up the controls the job panels share and carries the user's changes back to the job's
 * record. The set-up functions read the record through Record and fill or tick controls;
 * HandleCommonCommand and HandleDigitsSpin take the later notifications and mostly store through
 * EditJob, which keeps the selected job's working copy in step. The scan settings button works the
 * other way round: it loads the working copy, runs the dialog and copies back to the record only
 * on a positive result.
 */
#include "panels/panel_common.h"

#include "delivery/apps/app_list_editor.h"
#include "panels/panel_targets.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "panels/scan_settings.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/resources.h"
#include "platform/ui/shell_dialogs.h"
#include "platform/ui/window.h"
#include "scanrun/state/run_state.h"
#include "scanrun/window/main_window_state.h"
#include "settings/prefix_check.h"
#include "settings/program_settings.h"
#include "shell/startup_values.h"

namespace pm::panels {

using namespace pm::ui;
using namespace pm::scanrun;

namespace {

constexpr char kForbiddenPrefixChars[] = "\"*/:<>?\\|";

void WarnBadPrefixChar(Hwnd edit) {
    messageBeep(MB_ICONSTOP);
    messageBox(MainWindowHandle(), loadString(kStrBadPrefixChar), shell::ProductCaption(),
               MB_ICONSTOP);
    setFocus(edit);
}

std::string GammaText(int32_t gamma) {
    char text[32];
    std::snprintf(text, sizeof text, "%d.%02d", gamma / 100, std::abs(gamma % 100));
    return text;
}

// The order of the values must match the places in the format string. Descreen picks one of the
// strings 37 to 40: 2 loads 39, and the clamp turns 7 into 3, so 40 is loaded and the index cannot
// run into 41 and 42, which belong to autoDensity.
std::string ToneSummary(uint32_t stringId, const ToneScanSettings& tone) {
    return formatText(loadString(stringId),
                      {std::to_string(tone.resolution),
                       loadString(37 + static_cast<uint32_t>(std::clamp(tone.descreen, 0, 3))),
                       std::to_string(tone.brightness), std::to_string(tone.contrast),
                       GammaText(tone.gamma), loadString(tone.autoDensity > 0 ? 41 : 42)});
}

LRESULT CloseOnlyProc(Hwnd dialog, uint32_t message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG)
        return 1;
    if (message == WM_COMMAND && (loWord(wParam) == IDOK || loWord(wParam) == IDCANCEL)) {
        endDialog(dialog, loWord(wParam) == IDOK ? 1 : 0);
        return 1;
    }
    return 0;
}

// The scan settings button: a due first preview runs before the dialog, so the dialog's
// own previews show the page.
void RunScanSettings(JobType job) {
    if (ScanBusy)
        return;
    ContinueScanPending = false;
    Hwnd main = MainWindowHandle();
    // A running timer means the first preview is still due. It is stopped before the preview runs,
    // so that it cannot ask for the same one again.
    if (main && timerPeriod(main, 39014)) {
        killTimer(main, 39014);
        setFocus(getDlgItem(main, kPreviewPlaceholder));
        RunPreviewAndWait();
    }
    JobInfo& info = TheJobInfo();
    // The working copy may still hold another job, so it is cleared and then loaded from this
    // job's record.
    std::memset(static_cast<void*>(&info.currentJob), 0, sizeof info.currentJob);
    CopyJobSettings(info, false, static_cast<int>(job), true);
    const intptr_t result = RunScanSettingsDialog(main);
    // Zero or a negative result leaves the record alone. The copy back comes before the refresh
    // because the summaries and the folder text are read from the record.
    if (result > 0) {
        CopyJobSettings(info, true, static_cast<int>(job), true);
        RefreshScanSummaries(job);
        if (Hwnd panel = TheMainWindow().panel(static_cast<int>(job)))
            setItemText(panel, kPanelFolder, Record(job).filePath);
    }
}

} // namespace

JobSettings& Record(JobType job) {
    return *TheJobInfo().job(job);
}

Hwnd MainWindowHandle() {
    return TheMainWindow().hwnd();
}

// Selection goes by value, not by position, using the index listAdd returns. If two items share
// the value, the later one wins; if none has it, -1 is passed as the selection.
void FillList(Hwnd panel, int listId, const std::vector<ListItem>& items, uint32_t selected) {
    Hwnd list = getDlgItem(panel, listId);
    if (!list)
        return;
    listReset(list);
    int selection = -1;
    for (const ListItem& item : items) {
        const int index = listAdd(list, item.text, item.value);
        if (item.value == selected)
            selection = index;
    }
    listSelect(list, selection);
}

std::vector<ListItem> StringItems(const std::vector<TargetItem>& items) {
    std::vector<ListItem> out;
    for (const TargetItem& item : items)
        out.push_back({loadString(item.stringId), item.value});
    return out;
}

uint32_t SelectedValue(Hwnd panel, int listId, uint32_t fallback) {
    Hwnd list = getDlgItem(panel, listId);
    const auto value = listData(list, listSelection(list));
    return value ? *value : fallback;
}

// The choices depend on the record's target, so the list must be filled again once the target
// changes. A stored orientation the target does not offer leaves nothing selected, and the record
// keeps it.
void FillOrientationList(Hwnd panel, JobType job) {
    const JobSettings& record = Record(job);
    std::vector<ListItem> items;
    for (uint32_t value : OrientationValues(job, record.target))
        items.push_back({loadString(147 + value), value});
    FillList(panel, kPanelOrientation, items, record.pageOrientation);
}

void FillAllInOneList(Hwnd panel, uint32_t value) {
    FillList(panel, kPanelAllInOne, {{loadString(134), 0}, {loadString(135), 1}}, value ? 1 : 0);
}

void SetUpFolderAndDigits(Hwnd panel, const JobSettings& job) {
    setItemText(panel, kPanelFolder, job.filePath);
    Hwnd digits = getDlgItem(panel, kPanelDigits);
    if (!digits)
        return;
    const int pad = job.pad >= 1 && job.pad <= 9 ? static_cast<int>(job.pad) : 4;
    createUpDown(panel, kPanelDigitsSpin, digits, 1, 9, pad);
    setItemInt(panel, kPanelDigits, static_cast<int>(job.pad));
}

// Setting up can change the record: with cropping off, a stored autoDeskew is cleared before its
// box is drawn, so that box and record agree.
void SetUpCropBoxes(Hwnd panel, JobType job) {
    const JobSettings& record = Record(job);
    checkDlgButton(panel, kPanelCrop, record.autoCrop ? BST_CHECKED : BST_UNCHECKED);
    // Deskewing works on the detected page, so it needs cropping.
    if (!record.autoCrop)
        EditJob(job, [](JobSettings& j) { j.autoDeskew = 0; });
    enableItem(panel, kPanelDeskew, record.autoCrop != 0);
    checkDlgButton(panel, kPanelDeskew, Record(job).autoDeskew ? BST_CHECKED : BST_UNCHECKED);
}

void PreparePrefixBox(Hwnd panel, const JobSettings& job) {
    Hwnd edit = getDlgItem(panel, kPanelPrefix);
    if (!edit)
        return;
    setEditLimit(edit, 50);
    // The new procedure has to call the old one, but setWindowProc returns the old one only after
    // the lambda has been built. The lambda therefore holds a shared pointer whose target is
    // filled in by the same statement.
    auto previous = std::make_shared<WndProc>();
    *previous = setWindowProc(
        edit, [previous](Hwnd window, uint32_t message, WPARAM wParam, LPARAM lParam) -> LRESULT {
            switch (message) {
            case WM_CHAR:
                // Only ASCII codes are looked up, and 0 is excluded because strchr would match the
                // list's closing zero byte. Returning 0 without calling the old procedure drops
                // the character.
                if (wParam < 0x80 && wParam != 0 &&
                    std::strchr(kForbiddenPrefixChars, static_cast<int>(wParam))) {
                    WarnBadPrefixChar(window);
                    return 0;
                }
                break;
            // Pasted text would not pass through the character test above, so pasting is swallowed
            // here, as are copy, cut and the context menu.
            case WM_PASTE:
            case WM_COPY:
            case WM_CUT:
            case WM_CONTEXTMENU:
                return 0;
            default:
                break;
            }
            return callWindowProc(*previous, window, message, wParam, lParam);
        });
    setWindowText(edit, job.preFix);
}

// Tries a real creation, so that a read-only file system counts as well as the permission bits.
// O_EXCL makes open fail on an existing file, so the unlink below removes a probe made here, not a
// file that was there before.
bool FolderIsWritable(const std::string& folder) {
    if (folder.empty())
        return false;
    std::string probe = folder;
    if (probe.back() != '/')
        probe += '/';
    probe += "ggyy7788.1234";
    const int fd = ::open(probe.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        // A file of that name already there says nothing against the folder.
        return errno == EEXIST && ::access(folder.c_str(), W_OK | X_OK) == 0;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

void BrowseForJobFolder(Hwnd panel, JobType job) {
    const auto chosen =
        browseForFolder(panel, loadString(kStrBrowseTitle), Record(job).filePath,
                        [](const std::string& folder) { return FolderIsWritable(folder); });
    if (!chosen || chosen->empty())
        return;
    std::string folder = *chosen;
    if (folder.back() != '/')
        folder += '/';
    // The slash just added counts towards the length, and one byte must remain for the closing
    // zero. A folder that does not fit is dropped and the old one stays.
    if (folder.size() >= sizeof(JobSettings::filePath))
        return;
    EditJob(job, [&](JobSettings& j) { CopyText(j.filePath, folder); });
    setItemText(panel, kPanelFolder, folder);
}

bool HandleCommonCommand(Hwnd panel, JobType job, int id, uint32_t code) {
    switch (id) {
    case kPanelOrientation: {
        if (code != CBN_SELCHANGE)
            return true;
        const uint32_t value = SelectedValue(panel, id, Record(job).pageOrientation);
        // EditJob may run this on both the record and the working copy, so each is compared with
        // its own orientation. The comparison has to precede the assignment, or a change would go
        // unseen and lastScanIsOdd would not be reset.
        EditJob(job, [value](JobSettings& j) {
            if (value != j.pageOrientation)
                j.lastScanIsOdd = 0;
            j.pageOrientation = static_cast<uint16_t>(value);
        });
        return true;
    }
    case kPanelAllInOne:
        if (code == CBN_SELCHANGE) {
            const uint32_t value = SelectedValue(panel, id, 0);
            EditJob(job, [value](JobSettings& j) { j.allPageToOne = value; });
        }
        return true;
    case kPanelCrop: {
        const bool crop = isDlgButtonChecked(panel, kPanelCrop) == BST_CHECKED;
        // Deskew counts only together with crop: unticking crop stores 0 for both and clears the
        // deskew box, so ticking crop again does not bring deskew back.
        const bool deskew = crop && isDlgButtonChecked(panel, kPanelDeskew) == BST_CHECKED;
        if (!crop)
            checkDlgButton(panel, kPanelDeskew, BST_UNCHECKED);
        enableItem(panel, kPanelDeskew, crop);
        EditJob(job, [&](JobSettings& j) {
            j.autoCrop = crop ? 1 : 0;
            j.autoDeskew = deskew ? 1 : 0;
        });
        return true;
    }
    case kPanelDeskew: {
        const bool deskew = isDlgButtonChecked(panel, kPanelDeskew) == BST_CHECKED;
        EditJob(job, [&](JobSettings& j) { j.autoDeskew = deskew ? 1 : 0; });
        return true;
    }
    case kPanelBrowse:
        BrowseForJobFolder(panel, job);
        return true;
    case kPanelPrefix: {
        if (code != EN_CHANGE)
            return true;
        std::string text = itemText(panel, kPanelPrefix);
        if (text.size() > 99)
            text.resize(99);
        // A name that cannot start a file never reaches the record.
        if (IsAcceptablePrefix(text))
            CopyText(Record(job).preFix, text);
        return true;
    }
    case kPanelScanSettings:
        RunScanSettings(job);
        return true;
    case kPanelAppList:
        delivery::RunAppListEditor(panel, [panel] { FillTargetList(panel, JobType::Scan); });
        return true;
    case IDOK:
    case IDCANCEL:
        return true;
    default:
        return false;
    }
}

// One notification moves one digit whatever the size of delta: from 4 a delta of 3 gives 5, and
// from 9 it stays 9. The spin's position is set by hand because the returned 1 cancels its own
// move.
LRESULT HandleDigitsSpin(Hwnd panel, JobType job, const NmUpDown& change) {
    const int current = static_cast<int>(Record(job).pad);
    int pad = current + (change.delta > 0 ? 1 : change.delta < 0 ? -1 : 0);
    pad = pad < 1 ? 1 : pad > 9 ? 9 : pad;
    EditJob(job, [pad](JobSettings& j) { j.pad = static_cast<uint32_t>(pad); });
    setItemInt(panel, kPanelDigits, pad);
    setPos(getDlgItem(panel, kPanelDigitsSpin), pad);
    return 1;
}

intptr_t RunOptionDialog(uint32_t templateId, Hwnd owner) {
    if (templateId == 0 || !loadDialogTemplate(templateId))
        return -1;
    return dialogBox(templateId, owner, CloseOnlyProc);
}

void RefreshScanSummaries(JobType job) {
    Hwnd main = MainWindowHandle();
    if (!main)
        return;
    const JobSettings& record = Record(job);
    setItemText(main, kSummaryColor, ToneSummary(34, record.color));
    setItemText(main, kSummaryGray, ToneSummary(34, record.gray));
    setItemText(main, kSummaryBw,
                formatText(loadString(36), {std::to_string(record.bw.resolution),
                                            std::to_string(record.bw.brightness)}));
}

} // namespace pm::panels
