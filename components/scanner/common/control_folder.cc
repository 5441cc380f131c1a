/*
 * Passes text between processes through two files in one folder. Commands go through a locked
 * queue: appendControlLine adds a line at the end, and takeControlText reads the queue and empties
 * it under the same lock. The lock lasts as long as the local Fd that holds the open file, so each
 * function keeps it until it returns. State needs no lock, because writeStateText builds a new
 * file and renames it over the old one.
 */
#include "components/scanner/common/control_folder.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pm::scanner {
namespace {

// Owns one descriptor and closes it on scope exit, which also releases a flock taken through it.
// Copying is deleted because two owners would close the same number twice.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

  private:
    int fd_;
};

// A write may accept only part of the data, so the loop advances and goes on. An interrupted call
// is retried; a zero result counts as failure, so the loop cannot spin.
bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

std::string readUpTo(int fd, size_t limit) {
    std::string text;
    char buffer[8192];
    while (text.size() < limit) {
        // Asking for no more than what is left keeps the result within limit: for 10000, the reads
        // ask for at most 8192 and then, after a full first one, 1808.
        ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, limit - text.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

bool lockExclusive(int fd) {
    while (::flock(fd, LOCK_EX) != 0)
        if (errno != EINTR)
            return false;
    return true;
}

// A folder in shared /tmp could have been planted by someone else; only trust our own.
bool isPrivateFolder(const std::string& path) {
    struct stat st {};
    // lstat does not follow a symbolic link, so a link to a directory fails S_ISDIR. Mode 0750
    // leaves 050 after the mask and is refused; 0700 leaves 0.
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

} // namespace

std::string defaultControlFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/')
        return std::string(runtime) + "/pagemint/virtual-scanner";
    return "/tmp/pagemint-" + std::to_string(::getuid()) + "/virtual-scanner";
}

bool ensureControlFolder(const std::string& folder) {
    if (folder.empty())
        return false;
    // Must stay the same text as the fallback in defaultControlFolder, or the ownership check
    // below never runs for it.
    const std::string sharedBase = "/tmp/pagemint-" + std::to_string(::getuid());
    // Walks "/a/b" as "/a", then "/a/b". The search starts at 1 to skip the root slash, and each
    // level is made and checked before anything is created inside it.
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        std::string part = folder.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (part == sharedBase && !isPrivateFolder(part))
            return false;
        if (slash == std::string::npos)
            break;
    }
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool appendControlLine(const std::string& folder, std::string_view line) {
    if (!ensureControlFolder(folder))
        return false;
    const std::string path = folder + "/" + kCommandsFile;
    // O_APPEND keeps queued lines from being overwritten from offset 0. O_CLOEXEC matters for the
    // lock too: a program started by exec would otherwise inherit the descriptor and could keep
    // the lock held.
    Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid() || !lockExclusive(fd.get()))
        return false;
    std::string text(line);
    text += '\n';
    return writeAll(fd.get(), text.data(), text.size());
}

std::optional<std::string> takeControlText(const std::string& folder) {
    const std::string path = folder + "/" + kCommandsFile;
    struct stat st {};
    // Looks without the lock, so a line added just after this waits for the next call.
    if (::stat(path.c_str(), &st) != 0 || st.st_size == 0)
        return std::nullopt;
    Fd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid() || !lockExclusive(fd.get()))
        return std::nullopt;
    std::string text = readUpTo(fd.get(), kMaxCommandBytes);
    if (::ftruncate(fd.get(), 0) != 0)
        return std::nullopt; // left in place rather than applied twice
    // Another taker may have emptied the queue between the size check and the lock.
    if (text.empty())
        return std::nullopt;
    return text;
}

bool writeStateText(const std::string& folder, const std::string& text) {
    if (!ensureControlFolder(folder))
        return false;
    // In the same folder, so that the rename stays on one file system. mkstemp writes the chosen
    // name back into temp, which the rename and unlink then use.
    std::string temp = folder + "/.state.XXXXXX";
    Fd fd(::mkstemp(temp.data()));
    if (!fd.valid())
        return false;
    bool ok = writeAll(fd.get(), text.data(), text.size());
    if (ok)
        ok = ::rename(temp.c_str(), (folder + "/" + kStateFile).c_str()) == 0;
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

std::optional<std::string> readSmallFile(const std::string& path, size_t limit) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return std::nullopt;
    // An empty file gives an empty string; nullopt means that the open failed.
    return readUpTo(fd.get(), limit);
}

} // namespace pm::scanner
