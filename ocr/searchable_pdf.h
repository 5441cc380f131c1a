// What makes a PDF of page images searchable: the glyphless font's objects added to the
// document and, on each page, the invisible text layer drawn over its image.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "ocr/ocr_page.h"
#include "pagemint/abi/pdf.h"

namespace pm::ocr {

// For a document being made from `pages` (in the writer's list order): adds the font once and
// gives each recognised page its text layer. 0 or the writer's error.
int AddTextLayers(const PeloraApi* api, PmPelora* pdf, const std::vector<std::string>& pages,
                  const std::map<std::string, const RecognisedPage*>& recognised);

} // namespace pm::ocr
