// Target and format lists of the panels and the option buttons they enable.
#pragma once

#include "panels/panel_common.h"

namespace pm::panels {

// The fix-ups of the job's stored target (and what depends on it), in record and CurrentJob.
void FixTargets(JobType job);
void FixScanTarget(JobSettings& job);

void FillTargetList(ui::Hwnd panel, JobType job);
void FillFormatList(ui::Hwnd panel, JobType job);
// Format options 1307, engine options 1335 and the "All Page to One" list 1006.
void EnableOptionButtons(ui::Hwnd panel, JobType job);
// Shows 1362 while the job's page files are JPEG.
void ShowGreyNote(ui::Hwnd panel, JobType job);
// File, Email, Scan: 1006 only for formats that join pages; otherwise "All Page to One" is 0.
void EnableAllInOne(ui::Hwnd panel, JobType job);

void ChooseFormat(ui::Hwnd panel, JobType job);
void ChooseTarget(ui::Hwnd panel, JobType job);

} // namespace pm::panels
