// The COPY job: every page of the run printed through the printer library, with the copies,
// scale and placement of the COPY panel.
#pragma once

#include <cstdint>
#include <string>

#include "pagemint/abi/printer.h"
#include "platform/ui/types.h"
#include "settings/job_info.h"

namespace pm::delivery {

// The print record of a page for the COPY record's settings: copies, scale ("Scale" with
// "FitIn" off, else 100) and the flags (hexadecimal 12010 or 12002, plus 100 for "Center").
PmPrintRecord CopyPrintRecord(const CopyJobRecord& copy, uint32_t copies);

// `PrintPage`: loads the page file and prints it on the selected printer. True when CUPS
// accepted the job; otherwise `why` says what went wrong.
bool PrintPage(ui::Hwnd window, const char* pagePath, PmPrintRecord& record, int32_t formatCode,
               std::string& why);

// `RunCopyJob`: prints each page of the run. A page whose job CUPS accepted is deleted and
// leaves the run; a page that could not be printed stays in the run (and in its file), and
// the user is told why once.
void RunCopyJob(JobInfo& info);

// The COPY job in the scan thread's per-page hook, and the printable area for enlarged scans.
void InstallCopyDelivery();

} // namespace pm::delivery
