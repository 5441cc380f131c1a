#include "panels/ocr_presence.h"

namespace pm::panels {

bool FindReadiris() {
    return false;
}
bool FindAbbyyEngine() {
    return false;
}
bool AbbyyCanWritePdf() {
    return false;
}
bool SprintBasicFound() {
    return false;
}
bool TavrinInstalled() {
    return false;
}
bool WordInstalled() {
    return false;
}
bool ExcelInstalled() {
    return false;
}
bool FineReader7Present() {
    return false;
}

bool AnyOcrEngineInstalled() {
    return FindReadiris() || FindAbbyyEngine() || TavrinInstalled();
}

EngineSet InstalledEngines() {
    EngineSet e;
    e.readiris = FindReadiris();
    e.abbyy = FindAbbyyEngine();
    e.sprintBasic = SprintBasicFound();
    e.tavrin = TavrinInstalled();
    e.german = kUiLanguage == 1031;
    e.fineReader7 = FineReader7Present();
    e.word = WordInstalled();
    e.excel = ExcelInstalled();
    return e;
}

} // namespace pm::panels
