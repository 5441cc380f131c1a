// The application list editor (template 301) and its rename dialog (template 304): the user's
// own programs for the Scan job, added from desktop entries or Windows shortcuts.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/ui/types.h"

namespace pm::delivery {

// `CountApps`: slots whose "APP%d" value exists.
int CountApps();

// `PickShortcut`: the file dialog, starting in ~/.local/share/applications (else
// /usr/share/applications), and the shortcut library of the program folder. The program path
// and display name, or nullopt.
struct PickedProgram {
    std::string path, name;
    std::string entry; // the desktop entry it came from; empty for a shell link
};
std::optional<PickedProgram> PickShortcut(ui::Hwnd owner);

// Writes `program` into the lowest slot without a name value; false when all five are used.
bool AddApp(const PickedProgram& program);
// Deletes the three values of the first slot named `name`; its slot, or -1.
int RemoveApp(const std::string& name);

// The Scan job's "Target" made valid after the list changed: a known program that is gone
// becomes the first other one found, else the last named user slot; a user slot that is gone
// becomes the first other present slot, else the first known program found.
void RepairScanTarget();

// `AppListDialog`, run modally over `owner`; `refillTargets` refills the Scan panel's target
// list when the editor closes.
void RunAppListEditor(ui::Hwnd owner, const std::function<void()>& refillTargets);

} // namespace pm::delivery
