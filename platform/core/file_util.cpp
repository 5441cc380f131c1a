/*
 * Wraps POSIX calls so a settings file can be read whole, replaced in one step and guarded by a
 * lock between processes. Replacement resolves symbolic links, writes a temporary file beside the
 * target, flushes it, renames it and then flushes the folder. New files take another path:
 * createTempIn opens a temporary, the caller writes it, syncAndClose flushes it and
 * publishNoReplace gives it the final name. Between calls, state lives only in the cached umask
 * and in the descriptor of an ExclusiveLock.
 */
#include "platform/core/file_util.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <cctype>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pm::file {

static Identity identityOf(const struct stat& st) {
    Identity id;
    id.exists = true;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = st.st_size;
    // Seconds and nanoseconds join in one number, so 2 s and 5 ns give 2000000005 and two saves
    // within the same second can still differ.
    id.mtimeNs = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    return id;
}

int readAll(const std::string& path, std::string& out, Identity* identity) {
    out.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct stat st;
    // Asking the open descriptor rather than the path ties the identity to the file being read,
    // even if another process renames a new one over the path meanwhile.
    if (identity && ::fstat(fd, &st) == 0)
        *identity = identityOf(st);
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // close() may overwrite errno, so it is kept first. What was read before the failure
            // stays in `out`.
            int error = errno;
            ::close(fd);
            return error;
        }
        if (n == 0)
            break;
        out.append(buffer, size_t(n));
    }
    ::close(fd);
    return 0;
}

bool identify(const std::string& path, Identity& out) {
    // A missing file leaves this default, with `exists` false, and still counts as a successful
    // answer.
    out = Identity{};
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    out = identityOf(st);
    return true;
}

std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return "";
    // "a/b" gives "a", while "/b" gives "/" because an empty result would mean the current folder.
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool makeFolders(const std::string& path, mode_t mode) {
    if (path.empty())
        return true;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    std::string parent = folderOf(path);
    // folderOf("/") is "/" itself, so comparing with `path` ends the recursion there.
    if (!parent.empty() && parent != path && !makeFolders(parent, mode))
        return false;
    // EEXIST covers another process creating the folder after the stat() above.
    return ::mkdir(path.c_str(), mode) == 0 || errno == EEXIST;
}

static int writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // write() may take fewer bytes than offered; the loop goes on with the remainder.
        data.remove_prefix(size_t(n));
    }
    return 0;
}

// The file a path ends at: a symbolic link is followed, so that replacing it writes its
// target (in the target's folder) and the link stays.
static std::string linkTarget(const std::string& path) {
    std::string at = path;
    // The bound ends the walk when links form a circle.
    for (int depth = 0; depth < 40; ++depth) {
        char buffer[4096];
        ssize_t n = ::readlink(at.c_str(), buffer, sizeof buffer - 1);
        if (n < 0)
            return at;
        std::string next(buffer, size_t(n));
        // A relative target counts from the link's own folder: "/a/link" pointing to "b/c" becomes
        // "/a/b/c".
        if (next.empty() || next[0] != '/') {
            std::string folder = folderOf(at);
            next = (folder.empty() ? "" : folder + "/") + next;
        }
        at = next;
    }
    return at;
}

int replaceAtomically(const std::string& linkPath, std::string_view data, mode_t newMode) {
    const std::string path = linkTarget(linkPath);
    std::string folder = folderOf(path);
    // rename() cannot cross file systems, hence a name in the target's folder. mkostemp fills in
    // the six X in place.
    std::string temp = path + ".XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct stat st;
    mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : newMode;
    int error = writeAll(fd, data);
    if (error == 0 && ::fchmod(fd, mode) != 0)
        error = errno;
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        return error;
    }
    // The rename is durable only once the folder is on disk too.
    int dirFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return 0;
}

// The process's umask, read without changing it (umask() itself would race other threads).
static mode_t currentUmask() {
    // Computed once per process, so a later umask change goes unnoticed. "Umask:" is six
    // characters long, and strtoul skips the blank after it and reads octal: 0022 turns 0666 into
    // 0644 in createTempIn.
    static const mode_t mask = [] {
        std::string status;
        if (readAll("/proc/self/status", status) == 0) {
            const size_t at = status.find("Umask:");
            if (at != std::string::npos)
                return static_cast<mode_t>(std::strtoul(status.c_str() + at + 6, nullptr, 8));
        }
        return static_cast<mode_t>(022);
    }();
    return mask;
}

int createTempIn(const std::string& folder, std::string& path, std::string_view suffix) {
    path = folder;
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += ".pagemint-XXXXXX";
    path += suffix;
    // The X run must stand directly before the suffix, whose length tells mkostemps where to look.
    const int fd = ::mkostemps(path.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
    // It becomes the user's file under its final name: the mode a new file would get.
    if (fd >= 0)
        ::fchmod(fd, 0666 & ~currentUmask());
    return fd;
}

int syncAndClose(int fd) {
    int error = ::fsync(fd) != 0 ? errno : 0;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    return error;
}

static void syncFolderOf(const std::string& path) {
    const std::string folder = folderOf(path);
    int dirFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

int publishNoReplace(const std::string& temp, const std::string& path) {
    // link() fails if the name exists, so the check and the creation are one step.
    if (::link(temp.c_str(), path.c_str()) == 0) {
        ::unlink(temp.c_str());
        syncFolderOf(path);
        return 0;
    }
    const int linkError = errno;
    if (linkError == EEXIST)
        return EEXIST;
    // File systems without hard links (FAT, exFAT, some network shares) still rename without
    // replacing.
    if (linkError == EPERM || linkError == ENOTSUP || linkError == EOPNOTSUPP ||
        linkError == EMLINK || linkError == ENOSYS) {
        if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
            syncFolderOf(path);
            return 0;
        }
        // EINVAL or ENOSYS means this rename is unsupported too, so the original link error is
        // more telling. Others, such as EEXIST, pass through.
        return errno == EINVAL || errno == ENOSYS ? linkError : errno;
    }
    return linkError;
}

void removeStaleTemporaries(const std::string& path, std::chrono::seconds age) {
    const std::string target = linkTarget(path);
    const std::string folder = folderOf(target);
    const std::string base = target.substr(folder.empty() ? 0 : folder.size() + 1) + ".";
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return;
    const time_t now = ::time(nullptr);
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        // For "user.reg" the base is "user.reg.", nine characters, so a match has fifteen.
        // "user.reg.lock" and "user.reg.damaged" fail on length.
        if (name.size() != base.size() + 6 || name.substr(0, base.size()) != base)
            continue;
        bool random = true; // mkstemp's six letters and digits
        for (char c : name.substr(base.size()))
            random = random && std::isalnum(static_cast<unsigned char>(c));
        const std::string file = (folder.empty() ? "" : folder + "/") + std::string(name);
        struct stat st;
        // lstat() does not follow links, so a link with a matching name is not a regular file and
        // stays.
        if (random && ::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == ::geteuid() && now - st.st_mtime > age.count())
            ::unlink(file.c_str());
    }
    ::closedir(dir);
}

ExclusiveLock::~ExclusiveLock() {
    release();
}

int ExclusiveLock::acquire(const std::string& lockPath, std::chrono::milliseconds timeout) {
    release();
    // Never through a link: one planted there would have us create or lock its target.
    fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0)
        return errno;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The non-blocking attempt precedes the deadline check, so a zero timeout still gets one
        // try. flock belongs to the open file, so two lock objects in one process exclude each
        // other as well.
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0)
            return 0;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            int error = errno;
            release();
            return error;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            release();
            return EWOULDBLOCK;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Harmless when nothing is held, which lets acquire() and the destructor call it unconditionally.
// The lock file stays on disk: deleting it could let two processes lock different files under one
// name.
void ExclusiveLock::release() {
    if (fd_ >= 0) {
        ::close(fd_); // closing drops the flock
        fd_ = -1;
    }
}

} // namespace pm::file
