// The drivers of the external OCR programs: each builds the program's command line (or
// script), starts it, waits for it and checks that it left its result. Each returns true
// when every page was delivered (the caller then ends the run); otherwise the pages not
// delivered stay in the run and the user has been told what failed.
#pragma once

#include <string>
#include <vector>

#include "settings/job_info.h"

namespace pm::ocr {

enum class ReadirisVariant { SearchablePdf, ImagePdf, Doc, Rtf, Html };

// ABBYY (FineCmd.exe or Sprint.exe of the Sprint 6.0 product), per page or one document.
bool RunAbbyyCommandLine(JobInfo& info, int tiffLevel);
bool RunSprintBasic(JobInfo& info);
bool RunFineReaderBatch(JobInfo& info);
bool RunMaxReader(JobInfo& info, int pageCount, bool vendorKey);
bool RunPsCr(JobInfo& info, int pageCount);
bool RunHanEngine(JobInfo& info, JobType job);
bool RunReadirisScript(JobInfo& info, ReadirisVariant variant);

// What one program run did.
struct EngineRun {
    bool started = false;
    bool timedOut = false;
    int exitCode = -1;
    std::string errorTail; // the last lines of its error output
};

// Starts `argv` with no shell, waits for it at most `TimeLimitFor(pages)` and ends it after
// that; its error output is kept for the message.
EngineRun RunEngine(const std::vector<std::string>& argv, int pages);
// How long an OCR program may take for `pages` pages before it counts as hung.
int TimeLimitSeconds(int pages);

} // namespace pm::ocr
