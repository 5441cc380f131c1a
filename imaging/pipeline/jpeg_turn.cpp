/*
 * Reads the whole JPEG into memory, has TurboJPEG rearrange its compressed data, writes the result
 * to a synced temporary file and renames that over the page. A failure at any step returns false
 * with the page's old content in place. Small holders free the transform handle and the output
 * buffer on every return.
 */
#include "imaging/pipeline/jpeg_turn.h"

#include <fcntl.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace pm {

namespace {

struct TransformHandle {
    tjhandle handle = tjInitTransform();
    ~TransformHandle() {
        if (handle)
            tjDestroy(handle);
    }
};

struct TurboBuffer {
    unsigned char* data = nullptr;
    ~TurboBuffer() { tjFree(data); }
};

bool WriteFileSynced(const std::string& path, const unsigned char* data, unsigned long size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    unsigned long done = 0;
    while (done < size) {
        // A write may take fewer bytes than asked, so the loop resumes at done.
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        done += static_cast<unsigned long>(n);
    }
    const bool synced = ::fsync(fd) == 0;
    // close stands first in the test so that the descriptor is released even when fsync failed.
    return ::close(fd) == 0 && synced;
}

} // namespace

bool TurnJpegFile(const std::string& path, int degrees) {
    const int op = degrees == 90    ? TJXOP_ROT90
                   : degrees == 180 ? TJXOP_ROT180
                   : degrees == 270 ? TJXOP_ROT270
                                    : -1;
    if (op < 0)
        return false;
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> source((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
    // A file that could not be opened reads as empty and is refused here too.
    if (source.size() < 4 || source[0] != 0xFF || source[1] != 0xD8)
        return false;
    TransformHandle transform;
    if (!transform.handle)
        return false;
    tjtransform how{};
    how.op = op;
    // Partial edge blocks are dropped: with 16-pixel blocks, a 1003-pixel-wide picture turned by
    // 180 degrees keeps 992.
    how.options = TJXOPT_TRIM;
    TurboBuffer turned;
    unsigned long turnedSize = 0;
    if (tjTransform(transform.handle, source.data(), source.size(), 1, &turned.data, &turnedSize,
                    &how, 0) != 0 ||
        !turned.data || turnedSize == 0)
        return false;
    // The old page stays whole until the turned one is completely on disk.
    const std::string temporary = path + ".turn";
    if (!WriteFileSynced(temporary, turned.data, turnedSize) ||
        std::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace pm
