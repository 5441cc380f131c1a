// Where an installed ABBYY program is, as the tray window finds it when it is created: the
// machine's "App Paths" entries of FineReader and, without it, of Sprint.
#pragma once

#include <string>

namespace pm::shell {

struct AbbyyInstallation {
    std::string programPath;         // `AbbyyProgramPath`; empty when neither is registered
    bool fineReader7Present = false; // FineReader's "FineOCR.EXE" has file version 7.0
};

AbbyyInstallation DetectAbbyy();
// What the tray window found at its creation (OCR engine discovery reads it).
AbbyyInstallation& TheAbbyyInstallation();

} // namespace pm::shell
