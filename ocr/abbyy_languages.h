// The ABBYY recognition languages: "Abbyy Ocr Language" is a row of the language dialog, and
// each engine has its own keyword for the row. From row 165 on the same row names different
// languages for FineCmd.exe and for Sprint.exe, as the engines themselves number them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pm::ocr {

inline constexpr uint32_t kFineReaderLanguageCount = 181;
inline constexpr uint32_t kSprintLanguageCount = 174;

// The dialog's rows: 181 with FineCmd.exe, else the first 174.
std::vector<std::string> AbbyyLanguageNames(bool fineCmd);
// The keyword FineCmd.exe (or Sprint.exe of the Sprint 6.0 product) gets for a row; empty
// past the table.
std::string FineReaderKeyword(uint32_t row);
std::string SprintKeyword(uint32_t row);

} // namespace pm::ocr
