// The seven job panels of the main window: one child dialog per job type that edits that
// job's settings. The main window reaches them through the hooks that InstallJobPanels fills.
#pragma once

#include <cstdint>

#include "platform/ui/types.h"

namespace pm::panels {

// Templates: PDF 311, OCR 313, File 331, Scan 310, COPY 308, Email 312, Sorell 338.
uint32_t PanelTemplate(int jobType);

// Fills the main window's panel hooks (creation, defaults, end-of-run state, availability).
void InstallJobPanels();

// Creates the panel of `jobType` inside `frame`; null when its template is missing.
ui::Hwnd CreateJobPanel(int jobType, ui::Hwnd frame);

// The defaults button for the PDF, OCR and Scan jobs.
void RestorePanelDefaults(int jobType);

// The panel's state after a delete that left no page, or after a delivery.
void ApplyRunEndedState(int jobType, bool afterDelivery);

} // namespace pm::panels
