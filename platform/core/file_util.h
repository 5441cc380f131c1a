// File helpers for the settings files: whole-file reads, atomic replacement, folder creation
// and advisory locks between processes.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace pm::file {

// What tells one version of a file from the next: every atomic save makes a new inode.
struct Identity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long mtimeNs = 0;
    bool operator==(const Identity&) const = default;
};

// Reads a whole file, and the identity of what was read. Returns 0 or the errno of the
// failure (ENOENT when it is missing).
int readAll(const std::string& path, std::string& out, Identity* identity = nullptr);
// False when the file cannot be examined for another reason than being missing.
bool identify(const std::string& path, Identity& out);

// Creates the folder and its missing parents with `mode`. True when it exists afterwards.
bool makeFolders(const std::string& path, mode_t mode);

std::string folderOf(const std::string& path); // "" for a bare name, else without a trailing '/'

// Replaces `path` with `data` so that readers see the old or the new file, never a mix: the
// data goes to a temporary file in the same folder, is flushed to disk and renamed over the
// target; the folder is flushed too. An existing file's mode is kept, a new file gets
// `newMode`. On failure the target is untouched, the temporary file is gone, and the result
// is the errno. A symbolic link at `path` stays: its target is replaced, in its own folder.
int replaceAtomically(const std::string& path, std::string_view data, mode_t newMode);

// Creates a new, empty file for writing in `folder` under a hidden temporary name that ends in
// `suffix`, exclusively (never an existing file). Returns the open descriptor and fills `path`,
// or -1 with errno set.
int createTempIn(const std::string& folder, std::string& path, std::string_view suffix = {});

// Flushes a written file to disk and closes it. Returns 0 or the errno of the first failure;
// the descriptor is closed either way.
int syncAndClose(int fd);

// Gives the complete file `temp` the name `path` only when no file, folder or link of that
// name exists, atomically: a hard link where the file system has them, else a rename that does
// not replace. `temp` is gone afterwards when it succeeds, and the folder is flushed. Returns
// 0, EEXIST when the name is taken (temp stays), or the errno of the failure (temp stays).
int publishNoReplace(const std::string& temp, const std::string& path);

// Removes the temporary files that replaceAtomically(path) leaves when its process is killed
// ("<path>.XXXXXX"), those older than `age`. Call it holding the file's lock, so that no
// replacement of this file is under way.
void removeStaleTemporaries(const std::string& path, std::chrono::seconds age);

// An exclusive flock on a lock file, held while the object lives.
class ExclusiveLock {
  public:
    ExclusiveLock() = default;
    ~ExclusiveLock();
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;

    // Creates the lock file if needed and waits up to `timeout` for the lock. Returns 0,
    // EWOULDBLOCK when another holder kept it, or the errno of opening the file.
    int acquire(const std::string& lockPath, std::chrono::milliseconds timeout);
    void release();

  private:
    int fd_ = -1;
};

} // namespace pm::file
