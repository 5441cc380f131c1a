#include "platform/core/system.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <malloc.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/file_util.h"
#include "platform/core/text_util.h"

namespace pm::sys {

namespace {

const char* env(const char* name) {
    const char* v = std::getenv(name);
    return (v && *v) ? v : nullptr;
}

std::string withSlash(std::string path) {
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

} // namespace

std::string programFolder() {
    if (const char* dir = env("PAGEMINT_PROGRAM_DIR"))
        return withSlash(dir);
    std::string exe(4096, '\0');
    ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size());
    if (n <= 0)
        return "./";
    exe.resize(size_t(n));
    return withSlash(file::folderOf(exe));
}

std::string homeFolder() {
    if (const char* home = env("HOME"))
        return home;
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/";
}

std::string configFolder() {
    if (const char* dir = env("XDG_CONFIG_HOME"); dir && dir[0] == '/')
        return withSlash(dir);
    return withSlash(homeFolder()) + ".config/";
}

std::string cacheFolder() {
    if (const char* dir = env("XDG_CACHE_HOME"); dir && dir[0] == '/')
        return withSlash(dir);
    return withSlash(homeFolder()) + ".cache/";
}

WindowsVersion windowsVersion() {
    WindowsVersion v;
    if (const char* text = env("PAGEMINT_WINDOWS_VERSION")) {
        unsigned major = 0, minor = 0;
        if (std::sscanf(text, "%u.%u", &major, &minor) == 2) {
            v.major = major;
            v.minor = minor;
        }
    }
    return v;
}

FileVersion fileVersion(const std::string& path) {
    FileVersion v;
    struct stat st;
    std::string sidecar;
    if (::stat(path.c_str(), &st) != 0 || file::readAll(path + ".version", sidecar) != 0)
        return v;
    std::string decoded = text::decodeTextFile(sidecar); // the lines point into it
    for (auto line : text::splitLines(decoded)) {
        line = text::trim(line);
        size_t eq = line.find('=');
        if (eq == std::string_view::npos ||
            !text::equalsNoCase(text::trim(line.substr(0, eq)), "FileVersion"))
            continue;
        std::string value(text::trim(line.substr(eq + 1)));
        unsigned parts[4] = {0, 0, 0, 0};
        int count =
            std::sscanf(value.c_str(), "%u.%u.%u.%u", &parts[0], &parts[1], &parts[2], &parts[3]);
        if (count < 1)
            return v;
        v.found = true;
        v.major = uint16_t(parts[0]);
        v.minor = uint16_t(parts[1]);
        v.build = uint16_t(parts[2]);
        v.revision = uint16_t(parts[3]);
        return v;
    }
    return v;
}

std::string shortPath(const std::string& path) {
    return path;
}

std::string documentsFolder() {
    std::string home = homeFolder();
    std::string dirs;
    if (file::readAll(configFolder() + "user-dirs.dirs", dirs) == 0) {
        // Lines look like XDG_DOCUMENTS_DIR="$HOME/Documents"; only $HOME is expanded.
        for (auto line : text::splitLines(dirs)) {
            line = text::trim(line);
            if (!line.starts_with("XDG_DOCUMENTS_DIR="))
                continue;
            std::string_view value = line.substr(18);
            if (value.size() < 2 || value.front() != '"' || value.back() != '"')
                break;
            value = value.substr(1, value.size() - 2);
            std::string path;
            if (value.starts_with("$HOME"))
                path = home + std::string(value.substr(5));
            else if (value.starts_with('/'))
                path = value;
            else
                break;
            while (path.size() > 1 && path.back() == '/')
                path.pop_back();
            // A documents folder equal to home means "not set" for the XDG tools.
            if (path != home)
                return path;
            break;
        }
    }
    return (home == "/" ? "" : home) + "/Documents";
}

static void removeEmptyFoldersOfEndedProcesses(const std::string& base) {
    DIR* dir = ::opendir(base.c_str());
    if (!dir)
        return;
    while (dirent* entry = ::readdir(dir)) {
        long pid = 0;
        char tail[16];
        if (std::sscanf(entry->d_name, "scan-%ld-%15s", &pid, tail) != 2 || pid <= 0)
            continue;
        if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
            continue;                            // still running, or not ours to judge
        ::rmdir((base + entry->d_name).c_str()); // fails, and keeps it, unless empty
    }
    ::closedir(dir);
}

std::string scanWorkingFolder() {
    static std::mutex mutex;
    static std::string folder;
    std::lock_guard guard(mutex);
    if (!folder.empty())
        return folder;
    std::string base = cacheFolder() + "pagemint/";
    if (!file::makeFolders(base.substr(0, base.size() - 1), 0700))
        return "";
    removeEmptyFoldersOfEndedProcesses(base);
    std::string pattern = base + "scan-" + std::to_string(::getpid()) + "-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return "";
    ::chmod(pattern.c_str(), 0700);
    folder = pattern + "/";
    return folder;
}

std::string makeTempFile(const std::string& folder, std::string_view prefix, uint32_t unique) {
    std::string base = withSlash(folder) + std::string(prefix.substr(0, 3));
    char hex[16];
    if (unique != 0) {
        std::snprintf(hex, sizeof hex, "%X.tmp", unique & 0xFFFF);
        return base + hex;
    }
    uint32_t start = (tickCount() ^ uint32_t(::getpid())) & 0xFFFF;
    for (uint32_t i = 0; i < 0x10000; ++i) {
        uint32_t n = ((start + i) & 0xFFFF);
        if (n == 0)
            continue;
        std::snprintf(hex, sizeof hex, "%X.tmp", n);
        std::string path = base + hex;
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST)
            return "";
    }
    return "";
}

void keepFreedMemory() {
    // glibc's defaults map each block above 128 KiB afresh and unmap it on free (it raises that
    // limit only after such a block was freed), and give back the top of a heap beyond twice the
    // limit. A page's steps each take a block of several megabytes, so a process's first pages
    // met fresh memory at every step and paid a page fault per 4 KiB touched: a 300 dpi colour
    // page spent as much CPU time in faults as in detecting, turning and cutting it. Fixed
    // limits keep the blocks of one step for the next and for the next page. 32 MiB is the
    // largest mmap limit glibc takes (a 300 dpi colour A4 page is 26 MB); 128 MiB of free top
    // is about one 300 dpi page's working set, kept while the program runs.
    //
    // One heap for all threads: glibc gives a thread's arena back to the kernel only from a
    // free() in that arena, and malloc_trim never shrinks those arenas' tops, so what the scan
    // thread of a run's last page left there (each page has a new thread) would stay for as
    // long as the program idles in the tray. With one heap a run's end returns it all, and a
    // page's steps still find the blocks of the step before. The threads' small blocks still
    // come from their own caches without a lock. The price is paid by threads that allocate in
    // parallel: bench/ocr's recognition workers took about a tenth longer on two cores. Keeping
    // a heap per thread and trimming each at a run's end would need a free() on each of them
    // from a thread that owns it, and the scan threads have ended by then.
    ::mallopt(M_ARENA_MAX, 1);
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 128 << 20);
}

void returnFreedMemory() {
    // glibc's starting limits: a later free gives back a heap top beyond 128 KiB, and blocks
    // above 128 KiB are mapped on their own, as in a program that never kept anything.
    ::mallopt(M_TRIM_THRESHOLD, 128 << 10);
    ::mallopt(M_MMAP_THRESHOLD, 128 << 10);
    ::malloc_trim(0);
}

uint64_t tickCount64() {
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

uint32_t tickCount() {
    return uint32_t(tickCount64());
}

uint16_t userDefaultLangId() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* value = env(name))
            return langIdForLocale(value);
    return langIdForLocale("C");
}

bool userIsPrivileged() {
    if (const char* value = env("PAGEMINT_PRIVILEGED"))
        return value[0] == '1';
    if (::geteuid() == 0)
        return true;
    int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(size_t(count > 0 ? count : 0) + 1);
    count = ::getgroups(int(groups.size() - 1), groups.data());
    if (count < 0)
        return false;
    groups.resize(size_t(count));
    groups.push_back(::getegid());
    for (gid_t gid : groups) {
        const group* g = ::getgrgid(gid);
        if (!g)
            continue;
        std::string_view name = g->gr_name;
        if (name == "sudo" || name == "wheel" || name == "admin")
            return true;
    }
    return false;
}

std::string expandEnvironment(std::string_view text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        size_t open = text.find('%', i);
        if (open == std::string_view::npos)
            break;
        size_t close = text.find('%', open + 1);
        if (close == std::string_view::npos)
            break;
        out.append(text.substr(i, open - i));
        std::string name(text.substr(open + 1, close - open - 1));
        const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
        if (value)
            out += value;
        else
            out.append(text.substr(open, close - open + 1));
        i = close + 1;
    }
    out.append(text.substr(i));
    return out;
}

} // namespace pm::sys
