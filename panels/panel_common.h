// The pattern all seven job panels share: writing an edit into the job's record (and into
// `CurrentJob` when the job is the selected one), the lists every panel has, the folder and
// digits controls, the crop boxes, the prefix box and the option dialogs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "panels/panel_rules.h"
#include "platform/ui/types.h"
#include "settings/job_info.h"

namespace pm::panels {

// Control ids of the panels beyond the shared ones of main_window_state.h.
enum PanelOnlyControl : int {
    kCopyPrinter = 1162,
    kCopyPrinterSetup = 3011,
    kCopyNumber = 1164,
    kCopyScale = 1121,
    kCopyScaleText = 1057,
    kCopyFit = 1165,
    kCopyCenter = 1316,
    kFolderLabel = 1144,
    kPrefixLabel = 1146,
    kDigitsLabel = 1319,
};

// Message string ids.
inline constexpr uint32_t kStrBadPrefixChar = 82;
inline constexpr uint32_t kStrBrowseTitle = 44;

JobSettings& Record(JobType job);

// Applies `edit` to the job's record and, while the job is the selected one, to
// `CurrentJob`, which then holds the same settings.
template <class Edit> void EditJob(JobType job, Edit&& edit) {
    edit(Record(job));
    JobInfo& info = TheJobInfo();
    if (info.purpose == static_cast<uint16_t>(job))
        edit(info.currentJob);
}

ui::Hwnd MainWindowHandle();

// Fills a list with (text, value) items and selects the item of `selected` (none when it is
// not listed).
void FillList(ui::Hwnd panel, int listId, const std::vector<ListItem>& items, uint32_t selected);
std::vector<ListItem> StringItems(const std::vector<TargetItem>& items);
uint32_t SelectedValue(ui::Hwnd panel, int listId, uint32_t fallback);

void FillOrientationList(ui::Hwnd panel, JobType job);
void FillAllInOneList(ui::Hwnd panel, uint32_t value);

// Steps 4, 5 and 7 of a panel's creation.
void SetUpFolderAndDigits(ui::Hwnd panel, const JobSettings& job);
void SetUpCropBoxes(ui::Hwnd panel, JobType job);
void PreparePrefixBox(ui::Hwnd panel, const JobSettings& job);

// The commands every panel handles the same way; true when `id` was one of them.
bool HandleCommonCommand(ui::Hwnd panel, JobType job, int id, uint32_t code);
// The digits spin (WM_NOTIFY from 1323); the answer refuses the control's own step.
ui::LRESULT HandleDigitsSpin(ui::Hwnd panel, JobType job, const ui::NmUpDown& change);

// Runs a dialog that has no settings of its own yet (the application list editor) modally
// when its template exists: it only closes. Returns the dialog's result, -1 when missing.
intptr_t RunOptionDialog(uint32_t templateId, ui::Hwnd owner);

// The scan parameter summaries 1047, 1048 and 1052 of the main window.
void RefreshScanSummaries(JobType job);

// Whether `folder` takes a new file: "ggyy7788.1234" is created there and removed again.
bool FolderIsWritable(const std::string& folder);

// The browse button: the folder browser, and the chosen folder becomes "File Path".
void BrowseForJobFolder(ui::Hwnd panel, JobType job);

} // namespace pm::panels
