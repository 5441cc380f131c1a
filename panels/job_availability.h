// Whether the machine can run the optional jobs: a printer for COPY, a mail program for
// Email, the sibling application for Sorell, an application for the Scan job.
#pragma once

#include <string>
#include <vector>

#include "scanrun/window/main_window_panels.h"

namespace pm::panels {

// The printer and COPY libraries loaded at start-up.
bool PrinterAvailable();
// The printer names of the printer list, in list order (none without the printer library).
std::vector<std::string> PrinterNames();
// Mail goes out through the desktop's composer: xdg-email, with a mailto: handler set.
bool MailAvailable();
// The sibling capture application, through the machine key "Sorell Regedit" names.
bool FindSorellProgram();

// One user entry of the Scan job's application list (targets 4 to 8).
struct ScanApplication {
    int slot = 0; // 0..4, target slot + 4
    std::string name;
    std::string path;
};
// The user entries whose program exists ("APP%d" and "APP%dPath" of the product key's
// "Scan" key).
std::vector<ScanApplication> ScanApplications();
bool ScanAppsAvailable();

// Everything above, for the main window.
scanrun::JobAvailability QueryJobAvailability();

} // namespace pm::panels
