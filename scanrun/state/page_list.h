// `PageList`: the page files of the run, kept in `JobInfo`'s `OutputCount` and `OutputNames`.
//
// `OutputNames` is one heap block (malloc family) holding exactly `OutputCount` zero-terminated
// paths packed in scan order, and no more bytes than those. With `OutputCount` 0 the block is
// null or holds the empty text. Written by the scan thread only while `ScanBusy` is set and by
// the user-interface thread only while it is clear.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "settings/job_info.h"

namespace pm {

inline constexpr uint32_t kMaxPageFiles = 65535;

// Byte length of the first `OutputCount` paths, each with its terminator.
uint32_t PageListSize(const JobInfo& info);

// Appends a copy of `path` (up to its first zero byte). False, changing nothing, when the run
// already holds 65 535 pages or memory is short.
bool AppendPageFile(JobInfo& info, std::string_view path);

// When the list is not empty: deletes the file `path` (the caller passes the last entry; it
// may point into the block) and drops the last entry. An empty list deletes nothing.
void RemoveLastPageFile(JobInfo& info, const char* path);

// The last entry (the start of the block for 0 or 1 entries; "" when there is no block).
const char* LastPageFile(const JobInfo& info = TheJobInfo());

// Ends the list without touching the files: `OutputCount` 0, the empty text at the start of the
// block when there is one.
void EmptyPageList(JobInfo& info);

// Frees the block as well (shut-down, and wherever a run ends for good).
void ReleasePageList(JobInfo& info);

// The paths in scan order, for readers that want them whole.
std::vector<std::string> PageFiles(const JobInfo& info);

} // namespace pm
