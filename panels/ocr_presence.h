// Which OCR programs and office programs this machine has, as the panels ask: the probes of
// the OCR subsystem (ocr/discovery.h).
#pragma once

#include "panels/panel_rules.h"

namespace pm::panels {

bool FindReadiris();
bool FindAbbyyEngine();
bool AbbyyCanWritePdf();
bool SprintBasicFound();
bool FindMaxReader();
bool TavrinInstalled();
// Tesseract with at least one recognition language installed.
bool TesseractAvailable();
bool WordInstalled();
bool ExcelInstalled();
bool FineReader7Present();
bool AnyOcrEngineInstalled();

// The interface language the target lists compare with German (1031). No part of the
// system gives it a value, so it stays 0 and the FineReader batch targets are never offered.
inline constexpr int kUiLanguage = 0;

EngineSet InstalledEngines();

} // namespace pm::panels
