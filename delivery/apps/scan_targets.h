// The applications of the Scan job: the four known programs found through the machine
// registry, the user's own programs of the application list, and how files are opened in them.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "settings/job_info.h"

namespace pm::delivery {

// `FindPageManager`, `FindIf42le`, `FindIedit`, `FindPex`: the program path each keeps, and
// whether that file exists. Target 1 without any program named in the registry is the
// desktop's default application for the file (xdg-open); it is found when xdg-open is.
bool FindPageManager();
bool FindIf42le();
bool FindIedit();
bool FindPex();
// Targets 0 to 3 in that order.
bool FindKnownTarget(int target);
// The program a known target found last ("" for target 1 on the desktop's default).
const std::string& KnownTargetPath(int target);
// Target 1 opens files with the desktop's default application.
bool If42leIsDesktopDefault();
// PageManager was found through the NsScanToOcr key.
bool PageManagerViaScanToOcr();

// One slot of the application list ("APP%d", "APP%dexe", "APP%dPath" under the product key's
// "Scan" key, and "APP%dEntry" when the program was added from a desktop entry).
struct AppSlot {
    std::string name, exeName, path, entry;
    bool present = false; // a name and an existing program
};
// The value names of slot `slot`'s values, all of which go when the slot goes.
std::array<std::string, 4> AppSlotValueNames(int slot);
using AppSlots = std::array<AppSlot, 5>;

// Reads the five slots as they are.
AppSlots ReadAppSlots();

// `ScanAppsAvailable`: reloads the list into `JobInfo` (a slot whose program is gone loses its
// three values); true when a slot is present or a known program is found (0, 1, 2, 3).
bool ScanAppsAvailable();

// Opens `files` in the application of the Scan job's "Target": one process per file, the file
// as its one argument (never through a shell), half a second apart. A program added from a
// desktop entry that is still there runs the entry's command for each file (its own arguments
// kept, its field codes expanded by the shortcut library).
void LaunchScanFiles(const JobInfo& info, const std::vector<std::string>& files);

} // namespace pm::delivery
