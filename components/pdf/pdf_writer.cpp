/*
 * Writes a PDF front to back, noting where each object starts so that finish can list the offsets
 * in the cross-reference table. Callers reserve numbers, write the header, then the objects in
 * whatever order suits them, and call finish last. Small pieces gather in a buffer, while page
 * files are copied straight to the descriptor. The first error is kept in error_ and stops further
 * output.
 */
#include "pdf_writer.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace pm::pdf {

// A number that is reserved but never begun keeps offset 0 and is still listed as in use, which
// CheckDocument rejects.
uint32_t DocumentWriter::reserve() {
    offsets_.push_back(0);
    return static_cast<uint32_t>(offsets_.size() - 1);
}

void DocumentWriter::write(std::string_view bytes) {
    buffer_.append(bytes);
    // Counts bytes still in the buffer too, so offset_ is the logical position in the document.
    offset_ += bytes.size();
    if (buffer_.size() >= (1 << 20))
        flush();
}

void DocumentWriter::flush() {
    std::string_view rest = buffer_;
    while (error_ == 0 && !rest.empty()) {
        const ssize_t n = ::write(fd_, rest.data(), rest.size());
        if (n < 0) {
            if (errno != EINTR)
                error_ = errno;
            continue;
        }
        rest.remove_prefix(static_cast<size_t>(n));
    }
    // Cleared after an error as well, so later writes cannot pile up in memory.
    buffer_.clear();
}

void DocumentWriter::header() {
    // The binary comment tells transfer programs the file is not text.
    write("%PDF-1.5\n%\xE2\xE3\xCF\xD3\n");
}

void DocumentWriter::begin(uint32_t number) {
    // Must come before the write below, so that the offset points at the object number itself.
    if (number < offsets_.size())
        offsets_[number] = offset_;
    write(std::to_string(number) + " 0 obj\n");
}

void DocumentWriter::object(uint32_t number, std::string_view dictionary) {
    begin(number);
    write("<< ");
    write(dictionary);
    write(" >>\nendobj\n");
}

void DocumentWriter::stream(uint32_t number, std::string_view dictionary, std::string_view data) {
    begin(number);
    write("<< ");
    write(dictionary);
    write(" /Length " + std::to_string(data.size()) + " >>\nstream\n");
    write(data);
    write("\nendstream\nendobj\n");
}

void DocumentWriter::fileStream(uint32_t number, std::string_view dictionary,
                                const std::string& path, uint64_t length) {
    begin(number);
    write("<< ");
    write(dictionary);
    write(" /Length " + std::to_string(length) + " >>\nstream\n");
    // The copy bypasses the buffer, so the dictionary has to reach the file first.
    flush();
    const int from = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) {
        if (error_ == 0)
            error_ = errno;
        return;
    }
    uint64_t left = length;
    bool kernel = true;
    while (error_ == 0 && left > 0) {
        ssize_t n = -1;
        if (kernel) {
            // Null offsets make the call use and advance both file positions, so the read and
            // write fallback can carry on from the same place.
            n = ::copy_file_range(from, nullptr, fd_, nullptr, left, 0);
            if (n < 0 &&
                (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                kernel = false;
                continue;
            }
        } else {
            char chunk[1 << 16];
            n = ::read(from, chunk, left < sizeof chunk ? left : sizeof chunk);
            if (n > 0) {
                // write may take only part of the chunk; the loop sends the rest before more is
                // read.
                for (ssize_t done = 0; done < n && error_ == 0;) {
                    const ssize_t w = ::write(fd_, chunk + done, static_cast<size_t>(n - done));
                    if (w < 0 && errno != EINTR)
                        error_ = errno;
                    else if (w > 0)
                        done += w;
                }
            }
        }
        if (n < 0) {
            if (errno != EINTR)
                error_ = errno;
            continue;
        }
        if (n == 0) {
            error_ = EIO; // the page file is shorter than it was
            break;
        }
        left -= static_cast<uint64_t>(n);
    }
    ::close(from);
    // These bytes never went through write(), so they are added here to keep later offsets right.
    offset_ += length;
    write("\nendstream\nendobj\n");
}

void DocumentWriter::finish(uint32_t catalog, uint32_t info) {
    // Taken before the table is written, since startxref must give the position of the word
    // "xref".
    const uint64_t xref = offset_;
    write("xref\n0 " + std::to_string(offsets_.size()) + "\n0000000000 65535 f \n");
    char entry[24];
    for (size_t i = 1; i < offsets_.size(); ++i) {
        // Exactly 20 bytes, as CheckDocument steps through the table by that size; an object at
        // offset 15 gives "0000000015 00000 n \n".
        std::snprintf(entry, sizeof entry, "%010llu 00000 n \n",
                      static_cast<unsigned long long>(offsets_[i]));
        write(entry);
    }
    write("trailer\n<< /Size " + std::to_string(offsets_.size()) + " /Root " +
          std::to_string(catalog) + " 0 R /Info " + std::to_string(info) + " 0 R >>\nstartxref\n" +
          std::to_string(xref) + "\n%%EOF\n");
    flush();
}

} // namespace pm::pdf
