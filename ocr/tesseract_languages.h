// Tesseract's languages: the rows of the OCR language table ("Language.ini") that Tesseract
// can read, by their Windows language id, and the trained models this machine has.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pm::ocr {

// Tesseract's code for a Windows language id ("eng" for 1033); empty when it has none.
std::string TesseractCode(uint16_t languageId);

// The folder holding the trained models: $TESSDATA_PREFIX when set, else the first of the
// distributions' folders that holds a model. Empty when none does.
std::string TessdataFolder();

// The models installed in `folder` ("eng", "deu", "osd" ...), sorted.
std::vector<std::string> InstalledModels(const std::string& folder);

// The recognition languages installed: models other than "osd" and "equ".
std::vector<std::string> InstalledLanguages();
bool OrientationModelInstalled();

// A row of the language table that Tesseract can use here.
struct TesseractLanguage {
    uint32_t index = 0; // 1-based row of the language table
    std::string name;   // the table's name
    std::string code;   // Tesseract's code
};
// The table's rows whose model is installed, in table order.
std::vector<TesseractLanguage> OfferedLanguages();

// The "+"-joined codes to load for a stored choice ("eng+deu"): the installed ones among
// `stored`, or English (else the first installed language) when none of them is.
std::string LanguagesToLoad(const std::string& stored);

} // namespace pm::ocr
