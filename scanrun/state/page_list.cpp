/*
 * Keeps the run's page paths as zero-terminated strings packed in one malloc block and counted by
 * outputCount, so an entry is found by walking the strings from the start. The functions that
 * change the list also call WriteRunJournal, so the copy on disk follows. Readers go by the count,
 * not by the block's length.
 */
#include "scanrun/state/page_list.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "scanrun/state/run_journal.h"

namespace pm {

uint32_t PageListSize(const JobInfo& info) {
    if (!info.outputNames)
        return 0;
    uint32_t size = 0;
    // `size` doubles as the offset of the next path: "a.bmp" and "b.jpg" take it from 0 to 6 to
    // 12.
    for (uint32_t i = 0; i < info.outputCount; ++i)
        size += static_cast<uint32_t>(std::strlen(info.outputNames + size)) + 1;
    return size;
}

bool AppendPageFile(JobInfo& info, std::string_view path) {
    path = path.substr(0, path.find('\0'));
    if (info.outputCount >= kMaxPageFiles)
        return false; // the 16-bit count would wrap and lose the run
    const uint32_t oldSize = info.outputCount ? PageListSize(info) : 0;
    // The last byte stays zero from calloc and ends the new path: 12 bytes of old paths and a
    // 5-character path make 18.
    char* block = static_cast<char*>(std::calloc(oldSize + path.size() + 1, 1));
    if (!block)
        return false;
    if (oldSize)
        std::memcpy(block, info.outputNames, oldSize);
    std::memcpy(block + oldSize, path.data(), path.size());
    // Freed only after both copies, since `path` may point into the old block.
    std::free(info.outputNames);
    info.outputNames = block;
    ++info.outputCount;
    WriteRunJournal(info);
    return true;
}

void RemoveLastPageFile(JobInfo& info, const char* path) {
    if (info.outputCount == 0)
        return;
    if (path)
        ::unlink(path); // before the block changes: `path` may live in it
    if (info.outputCount == 1) {
        std::free(info.outputNames);
        info.outputNames = nullptr;
        info.outputCount = 0;
        WriteRunJournal(info);
        return;
    }
    // Lowering the count already ends the list before the dropped path; the rest only trims the
    // block, so the journal can be written first.
    --info.outputCount;
    WriteRunJournal(info);
    const uint32_t size = PageListSize(info);
    char* block = static_cast<char*>(std::calloc(size, 1));
    if (!block)
        return; // the old block still holds the remaining paths, with a spare tail
    std::memcpy(block, info.outputNames, size);
    std::free(info.outputNames);
    info.outputNames = block;
}

const char* LastPageFile(const JobInfo& info) {
    if (!info.outputNames)
        return "";
    const char* p = info.outputNames;
    for (uint32_t i = 1; i < info.outputCount; ++i)
        p += std::strlen(p) + 1;
    return p;
}

void EmptyPageList(JobInfo& info) {
    info.outputCount = 0;
    // The block is kept, and its empty first string makes LastPageFile answer "" instead of the
    // old first path.
    if (info.outputNames)
        info.outputNames[0] = '\0';
    WriteRunJournal(info);
}

void ReleasePageList(JobInfo& info) {
    std::free(info.outputNames);
    info.outputNames = nullptr;
    info.outputCount = 0;
    WriteRunJournal(info);
}

std::vector<std::string> PageFiles(const JobInfo& info) {
    std::vector<std::string> files;
    if (!info.outputNames)
        return files;
    const char* p = info.outputNames;
    for (uint32_t i = 0; i < info.outputCount; ++i) {
        files.emplace_back(p);
        p += files.back().size() + 1;
    }
    return files;
}

} // namespace pm
