// Page images with known words for the recognition tests: the sample book page drawn flat
// by glassgen, and copies of it turned by quarter turns.
#pragma once

#include <string>
#include <vector>

namespace pm::ocrtest {

// The words of the sample page's first lines, in reading order.
inline const std::vector<std::string> kOpeningWords = {
    "ON", "PAPER", "AND",  "LIGHT", "Chapter", "Three", "The", "Patience", "of",      "Paper",
    "A",  "book",  "that", "has",   "been",    "read",  "for", "a",        "hundred", "years"};

// Draws the sample page at `dpi` into `folder` (once per folder) and returns its path.
std::string SamplePage(const std::string& folder, int dpi = 300);
// A copy of `page` turned clockwise by `degrees` (90, 180, 270), saved as `name` in `folder`.
std::string TurnedCopy(const std::string& page, int degrees, const std::string& folder,
                       const std::string& name);
// Whether `words` appear in `text` in this order (each after the one before).
bool InOrder(const std::string& text, const std::vector<std::string>& words,
             std::string* missing = nullptr);

} // namespace pm::ocrtest
