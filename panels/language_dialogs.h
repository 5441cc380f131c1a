// The recognition language dialogs of the OCR engines: ABBYY (template 300), the Han engine
// (335) and Readiris (328).
#pragma once

#include <cstdint>
#include <functional>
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

// An engine with languages of its own (Tesseract) uses the same dialog (328): one main
// language, at most four others, stored in the job when the dialog closes either way.
struct EngineLanguage {
    std::string name;
    std::string code;
};
struct EngineLanguageSource {
    std::function<std::vector<EngineLanguage>()> offered;
    // The job's stored choice as codes, the main language first.
    std::function<std::vector<std::string>(const JobSettings&)> chosen;
    std::function<void(JobSettings&, const std::vector<std::string>&)> store;
    // The string of the dialog's title: the engine's, not that of the dialog it borrows.
    int captionId = 0;
};
// The source for a "Target" of the PDF and OCR jobs; Tesseract's (the rows of the language
// table whose model is installed, "Tesseract Language" of the job) is there from the start.
void SetEngineLanguageSource(uint32_t target, EngineLanguageSource source);
const EngineLanguageSource* FindEngineLanguageSource(uint32_t target);
intptr_t RunEngineLanguageDialog(ui::Hwnd owner, JobType job, const EngineLanguageSource& source);

} // namespace pm::panels
