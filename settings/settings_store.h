// The registry settings store: loading and saving the jobs of `JobInfo` and reading the
// program settings.
//
// Layout under the product key "Orvik Plus\Pagemint" of the user root: per job type the keys
// "<word>\Default Job Info", "<word>\Default\Color", "<word>\Default\Gray", "<word>\Default\BW"
// (and "PDF\Readiris", "OCR\Readiris"); the run-wide key "Default Job Info"; the product
// key's own values. Numbers are 4-byte registry numbers, the per-colour scan values are
// decimal texts. A value that is missing, of another type or too long for its field takes
// its default; the loaders never fail and never report.
//
// All of it runs on the user-interface thread.
#pragma once

#include <cstdint>

#include "settings/job_info.h"
#include "settings/program_settings.h"
#include "settings/settings_root.h"

namespace pm {

// Loads one job type into its record (and leaves it in `CurrentJob`). The first call with a
// given ProgramSettings also reads the run-wide values of "Default Job Info". A job whose
// settings key does not open keeps its record as it was.
void LoadJobSettings(JobInfo& info, int jobType, SettingsRoot& root = TheSettingsRoot(),
                     ProgramSettings& program = TheProgramSettings());

// Saves one job type. Never creates a key and never writes the values only the installation
// writes ("Description", "Default File Path", "Default All Page to One", "support pdf").
// Leaves `CurrentJob` holding the saved job. The hive is written before it returns.
void SaveJobSettings(JobInfo& info, int jobType, SettingsRoot& root = TheSettingsRoot(),
                     ProgramSettings& program = TheProgramSettings());

// Reads the general settings of the product key ("Mode Is Radio", "Show Compress Options",
// "Adjust Dialog Layout", "Help File", "Preview DPI"), "File Path" of "Default Job Info" and
// the level shifts of "KARST\Reflection Front". Start-up and every opening of the main window.
void LoadProgramSettings(SettingsRoot& root = TheSettingsRoot(),
                         ProgramSettings& program = TheProgramSettings());

// Reads the values start-up takes from the user root and the product key (product names,
// captions, "Brightness_Level_Adjust_BW", "Image Size Threshold", the Readiris languages,
// "Driver Pathname", the tooltips). `defaultReadirisLanguage` is Language.ini's "Default"
// plus 1, used when "Readiris Language" is missing or 0.
void ReadStartupSettings(uint32_t defaultReadirisLanguage, SettingsRoot& root = TheSettingsRoot(),
                         ProgramSettings& program = TheProgramSettings());

// The "File Path" rule: an empty folder becomes the user's documents folder with a trailing
// '/'; the folder is created when missing (failures ignored).
void ApplyFilePathRule(char (&filePath)[260]);

} // namespace pm
