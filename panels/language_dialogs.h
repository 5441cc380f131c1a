// The recognition language dialogs of the OCR engines: ABBYY (template 300), the Han engine
// (335) and Readiris (328).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/types.h"
#include "settings/job_info.h"

namespace pm::panels {

// `names` is the ABBYY language table (item i valued i); with the Sprint Plus edition a stored
// language of 175 or more becomes 36 before the list is filled. Choosing sets "Abbyy Ocr
// Language" at once.
intptr_t RunAbbyyLanguageDialog(ui::Hwnd owner, const std::vector<std::string>& names,
                                bool sprintPlus);
// Strings 167 to 170 valued 0 to 3; choosing sets "Han Ocr Language" at once.
intptr_t RunHanLanguageDialog(ui::Hwnd owner);
// The main language ("Readiris Language", set at once), at most four second languages and
// "Numeric" of `job`, both stored when the dialog closes either way.
intptr_t RunReadirisLanguageDialog(ui::Hwnd owner, JobType job);

} // namespace pm::panels
