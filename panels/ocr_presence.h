// Which OCR programs, office programs and sibling applications this machine has. Their
// discovery comes with the OCR engines and the deliveries; until then none is found, so the
// OCR job and the OCR targets are not offered.
#pragma once

#include "panels/panel_rules.h"

namespace pm::panels {

bool FindReadiris();
bool FindAbbyyEngine();
bool AbbyyCanWritePdf();
bool SprintBasicFound();
bool TavrinInstalled();
bool WordInstalled();
bool ExcelInstalled();
bool FineReader7Present();
bool AnyOcrEngineInstalled();

// The interface language the target lists compare with German (1031). No part of the
// system gives it a value, so it stays 0 and the FineReader batch targets are never offered.
inline constexpr int kUiLanguage = 0;

EngineSet InstalledEngines();

} // namespace pm::panels
