// Dialogs built from templates: modal dialogs with their own nested loop, and modeless ones
// such as the job panels that live inside a frame of the main window.
//
// A dialog procedure returns non-zero for a message it handled. WM_INITDIALOG arrives with
// wParam the first control and lParam the init parameter. Esc, and closing the window, send
// WM_COMMAND IDCANCEL; Enter sends the default button's id (IDOK when there is none). A
// child dialog (STYLE WS_CHILD) passes Esc and Enter on to the top-level dialog it lies in.
#pragma once

#include <optional>

#include "platform/ui/template_format.h"
#include "platform/ui/types.h"

namespace pm::ui {

// Template by id from the resource library (resources.h), parsed; nullopt when missing.
std::optional<DialogTemplate> loadDialogTemplate(uint32_t templateId);

// Runs a modal dialog: creates it hidden, sends WM_INITDIALOG, shows it, disables the owner
// and runs a nested loop until endDialog; then enables the owner again, destroys the dialog
// and returns endDialog's result. -1 when the template is missing. A postQuitMessage ends
// the loop too (the result is then 0). User-interface thread only.
intptr_t dialogBox(uint32_t templateId, Hwnd owner, DlgProc proc, LPARAM initParam = 0);
intptr_t dialogBoxIndirect(const DialogTemplate& dialog, Hwnd owner, DlgProc proc,
                           LPARAM initParam = 0);

// Creates a modeless dialog. With WS_CHILD in its template it is a child of `parent` placed
// at the template's position; it is shown when the template has WS_VISIBLE.
Hwnd createDialog(uint32_t templateId, Hwnd parent, DlgProc proc, LPARAM initParam = 0);
Hwnd createDialogIndirect(const DialogTemplate& dialog, Hwnd parent, DlgProc proc,
                          LPARAM initParam = 0);

// Ends a modal dialog with `result` (its loop returns when the current message is done).
// A modeless dialog is only hidden. Safe from any thread.
bool endDialog(Hwnd dialog, intptr_t result);
bool isDialog(Hwnd window);
// The dialog's nested loop is running (it was shown by dialogBox and not yet ended).
bool isModalLoopRunning(Hwnd dialog);

// What a dialog does with the messages its procedure leaves.
LRESULT defDlgProc(Hwnd dialog, uint32_t message, WPARAM wParam, LPARAM lParam);

// Average character width and line height of the dialog font, in pixels.
Size dialogBaseUnits();

} // namespace pm::ui
