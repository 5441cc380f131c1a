// Which external OCR programs, and which office programs, this machine has: each probe reads
// the machine registry, checks that the program file exists and records what the drivers
// need. Probes are cheap and run again whenever a caller needs the answer.
#pragma once

#include <string>

namespace pm::ocr {

// Discovery state: one per process, zero at start; the probes overwrite it.
struct OcrDiscovery {
    std::string abbyyEnginePath; // FineCmd.exe or Sprint.exe (its short form once found)
    bool fineCmdFound = false;
    bool sprintPlusFound = false;
    bool sprintStandardFound = false;
    bool sprintBasicFound = false;
    bool abbyyFound = false;
    std::string maxReaderPath;
    bool maxReaderUsesPccr = false;
    bool pccrFromVendorKey = false;
    bool pscrFromVendorKey = false;
    bool maxReaderFound = false;
    std::string hanEnginePath; // "Tavrin 6.exe", by `TavrinInstalled`
};
OcrDiscovery& TheOcrDiscovery();

bool FindAbbyyEngine();
bool AbbyyCanWritePdf();
bool FindReadiris();
bool FindMaxReader();
bool TavrinInstalled();
bool IsWordInstalled();
bool IsExcelInstalled();
// Sprint.exe of the Sprint 6.0 product is the Plus build: version 6.x.x.1703.
bool IsSprintPlusBuild(const std::string& path);
// The Windows engines first, then Tesseract with a language.
bool AnyOcrEngineInstalled();
// Tesseract with at least one recognition language installed.
bool TesseractAvailable();

// FineReader 7.0's FineOCR.EXE (`AbbyyProgramPath`) and whether it is version 7.0, probed
// once when the tray window starts; the FineReader batch driver runs it.
struct FineReader7 {
    std::string programPath;
    bool present = false;
};
FineReader7& TheFineReader7();
void ProbeFineReader7();

} // namespace pm::ocr
