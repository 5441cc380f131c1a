// The printer options dialog of the COPY panel (template 342): paper, sides and colour as the
// printer library reads them from CUPS, kept as the user's defaults; and the job's copies.
#pragma once

#include <string>

#include "platform/ui/types.h"

namespace pm::panels {

// Shows the dialog for the selected printer, owned by `panel` (the COPY panel). False when
// the printer library offers no options (the caller falls back to the printer's own page).
bool RunPrinterOptions(ui::Hwnd panel);

// How a CUPS keyword of the dialog is shown: "iso_a4_210x297mm" as "A4 (210x297mm)",
// "two-sided-long-edge" as "Two-sided, long edge", "color" as "Colour"; others as they are.
std::string OptionText(const std::string& keyword);

} // namespace pm::panels
