/*
 * Passes the panels' questions about installed programs on to the OCR subsystem and gathers the
 * answers into one EngineSet. Nothing is cached here, so each call asks again.
 */
#include "panels/ocr_presence.h"

#include "ocr/discovery.h"

namespace pm::panels {

bool FindReadiris() {
    return ocr::FindReadiris();
}
bool FindAbbyyEngine() {
    return ocr::FindAbbyyEngine();
}
bool AbbyyCanWritePdf() {
    return ocr::AbbyyCanWritePdf();
}
// Reads a flag of the shared discovery record instead of calling a probe function of its own.
bool SprintBasicFound() {
    return ocr::TheOcrDiscovery().sprintBasicFound;
}
bool FindMaxReader() {
    return ocr::FindMaxReader();
}
bool TavrinInstalled() {
    return ocr::TavrinInstalled();
}
bool TesseractAvailable() {
    return ocr::TesseractAvailable();
}
bool WordInstalled() {
    return ocr::IsWordInstalled();
}
bool ExcelInstalled() {
    return ocr::IsExcelInstalled();
}
bool FineReader7Present() {
    return ocr::TheFineReader7().present;
}

bool AnyOcrEngineInstalled() {
    return ocr::AnyOcrEngineInstalled();
}

// Calls the wrappers above in turn; only the German flag comes from a constant.
EngineSet InstalledEngines() {
    EngineSet e;
    e.readiris = FindReadiris();
    e.abbyy = FindAbbyyEngine();
    e.sprintBasic = SprintBasicFound();
    e.maxReader = FindMaxReader();
    e.tavrin = TavrinInstalled();
    e.tesseract = TesseractAvailable();
    e.german = kUiLanguage == 1031;
    e.fineReader7 = FineReader7Present();
    e.word = WordInstalled();
    e.excel = ExcelInstalled();
    return e;
}

} // namespace pm::panels
