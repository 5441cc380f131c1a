// Message boxes, the warning sound, the folder browser and the file dialogs.
//
// Each of them can be answered by a script instead of a person (testing.h); what was shown
// is recorded either way, so tests can check the text, caption and kind of every box.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/types.h"

namespace pm::ui {

enum : uint32_t {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_TYPEMASK = 0xF,
    MB_ICONSTOP = 0x10,
    MB_ICONERROR = 0x10,
    MB_ICONHAND = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONEXCLAMATION = 0x30,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
    MB_ICONMASK = 0xF0,
    MB_DEFBUTTON2 = 0x100,
    MB_SETFOREGROUND = 0x10000,
    MB_TOPMOST = 0x40000,
};

// Shows a modal box owned by `owner` (may be null) and returns IDOK, IDCANCEL, IDYES or IDNO.
// Closing the box counts as Cancel, or as No for a Yes/No box. User-interface thread; from a
// worker the box is shown on that thread and the worker waits for the answer.
int messageBox(Hwnd owner, std::string_view text, std::string_view caption, uint32_t flags);

// The warning sound (MessageBeep); `type` is an MB_ICON value or 0.
void messageBeep(uint32_t type = 0);

// The folder browser. `validate` is asked for every folder the user moves to (shortcuts and
// links resolved to their target) and enables OK only when it answers true. Returns the
// chosen folder without a trailing slash, or nullopt for Cancel.
std::optional<std::string> browseForFolder(Hwnd owner, std::string_view title,
                                           std::string_view startFolder = {},
                                           std::function<bool(const std::string&)> validate = {});

// "Images (*.png *.jpg)" style filters, one per entry.
std::optional<std::string> openFileDialog(Hwnd owner, std::string_view title,
                                          std::string_view startFolder = {},
                                          const std::vector<std::string>& filters = {});
std::optional<std::string> saveFileDialog(Hwnd owner, std::string_view title,
                                          std::string_view startPath = {},
                                          const std::vector<std::string>& filters = {});

} // namespace pm::ui
