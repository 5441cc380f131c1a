// Puts the deliveries into the main window: the per-page deliveries the scan thread runs, the
// delete command's step for a delivered page, and the deliver command's dispatch.
#pragma once

#include "scanrun/window/main_window_panels.h"
#include "settings/job_info.h"

namespace pm::delivery {

// Call after the job panels are installed (it keeps their hooks).
void InstallDeliveries();

// Step 3 of the deliver command: hands the run to the delivery of "Purpose".
scanrun::DeliveryOutcome DeliverJob(JobInfo& info);

} // namespace pm::delivery
