// A PDF document written front to back into a file: objects as they come, the byte offset of
// each kept for the cross-reference table, which is written with the trailer at the end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pm::pdf {

class DocumentWriter {
  public:
    explicit DocumentWriter(int fd) : fd_(fd) {}
    // Object numbers are handed out before the objects are written: 1 the catalogue, 2 the
    // page tree, 3 the document information.
    uint32_t reserve();
    void header();
    // "N 0 obj << dict >> endobj", or a stream object with its /Length.
    void object(uint32_t number, std::string_view dictionary);
    void stream(uint32_t number, std::string_view dictionary, std::string_view data);
    // A stream whose data is the first `length` bytes of the file `path`, copied in the kernel.
    void fileStream(uint32_t number, std::string_view dictionary, const std::string& path,
                    uint64_t length);
    // The cross-reference table and the trailer naming the catalogue and the information.
    void finish(uint32_t catalog, uint32_t info);
    // 0, or the errno of the first failed write.
    int error() const { return error_; }

  private:
    void begin(uint32_t number);
    void write(std::string_view bytes);
    void flush();

    int fd_;
    int error_ = 0;
    uint64_t offset_ = 0;
    std::string buffer_;
    std::vector<uint64_t> offsets_{0};
};

} // namespace pm::pdf
