/*
 * Writes the page list to a small text file in the scan folder and finds such files left behind by
 * processes that are gone. FindInterruptedRuns reads each leftover folder through ReadJournal; a
 * run it returns can go to RecoverInterruptedRun, which moves the pages into the current
 * TempFolder and appends them to the list, or to DiscardInterruptedRun, which deletes them.
 * TempFolder must be set first, as writing and recovering do nothing without it.
 */
#include "scanrun/state/run_journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "scanrun/state/page_list.h"
#include "scanrun/state/run_state.h"

namespace pm {

namespace {

constexpr const char* kHeader = "pagemint-run 1";

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        // write may take only part of the text, so the loop goes on from `done`; a result of 0
        // counts as failure, or the loop might never end.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// A plain file name: no folder part, nothing that leaves the folder.
bool PlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

bool IsFile(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a symbolic link is not taken for a page.
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The pid in a scan folder's name "scan-<pid>-XXXXXX", or 0.
long FolderPid(const char* name) {
    long pid = 0;
    char tail[16];
    // Both fields must match: "scan-4711-a1B2c3" gives 4711, while "scan-4711-" fills only the pid
    // and gives 0.
    if (std::sscanf(name, "scan-%ld-%15s", &pid, tail) != 2 || pid <= 0)
        return 0;
    return pid;
}

// False when the file cannot be read or its first line is not exactly the header. Names that are
// not plain or no longer regular files are dropped silently, so a true result may still come
// without pages.
bool ReadJournal(const std::string& folder, InterruptedRun& run) {
    std::ifstream in(folder + kRunJournalName);
    std::string line;
    if (!in || !std::getline(in, line) || line != kHeader)
        return false;
    while (std::getline(in, line)) {
        if (line.rfind("job ", 0) == 0) {
            run.purpose = std::atoi(line.c_str() + 4);
        } else if (PlainName(line) && IsFile(folder + line)) {
            run.pages.push_back(line);
        }
    }
    return true;
}

} // namespace

void WriteRunJournal(const JobInfo& info) {
    const std::string folder = TempFolder;
    if (folder.empty())
        return;
    const std::string journal = folder + kRunJournalName;
    std::string text = std::string(kHeader) + "\njob " + std::to_string(info.purpose) + "\n";
    size_t listed = 0;
    for (const std::string& page : PageFiles(info)) {
        // With the folder "/c/scan-12-ab/", the page "/c/scan-12-ab/Image0001.jpg" is listed as
        // "Image0001.jpg".
        if (page.rfind(folder, 0) != 0 || !PlainName(page.substr(folder.size())))
            continue; // a delivery's file elsewhere: not this folder's to recover
        text += page.substr(folder.size()) + "\n";
        ++listed;
    }
    if (listed == 0) {
        ::unlink(journal.c_str());
        return;
    }
    const std::string temporary = journal + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    // Synced before the rename, so that the new name does not reach the disk ahead of its
    // contents. On failure the previous journal stays in place.
    const bool written = WriteAll(fd, text) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), journal.c_str()) != 0)
        ::unlink(temporary.c_str());
}

std::vector<InterruptedRun> FindInterruptedRuns(const std::string& ownFolder) {
    std::vector<InterruptedRun> runs;
    if (ownFolder.size() < 2)
        return runs;
    // "/c/scan-12-ab/" loses its slash and then its last part, leaving "/c/" as the folder to
    // search.
    const std::string own = ownFolder.substr(0, ownFolder.size() - 1);
    const std::string base = own.substr(0, own.rfind('/') + 1);
    DIR* dir = ::opendir(base.c_str());
    if (!dir)
        return runs;
    std::vector<std::pair<time_t, InterruptedRun>> found;
    while (dirent* entry = ::readdir(dir)) {
        const long pid = FolderPid(entry->d_name);
        const std::string folder = base + entry->d_name + "/";
        if (!pid || folder == ownFolder)
            continue;
        // Signal 0 sends nothing and only tests whether the process exists; ESRCH alone means it
        // is gone. A pid since reused by another process keeps the folder out too.
        if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
            continue; // still running (or not ours to judge): its run is not interrupted
        InterruptedRun run;
        run.folder = folder;
        if (!ReadJournal(folder, run) || run.pages.empty())
            continue;
        struct stat st {};
        ::stat((folder + kRunJournalName).c_str(), &st);
        found.emplace_back(st.st_mtime, std::move(run));
    }
    ::closedir(dir);
    // Ordered by the journal's modification time; the comparison uses the time alone because
    // InterruptedRun has no ordering.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [when, run] : found)
        runs.push_back(std::move(run));
    return runs;
}

int RecoverInterruptedRun(const InterruptedRun& run, JobInfo& info) {
    const std::string folder = TempFolder;
    if (folder.empty())
        return 0;
    int recovered = 0;
    int number = 0;
    for (const std::string& name : run.pages) {
        // Names of their own: page naming and the per-page deliveries reuse "Image0001" and
        // the like, which must never land on a recovered page.
        const size_t dot = name.rfind('.');
        const std::string extension = dot == std::string::npos ? "" : name.substr(dot);
        std::string target;
        // `number` runs on across pages: with Recovered0001.jpg taken, the first page becomes
        // Recovered0002.jpg and the search for the next starts at 3.
        do {
            char stem[32];
            std::snprintf(stem, sizeof stem, "Recovered%04d", ++number);
            target = folder + stem + extension;
        } while (::access(target.c_str(), F_OK) == 0);
        if (target.size() >= sizeof CurrentPagePath)
            break;
        if (::rename((run.folder + name).c_str(), target.c_str()) != 0)
            continue;
        // Appending rewrites this folder's journal after each page, so a stop midway leaves the
        // pages appended so far listed here.
        if (!AppendPageFile(info, target))
            break;
        ++recovered;
    }
    DiscardInterruptedRun(InterruptedRun{run.folder, run.purpose, {}});
    return recovered;
}

void DiscardInterruptedRun(const InterruptedRun& run) {
    for (const std::string& name : run.pages)
        if (PlainName(name))
            ::unlink((run.folder + name).c_str());
    ::unlink((run.folder + kRunJournalName).c_str());
    ::unlink((run.folder + kRunJournalName + ".new").c_str());
    ::rmdir(run.folder.c_str()); // kept when anything else is left in it
}

// rmdir refuses a folder that still holds files, so anything besides the journal keeps it.
void RemoveScanFolderIfEmpty(const JobInfo& info) {
    const std::string folder = TempFolder;
    if (folder.empty() || info.outputCount != 0)
        return;
    ::unlink((folder + kRunJournalName).c_str());
    ::rmdir(folder.c_str());
}

} // namespace pm
