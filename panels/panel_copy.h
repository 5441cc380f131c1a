// The COPY panel's own controls: printer, copies, scale, fit to paper and centre.
#pragma once

#include "panels/panel_common.h"

namespace pm::panels {

void SetUpCopyPanel(ui::Hwnd panel);
// True when `id` is one of the COPY panel's own controls.
bool HandleCopyCommand(ui::Hwnd panel, int id, uint32_t code);
// The scale track bar's scroll messages.
void HandleCopyScroll(ui::Hwnd panel, uint32_t code, int thumbPos);

} // namespace pm::panels
