// The Email and Scan jobs: the run's pages as files in the job's folder, then attached to a new
// mail message or opened in the job's application. Documents (TIFF, PDF) are written by the
// writers' jobs, which hand their names over here.
#pragma once

#include <string>
#include <vector>

#include "delivery/naming/output_name.h"
#include "delivery/naming/page_numbers.h"
#include "settings/job_info.h"

namespace pm::delivery {

// Copies every page of the run into `rule`'s folder under the naming rule, recording each
// number in `table`; a page file is deleted once its copy is complete under its final name.
// Pages that could not be copied stay in the run (the user is told once); the names written,
// in page order.
std::vector<std::string> CopyRunPages(JobInfo& info, const NameRule& rule, NumberTable table);

// `RunEmailJob` for "OutPutType" 0 to 2: the files, then `SendMailAttachments` with them.
bool RunEmailImages(JobInfo& info);
// `RunScanJob` for "OutPutType" 0 to 2: the files (the Scan job's roll-over), then
// `LaunchScanTarget` with them when `ScanAppsAvailable`.
bool RunScanImages(JobInfo& info);

// The deliver command's Email, Scan (image formats), Sorell and COPY (pages kept) jobs, ahead of
// the deliveries installed before, and the hand-off of the documents the writers make for Email and
// Scan.
void InstallHandOffs();

} // namespace pm::delivery
