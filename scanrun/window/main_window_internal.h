// Helpers the main window's files share; nothing outside scanrun/window includes this.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/types.h"
#include "settings/job_info.h"

namespace pm::scanrun {

inline constexpr uintptr_t kFirstPreviewTimer = 39014;
inline constexpr const char* kPreviewClassName = "Pagemint Preview Window";

// String ids of the main window.
enum MainString : uint32_t {
    kStrCloseEmpty = 111, // close the run (no pages)
    kStrNoPages = 114,    // deliver without pages
    kStrPagesKept = 115,  // close-if-empty with pages in the run
    kStrClosePages = 120, // close and throw the pages away
    kStrNoScanApp = 179,  // Scan job without an application
    kStrScanInfo = 58,    // "%1 %2 dpi"
    kStrLastPage = 59,    // "%1 %2 dpi %3 page %4"
    kStrModeColor = 60,
    kStrModeGray = 61,
    kStrModeBw = 62,
    kStrHelpNotShown = 903,       // no viewer for the help; %1 the help file
    kStrScanFolderUnusable = 904, // the scan folder cannot be made or written
    kStrScanFolderTooLong = 905,  // page paths would not fit
    kStrRecoverPages = 906,       // %1 pages of an interrupted run
    kStrNoPageFound = 908,        // the preview found no page: the frame is the whole glass
};

// Asks about each run that ended abnormally whether to recover its pages into this run or
// discard them (the first opening of the window does); the number of pages recovered.
int OfferInterruptedRuns();
// Once the window is made: the run's recovered pages as their scans would have left it, the
// last one shown with its status line, ready to be turned, deleted or delivered.
void ShowRecoveredRun(ui::Hwnd dialog);

// The job record named by "Purpose" (the PDF record when it names no job).
JobSettings& PurposeJob();
int Purpose();

// A message box owned by the main window, titled with the product caption. With
// `productText` the text goes through FormatProductText with the caption.
int MainMessage(uint32_t stringId, uint32_t flags, bool productText = false);

// "%d.%02dGB" / "MB" / "KB" above each unit, else "%dB"; both parts truncated.
std::string FormatPageSize(uint64_t bytes);

// Re-places the controls as the "Adjust Dialog Layout" setting asks.
void AdjustDialogLayout(ui::Hwnd dialog);
// Keeps the layout the opening ended with as the one every size grows from, and its size as
// the window's smallest.
void RecordOpeningLayout(ui::Hwnd dialog);
// Places the controls for a window of `client` size; false before the opening recorded its
// layout.
bool FollowWindowSize(ui::Hwnd dialog, ui::Size client);
// The tips of the rectangles over 1041, 1046, ... (they move with their controls).
void SetRectTips(ui::Hwnd dialog);

// The job list fix-ups and entries, applied to control `list`.
void FillJobList(ui::Hwnd list);

// Closes the run: command 2 and the close button 1061.
void CloseRun();

} // namespace pm::scanrun
