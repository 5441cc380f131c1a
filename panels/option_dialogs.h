// The option dialogs of the job panels' format and engine options buttons: the quality
// levels (templates 334, 333, 330, 336), the recognition languages (300, 335, 328), the
// Readiris output options (329) and its picture reduction (241). Each writes the job's
// record (and `CurrentJob` while the job is the selected one) or the run-wide values; the
// registry is written when the main window closes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/types.h"
#include "settings/job_info.h"

namespace pm::panels {

// Control ids of the option dialogs.
enum OptionControl : int {
    kQualityBar = 1121,
    kQualityText = 5008,
    kLanguageList = 1006,
    kLanguageChosen = 1057,
    kLanguageDefault = 1304,
    kLanguageClose = 1149,
    kReadirisMainLanguage = 1255,
    kReadirisSecondLanguages = 1257,
    kReadirisNumeric = 1253,
    kReadirisLanguageDefaults = 1149,
    kPurposeOpen = 1220,
    kPurposeSave = 1287,
    kPurposeMail = 1221,
    kIncludeGraphics = 1230,
    kReductionButton = 1249,
    kMergeParagraphs = 1248,
    kPageDeskew = 1240,
    kRetainColorText = 1231,
    kBookMark = 1232,
    kOutputDefaults = 1311,
    kReduceBlackAndWhite = 1258,
    kRetainResolution = 1259,
    kReduceResolution = 1260,
    kReduceDpiText = 5002,
    kExtraBar = 1121,
    kExtraText = 1266,
    kReductionClose = 1267,
};

// Runs the option dialog `templateId` for `job`'s panel, owned by `owner`. Returns the
// dialog's result, -1 when the template is missing (or 0 names none).
intptr_t RunJobOptionDialog(uint32_t templateId, ui::Hwnd owner, JobType job);

// Where the ABBYY language dialog (300) gets its list: the names of the program's ABBYY
// language table, each valued by its index, and whether the Sprint Plus edition is installed.
// The OCR engine discovery fills it; until then the list is empty.
struct AbbyyLanguageSource {
    std::function<std::vector<std::string>()> names;
    std::function<bool()> sprintPlus;
};
void SetAbbyyLanguageSource(AbbyyLanguageSource source);

// Runs the image-reduction dialog (241) over the Readiris output options `owner`.
intptr_t RunImageReductionDialog(ui::Hwnd owner, JobType job);

} // namespace pm::panels
