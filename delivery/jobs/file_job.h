// The File job (`JobType` 2): pages left in the job's folder as image files.
#pragma once

#include <string>

#include "delivery/naming/output_name.h"
#include "settings/job_info.h"

namespace pm::delivery {

// "jpg", "bmp", "png", "tif" (3 and 4) or "pdf" (5) for an "OutPutType".
const char* OutputExtension(uint32_t outPutType);

// Copies the finished file `source` into the rule's folder under the next free name: the copy
// is written to a temporary file there, flushed, and then claimed under its final name, so no
// existing file is ever replaced and a half-written copy never carries a final name.
Claim CopyToOutput(const std::string& source, RunNumbering& numbering);

// `SaveFilePages`: every page file of the run copied into the File job's folder under the
// naming rule (the File number table records each), the page file deleted once its copy is
// complete under its final name. Pages whose copy fails stay in the page list, in order, and
// the user is told once per run; a missing page file leaves the list. The last output path
// ends in `CurrentPagePath`. True when the list is empty afterwards.
bool SaveFilePages(JobInfo& info);

// The delete command's step for a page the File job already delivered: removes the output
// file recorded last in the File number table (rebuilt from that run's folder and prefix).
void DeleteLastFileOutput(JobInfo& info);

} // namespace pm::delivery
