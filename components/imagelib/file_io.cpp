/*
 * Recognises an image file by its first bytes, hands it to the matching codec, and saves so that a
 * failed or cancelled write leaves the existing file alone. Reading goes from open to sniff to a
 * switch on the detected format; the TIFF codec gets the path, the others the open stream. Saving
 * follows the caller's format and writes to a TempFile, whose commit() must wait until the codec's
 * output is flushed and its descriptor closed. The page and resolution checks keep values from
 * file headers within range.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "components/imagelib/codec.h"

namespace pm::il {
namespace {

// The process's file-creation mask, read without changing it (umask() would, for a moment,
// for every thread).
mode_t processUmask() {
    FILE* status = std::fopen("/proc/self/status", "re");
    // Stays in force when the status file cannot be opened or has no Umask line; new files then
    // get mode 0644. A line with 0022 is read as octal and gives the same.
    unsigned mask = 022;
    if (status) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "Umask: %o", &mask) == 1)
                break;
        std::fclose(status);
    }
    return static_cast<mode_t>(mask);
}

// A file beside the final one that becomes it on commit(), or disappears.
class TempFile {
  public:
    explicit TempFile(const std::string& finalPath) : finalPath_(finalPath) {
        const size_t slash = finalPath.rfind('/');
        // The temporary file has to share the folder of the final one, because rename cannot cross
        // file systems. "/a/b.tif" gives "/a/", and a bare name gives "./".
        const std::string dir = slash == std::string::npos ? "." : finalPath.substr(0, slash + 1);
        // A random name: a predictable one lets anyone who can write the folder plant
        // files there and make every save fail.
        path_ = dir + (slash == std::string::npos ? "/" : "") + ".pagemint-save-XXXXXX.tmp";
        // Replaces the six X characters in path_ itself; 4 is the length of the ".tmp" ending.
        // After a failure path_ is emptied, so the destructor has nothing to remove.
        fd_ = ::mkostemps(path_.data(), 4, O_CLOEXEC);
        if (fd_ < 0) {
            path_.clear();
            return;
        }
        // mkostemps makes the file private; an image file gets the mode any new file would.
        ::fchmod(fd_, 0666 & ~processUmask());
    }
    // Cleans up after any return that did not commit. A released descriptor is -1 here and is left
    // to its new owner, but the file is still removed.
    ~TempFile() {
        if (fd_ >= 0)
            ::close(fd_);
        if (!committed_ && !path_.empty())
            ::unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    // The descriptor now belongs to someone else (a FILE or a TIFF) who closes it.
    int release() { return std::exchange(fd_, -1); }

    // Syncs the written file and moves it over the final name.
    bool commit() {
        // Opened again by name because the writing descriptor has been released and closed by now.
        // The sync comes before the rename, so that a crash cannot leave the final name on a file
        // whose data never reached the disk.
        const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool synced = ::fsync(fd) == 0;
        ::close(fd);
        if (!synced || ::rename(path_.c_str(), finalPath_.c_str()) != 0)
            return false;
        committed_ = true;
        return true;
    }

  private:
    std::string finalPath_;
    std::string path_;
    int fd_ = -1;
    bool committed_ = false;
};

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

// Twelve bytes cover the longest signature, which has eight. The rewind lets the codec start at
// the first byte.
int32_t sniff(FILE* file) {
    uint8_t head[12] = {};
    const size_t n = std::fread(head, 1, sizeof head, file);
    std::rewind(file);
    return detect_format(head, n);
}

} // namespace

// 11811 dots per metre times 0.0254 is 299.9994, which is rounded to 300.
int32_t dpi_from_per_metre(double perMetre) {
    return dpi_or_default(perMetre * 0.0254);
}

// Both sides are bounded before they are multiplied. Given a file, the page must also be plausible
// for its size: 1000 bytes at 8 pixels per byte allow 8000 pixels. A null file, a pixelsPerByte of
// 0 or something other than a regular file skips that second test.
bool page_fits(int64_t width, int64_t height, FILE* file, int64_t pixelsPerByte) {
    if (width <= 0 || height <= 0 || width > kMaxPageSide || height > kMaxPageSide ||
        width * height > kMaxPagePixels)
        return false;
    struct stat st;
    if (pixelsPerByte <= 0 || !file || ::fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode))
        return true;
    return width * height <= int64_t{st.st_size} * pixelsPerByte;
}

int32_t dpi_or_default(double dpi) {
    // Written as a negated range so that NaN, which fails both comparisons, also gets the default.
    if (!(dpi >= 1.0 && dpi <= 1e6))
        return kDefaultDpi;
    return static_cast<int32_t>(std::lround(dpi));
}

// Each test checks n before touching the bytes, so a short or empty file is fine. TIFF is accepted
// in both byte orders, with 42 for the classic form and 43 for BigTIFF. PM_FORMAT_DETECT means
// that nothing matched.
int32_t detect_format(const uint8_t* h, size_t n) {
    if (n >= 2 && h[0] == 'B' && h[1] == 'M')
        return PM_FORMAT_BMP;
    if (n >= 3 && h[0] == 0xFF && h[1] == 0xD8 && h[2] == 0xFF)
        return PM_FORMAT_JPEG;
    if (n >= 8 && std::memcmp(h, "\x89PNG\r\n\x1a\n", 8) == 0)
        return PM_FORMAT_PNG;
    if (n >= 4 && ((h[0] == 'I' && h[1] == 'I' && (h[2] == 42 || h[2] == 43) && h[3] == 0) ||
                   (h[0] == 'M' && h[1] == 'M' && h[2] == 0 && (h[3] == 42 || h[3] == 43))))
        return PM_FORMAT_TIFF;
    return PM_FORMAT_DETECT;
}

// The file's content decides its format; the caller's code is only a hint and is updated.
int32_t file_info(const char* path, int32_t* format, PmFileInfo* info) {
    if (!path || !info)
        return PM_IL_ERROR;
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path, "rbe"));
    if (!file)
        return PM_IL_CANNOT_READ;
    *info = PmFileInfo{};
    struct stat st {};
    if (::fstat(fileno(file.get()), &st) == 0)
        info->fileSize = st.st_size;
    const int32_t found = sniff(file.get());
    int32_t result = PM_IL_CANNOT_READ;
    switch (found) {
    case PM_FORMAT_BMP:
        result = bmp_info(file.get(), info);
        break;
    case PM_FORMAT_JPEG:
        result = jpeg_info(file.get(), info);
        break;
    case PM_FORMAT_PNG:
        result = png_info(file.get(), info);
        break;
    case PM_FORMAT_TIFF:
        result = tiff_info(path, info);
        break;
    default:
        break;
    }
    // Set even when the codec failed, whereas the caller's *format changes on success alone.
    info->format = found;
    if (result == 0 && format)
        *format = found;
    return result;
}

int32_t load_file(const char* path, int32_t* format, PmImage** image, const Progress& progress) {
    if (!image)
        return PM_IL_ERROR;
    *image = nullptr;
    if (!path)
        return PM_IL_ERROR;
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path, "rbe"));
    if (!file)
        return PM_IL_CANNOT_READ;
    const int32_t found = sniff(file.get());
    int32_t result = PM_IL_CANNOT_READ;
    switch (found) {
    case PM_FORMAT_BMP:
        result = bmp_load(file.get(), image, progress);
        break;
    case PM_FORMAT_JPEG:
        result = jpeg_load(file.get(), image, progress);
        break;
    case PM_FORMAT_PNG:
        result = png_load(file.get(), image, progress);
        break;
    case PM_FORMAT_TIFF:
        result = tiff_load(path, image, progress);
        break;
    default:
        break;
    }
    if (result != 0 && *image) { // loaders clean up after themselves; this is a guard
        image_free(*image);
        *image = nullptr;
    }
    if (result == 0 && format)
        *format = found;
    return result;
}

int32_t save_file(const char* path, int32_t format, int32_t quality, const PmImage* image,
                  const Progress& progress) {
    if (!path || !*path || !image_is_valid(image))
        return PM_IL_ERROR;
    if (format < PM_FORMAT_BMP || format > PM_FORMAT_PNG)
        return PM_IL_ERROR;
    TempFile temp(path);
    if (temp.fd() < 0)
        return PM_IL_CANNOT_WRITE;

    int32_t result;
    if (format == PM_FORMAT_TIFF) {
        // tiff_save closes the descriptor on failure too, so TempFile gives it up before the call.
        result = tiff_save(temp.release(), temp.path().c_str(), image, quality, progress);
    } else {
        FILE* file = ::fdopen(temp.fd(), "wb");
        if (!file)
            return PM_IL_CANNOT_WRITE;
        // From here fclose closes the descriptor. Had fdopen failed, TempFile would still own it
        // and close it.
        temp.release();
        switch (format) {
        case PM_FORMAT_BMP:
            result = bmp_save(file, image, progress);
            break;
        case PM_FORMAT_JPEG:
            result = jpeg_save(file, image, quality, progress);
            break;
        default:
            result = png_save(file, image, progress);
            break;
        }
        // Buffered data may fail to reach the disk only now, for instance when it is full. An
        // earlier result such as a cancellation is kept. The fclose below comes first in its
        // condition so that it runs in either case.
        if (std::fflush(file) != 0 || std::ferror(file))
            result = result == 0 ? PM_IL_CANNOT_WRITE : result;
        if (std::fclose(file) != 0 && result == 0)
            result = PM_IL_CANNOT_WRITE;
    }
    if (result == 0 && !temp.commit())
        result = PM_IL_CANNOT_WRITE;
    return result;
}

} // namespace pm::il
