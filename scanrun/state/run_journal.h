// The run's journal: the page list kept in a small file in the scan folder, so that the pages
// of a run that ended abnormally (a crash, a kill, a power loss) are found at the next start
// and can be recovered into a run or discarded.
//
// The page list writes it at every change (append, delete, emptying) and the rotate command
// after it saved a page; each write replaces the file atomically (a temporary file, synced,
// renamed over it), so a reader finds the old list or the new one, never half of one. It
// holds "pagemint-run 1", the job ("job N") and one page file name per line in scan order;
// only files inside the scan folder are listed.
#pragma once

#include <string>
#include <vector>

#include "settings/job_info.h"

namespace pm {

inline constexpr const char* kRunJournalName = "pages.journal";

// Writes the journal of `info`'s page list into `TempFolder`; removes it when the list is
// empty. Nothing without a scan folder.
void WriteRunJournal(const JobInfo& info);

// The scan folder of a process that no longer runs, with the pages its journal lists that
// are still there.
struct InterruptedRun {
    std::string folder; // ends in '/'
    int purpose = 0;
    std::vector<std::string> pages; // file names in scan order
};

// The interrupted runs beside the scan folder `ownFolder` (the other "scan-<pid>-*" folders
// of the same cache folder whose process is gone), oldest first; runs without a listed page
// are left out.
std::vector<InterruptedRun> FindInterruptedRuns(const std::string& ownFolder);

// Moves the run's pages into `TempFolder` (renamed when a name is taken) and appends them to
// the page list in their order; then removes the old folder. The number of pages recovered.
int RecoverInterruptedRun(const InterruptedRun& run, JobInfo& info);

// Deletes the run's listed pages and its journal, then the folder when nothing else is left.
void DiscardInterruptedRun(const InterruptedRun& run);

// At exit: the scan folder goes when the run left nothing in it.
void RemoveScanFolderIfEmpty(const JobInfo& info);

} // namespace pm
