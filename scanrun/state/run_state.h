// The run state: flags, counters and paths that the main window, the scan thread, the page
// pipeline, page naming and the deliveries share while a run is under way.
//
// No locks. Only one scan thread runs at a time (every starter tests `ScanBusy`); while it is
// set the user-interface thread writes only `CancelRequested`, `LastScanCancelled` and
// `ContinueScanPending`, and the path texts belong to the scan thread. The flags and counters
// are atomics, so a read on one thread sees a whole value written on another, and clearing
// `ScanBusy` publishes what the scan thread wrote before it.
#pragma once

#include <atomic>
#include <cstdint>

#include "settings/job_info.h"
#include "settings/prefix_check.h"

namespace pm {

extern std::atomic<bool> ScanBusy;          // a page or preview scan is under way
extern std::atomic<bool> CancelRequested;   // the user stopped the scan
extern std::atomic<bool> LastScanCancelled; // the last scan was stopped; its page was never written
extern std::atomic<bool> ContinueScanPending; // a continuous-scan countdown may run
extern std::atomic<int32_t> LastScanMode; // ColorMode of the last scan started from the main window
extern std::atomic<uint16_t> RunPageCount;    // pages kept in the run, as the buttons see it
extern std::atomic<int32_t> PageNameCounter;  // number in the last page file name given out
extern std::atomic<int32_t> SavedPageCounter; // pages saved since the last delivery
extern std::atomic<int32_t> LastPageJobType;  // JobType the last page was saved under

extern char CurrentPagePath[260]; // the page file named for the scan under way
extern char LastPagePath[260];    // the last page file really written
extern char TempFolder[1024];     // the scan working folder, ending in '/'

// Sets `TempFolder` to this process's private working folder (mode 0700, made on first use).
// The main window calls it when it opens. False when the folder cannot be made.
bool SetTempFolder();

// Before each scan: the scan working folder is there, made again when something removed it
// after start-up (a cache cleaner), and every page file name fits into a page path, which is
// never cut (a cut path would make pages overwrite each other).
enum class ScanFolderState { Ready, Unusable, TooLong };
ScanFolderState PrepareScanFolder();

// Every flag, counter and path back to its start value (`LastScanMode` 2, the rest 0/empty).
void ResetRunState();

// `CheckPrefix` in the scan working folder; a refusal also clears `ScanBusy`, so the next
// scan can start.
bool CheckPrefixForRun(JobInfo& info, const PrefixCheckHost& host);

} // namespace pm
