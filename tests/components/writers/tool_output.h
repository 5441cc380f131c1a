// Running the standard tools on what the writers made, and reading their answers.
#pragma once

#include <string>
#include <vector>

namespace pm::test {

// Runs `argv` (no shell) and returns its standard output and error; `status` gets the exit
// code (-1 when it could not run).
std::string RunTool(const std::vector<std::string>& argv, int* status = nullptr);

// One row of `pdfimages -list`.
struct PdfImageRow {
    int page = 0, width = 0, height = 0, xppi = 0, yppi = 0;
    std::string color, encoding;
    int bpc = 0;
};
std::vector<PdfImageRow> PdfImages(const std::string& pdf);

} // namespace pm::test
