// The OCR deliveries: which engine a PDF or OCR run goes to, and how every OCR run ends.
#pragma once

#include "platform/ui/types.h"
#include "scanrun/window/main_window_panels.h"
#include "settings/job_info.h"

namespace pm::ocr {

// `EndOcrRun`: the run's page count and its two counters 0, the page list emptied (the files
// are the caller's business), and the panel's digit count showing "Pad" of `CurrentJob`.
void EndOcrRun(ui::Hwnd panel);
ui::Hwnd PanelOf(JobType job);

// `RunOcrForPdfJob` (PDF job, "Target" 1 to 5) and `RunOcrJob` (OCR job).
scanrun::DeliveryOutcome RunOcrForPdfJob(JobInfo& info);
scanrun::DeliveryOutcome RunOcrJob(JobInfo& info);

// Puts the OCR deliveries in front of the deliver hook already installed: PDF runs with an
// engine and OCR runs come here, everything else goes on to the hook that was there.
void InstallOcrDelivery();

} // namespace pm::ocr
