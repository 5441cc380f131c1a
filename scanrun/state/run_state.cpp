/*
 * Holds the state shared across a scan run: flags and counters as atomics, paths in fixed
 * character buffers. PrepareScanFolder and CheckPrefixForRun fill TempFolder when it is still
 * empty, and PrepareScanFolder also creates the folder and tests that it can be written to.
 * ResetRunState restores the starting values, so the next of those calls looks the folder up
 * again.
 */
#include "scanrun/state/run_state.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/core/file_util.h"
#include "platform/core/system.h"

namespace pm {

std::atomic<bool> ScanBusy{false};
std::atomic<bool> CancelRequested{false};
std::atomic<bool> LastScanCancelled{false};
std::atomic<bool> ContinueScanPending{false};
std::atomic<int32_t> LastScanMode{static_cast<int32_t>(ColorMode::Color)};
std::atomic<uint16_t> RunPageCount{0};
std::atomic<int32_t> PageNameCounter{0};
std::atomic<int32_t> SavedPageCounter{0};
std::atomic<int32_t> LastPageJobType{0};

char CurrentPagePath[260] = {};
char LastPagePath[260] = {};
char TempFolder[1024] = {};

bool SetTempFolder() {
    const std::string folder = sys::scanWorkingFolder();
    // The limit leaves a byte for the terminator, so 1023 characters fit; on failure TempFolder
    // keeps its old value.
    if (folder.empty() || folder.size() >= sizeof TempFolder)
        return false;
    CopyText(TempFolder, folder);
    return true;
}

ScanFolderState PrepareScanFolder() {
    if (TempFolder[0] == '\0' && !SetTempFolder())
        return ScanFolderState::Unusable;
    // The longest page file name: "untitled", ten digits of a 32-bit counter, ".jpg".
    constexpr size_t kLongestPageName = 8 + 10 + 4;
    // The longest name has 22 characters, so a folder path of 237 still leaves room for the
    // terminator in the 260 bytes, and 238 is too long.
    if (std::strlen(TempFolder) + kLongestPageName >= sizeof CurrentPagePath)
        return ScanFolderState::TooLong;
    std::string folder(TempFolder);
    folder.pop_back();
    struct stat st {};
    if ((::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) &&
        !file::makeFolders(folder, 0700))
        return ScanFolderState::Unusable;
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return ScanFolderState::Unusable;
    return ScanFolderState::Ready;
}

// Release the page list and remove the folder before this: WriteRunJournal and
// RemoveScanFolderIfEmpty do nothing once TempFolder is empty, so a journal on disk would stay.
void ResetRunState() {
    ScanBusy = false;
    CancelRequested = false;
    LastScanCancelled = false;
    ContinueScanPending = false;
    LastScanMode = static_cast<int32_t>(ColorMode::Color);
    RunPageCount = 0;
    PageNameCounter = 0;
    SavedPageCounter = 0;
    LastPageJobType = 0;
    CopyText(CurrentPagePath, "");
    CopyText(LastPagePath, "");
    CopyText(TempFolder, "");
}

bool CheckPrefixForRun(JobInfo& info, const PrefixCheckHost& host) {
    if (TempFolder[0] == '\0')
        SetTempFolder();
    const bool accepted = CheckPrefix(info, host, TempFolder);
    // A refusal clears ScanBusy here; on acceptance the flag is left as it was.
    if (!accepted)
        ScanBusy = false;
    return accepted;
}

} // namespace pm
