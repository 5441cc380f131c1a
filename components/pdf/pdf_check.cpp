/*
 * Confirms that a PDF file can be navigated from its end back to its page tree, without decoding
 * streams. The file is mapped whole, and CheckDocument goes from startxref to the cross-reference
 * table, tests each in-use entry against the bytes at its offset, then follows trailer, catalog
 * and page tree to the page count. The helpers search text instead of parsing PDF, so the check
 * fits the plain layout that DocumentWriter produces: a single table, newline after each keyword,
 * direct /Length values.
 */
#include "pdf_check.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pagemint/abi/pdf.h"

namespace pm::pdf {

namespace {

// Keeps the file mapped for the lifetime of the object; views taken from text() point into the
// mapping and must not outlive it.
class Mapped {
  public:
    explicit Mapped(const char* path) {
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            error_ = errno;
            return;
        }
        struct stat st;
        if (::fstat(fd, &st) == 0 && st.st_size > 0) {
            void* p =
                ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (p != MAP_FAILED)
                text_ =
                    std::string_view(static_cast<const char*>(p), static_cast<size_t>(st.st_size));
        }
        // An empty file, a failed fstat and a failed mmap all leave the view empty and share this
        // error. The mapping stays valid after the descriptor is closed.
        if (text_.empty())
            error_ = PM_PDF_BAD_PAGE;
        ::close(fd);
    }
    ~Mapped() {
        if (!text_.empty())
            ::munmap(const_cast<char*>(text_.data()), text_.size());
    }
    std::string_view text() const { return text_; }
    int error() const { return error_; }

  private:
    std::string_view text_;
    int error_ = 0;
};

// The number after `key` in the object text (e.g. "/Count"), or -1.
long long After(std::string_view object, std::string_view key) {
    const size_t at = object.find(key);
    if (at == std::string_view::npos)
        return -1;
    // strtoll needs a terminated string, which a view into the file is not, so a short piece is
    // copied. Leading white space is skipped, which lets "startxref" be followed by a newline.
    const std::string value(object.substr(at + key.size(), 24));
    char* end = nullptr;
    const long long n = std::strtoll(value.c_str(), &end, 10);
    return end == value.c_str() ? -1 : n;
}

// The object text from its offset to its "endobj" (streams excepted, see below).
std::string_view ObjectAt(std::string_view file, uint64_t offset) {
    if (offset >= file.size())
        return {};
    std::string_view rest = file.substr(offset);
    const size_t streamAt = rest.find("stream\n");
    const size_t end = rest.find("endobj");
    if (end == std::string_view::npos)
        return {};
    // For a stream object the view stops just before "stream", so its end tells the caller where
    // the data begins. A "stream" found after "endobj" belongs to a later object and is ignored.
    return rest.substr(0, streamAt != std::string_view::npos && streamAt < end ? streamAt : end);
}

} // namespace

int32_t CheckDocument(const char* path, int32_t* pages) {
    Mapped map(path);
    if (map.error())
        return map.error();
    const std::string_view file = map.text();
    if (file.substr(0, 5) != "%PDF-")
        return PM_PDF_BAD_PAGE;
    // startxref has to lie in the last 1024 bytes: in a file of 5000 bytes, at 3976 or later.
    const size_t tail = file.size() > 1024 ? file.size() - 1024 : 0;
    const size_t sx = file.rfind("startxref");
    if (sx == std::string_view::npos || sx < tail ||
        file.find("%%EOF", sx) == std::string_view::npos)
        return PM_PDF_BAD_PAGE;
    const long long xref = After(file.substr(sx), "startxref");
    if (xref <= 0 || static_cast<size_t>(xref) >= file.size() ||
        file.substr(static_cast<size_t>(xref), 5) != "xref\n")
        return PM_PDF_BAD_PAGE;
    std::string_view table = file.substr(static_cast<size_t>(xref) + 5);
    const long long first = std::strtoll(std::string(table.substr(0, 24)).c_str(), nullptr, 10);
    // The subsection line reads "0 7" for seven entries, so the number after the first space is
    // the count.
    const long long count = After(table, " ");
    const size_t entries = table.find('\n');
    if (first != 0 || count <= 0 || entries == std::string_view::npos)
        return PM_PDF_BAD_PAGE;
    table.remove_prefix(entries + 1);
    if (table.size() < static_cast<size_t>(count) * 20)
        return PM_PDF_BAD_PAGE;
    // Entry 0 is the head of the free list and has no object behind it.
    for (long long i = 1; i < count; ++i) {
        const std::string entry(table.substr(static_cast<size_t>(i) * 20, 20));
        // An entry is 20 bytes: ten offset digits, a space, five generation digits, a space, then
        // the type letter at index 17.
        if (entry[17] != 'n')
            continue;
        const uint64_t offset = std::strtoull(entry.c_str(), nullptr, 10);
        const std::string head = std::to_string(i) + " 0 obj";
        if (offset >= file.size() || file.substr(offset, head.size()) != head)
            return PM_PDF_BAD_PAGE;
        const std::string_view object = ObjectAt(file, offset);
        if (object.empty())
            return PM_PDF_BAD_PAGE;
        const size_t streamAt = offset + object.size();
        if (file.substr(streamAt, 7) == "stream\n") {
            const long long length = After(object, "/Length ");
            // With "stream" at 100 and a /Length of 50, data starts at 107 and "\nendstream" must
            // fill bytes 157 to 166.
            const uint64_t end = streamAt + 7 + static_cast<uint64_t>(length);
            if (length < 0 || end + 10 > file.size() || file.substr(end, 10) != "\nendstream")
                return PM_PDF_BAD_PAGE;
        }
    }
    const size_t trailerAt = file.rfind("trailer", sx);
    if (trailerAt == std::string_view::npos)
        return PM_PDF_BAD_PAGE;
    const long long root = After(file.substr(trailerAt), "/Root ");
    // Turns an object number into its file offset. The range test also catches the -1 from After
    // and keeps the read inside the table, whose size was checked above.
    auto offsetOf = [&](long long n) -> uint64_t {
        if (n <= 0 || n >= count)
            return UINT64_MAX;
        return std::strtoull(std::string(table.substr(static_cast<size_t>(n) * 20, 10)).c_str(),
                             nullptr, 10);
    };
    const uint64_t catalogAt = offsetOf(root);
    if (catalogAt == UINT64_MAX)
        return PM_PDF_BAD_PAGE;
    const long long pageTree = After(ObjectAt(file, catalogAt), "/Pages ");
    const uint64_t treeAt = offsetOf(pageTree);
    if (treeAt == UINT64_MAX)
        return PM_PDF_BAD_PAGE;
    const long long n = After(ObjectAt(file, treeAt), "/Count ");
    if (n < 0)
        return PM_PDF_BAD_PAGE;
    if (pages)
        *pages = static_cast<int32_t>(n);
    return 0;
}

} // namespace pm::pdf
