// The hand-off to the sibling capture application Sorell, and its presence probe.
#pragma once

#include <string>

#include "settings/job_info.h"

namespace pm::delivery {

// `FindSorellProgram`: the default value (expanded when expandable) of the machine key named by
// "Sorell Regedit"; true, keeping the path, when that file exists.
bool FindSorellProgram();
const std::string& SorellProgramPath();

// Writes the option file for the run's pages: [Operation] DeleteSource=1, [Source] count=n
// and one key per page ("1", "2" ...) with "1,0," and the page path. Returns its path, or ""
// when it could not be written.
std::string WriteSorellOptionFile(const JobInfo& info, const std::string& folder);

// `RunSorellJob`: the option file in the scan working folder, then Sorell started with its
// path as the one argument. The pages are left for Sorell, which removes them; the run ends.
// False (the run kept) when the option file could not be written.
bool RunSorellJob(JobInfo& info);

} // namespace pm::delivery
