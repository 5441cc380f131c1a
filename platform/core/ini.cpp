/*
 * Reads and writes INI settings, with Document doing the parsing and lookup. Nothing is cached:
 * each call loads the file again, so a reader sees what is on disk at that moment. Reads take no
 * lock. A write holds one mutex from loading the file through changing the document to replacing
 * the file.
 */
#include "platform/core/ini.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/core/file_util.h"
#include "platform/core/ini_document.h"
#include "platform/core/text_util.h"

namespace pm::ini {

namespace {

// Writes in this process are read-modify-write; one at a time keeps them from losing each
// other's changes.
std::mutex writeMutex;

Document load(const std::string& file) {
    std::string bytes;
    // Bytes left by a read that failed partway are dropped, so no half file gets parsed.
    if (file::readAll(file, bytes) != 0)
        bytes.clear();
    return Document::parse(bytes);
}

uint32_t copyText(std::string_view text, char* buffer, uint32_t size) {
    // `size` must be at least 1, or size - 1 wraps around; getProfileString() sees to that.
    // "hello" with size 4 gives "hel" and returns 3.
    uint32_t n = uint32_t(std::min<size_t>(text.size(), size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
    return n;
}

uint32_t copyList(const std::vector<std::string>& names, char* buffer, uint32_t size) {
    std::string list;
    for (const auto& n : names) {
        list += n;
        list += '\0';
    }
    // The result counts each name's terminator but not the final one. Names "a" and "bc" make 5
    // bytes, need a size of 6 and return 5; with size 5 the buffer gets "a", a terminator, "b" and
    // two terminators, and 3 is returned.
    if (list.size() + 1 <= size) {
        std::memcpy(buffer, list.data(), list.size());
        buffer[list.size()] = 0;
        return uint32_t(list.size());
    }
    // One byte cannot hold both terminators, and size - 2 would wrap around.
    if (size < 2) {
        buffer[0] = 0;
        return 0;
    }
    std::memcpy(buffer, list.data(), size - 2);
    buffer[size - 2] = 0;
    buffer[size - 1] = 0;
    return size - 2;
}

} // namespace

uint32_t getProfileString(const char* section, const char* key, const char* defaultText,
                          char* buffer, uint32_t size, const std::string& file) {
    if (!buffer || size == 0)
        return 0;
    Document doc = load(file);
    if (!section)
        return copyList(doc.sectionNames(), buffer, size);
    if (!key)
        return copyList(doc.keyNames(section), buffer, size);
    if (auto value = doc.find(section, key))
        return copyText(*value, buffer, size);
    // Reached only when find() has no value; a key with an empty value gives the empty text
    // instead.
    return copyText(text::trimRight(defaultText ? defaultText : ""), buffer, size);
}

std::string profileString(std::string_view section, std::string_view key,
                          std::string_view defaultText, const std::string& file) {
    if (auto value = load(file).find(section, key))
        return *value;
    return std::string(text::trimRight(defaultText));
}

int32_t getProfileInt(std::string_view section, std::string_view key, int32_t defaultValue,
                      const std::string& file) {
    auto value = load(file).find(section, key);
    // Only an empty value falls back to the default. One without digits, such as "abc", reads as
    // 0.
    if (!value || value->empty())
        return defaultValue;
    std::string_view s = text::trimLeft(*value);
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    uint32_t base = 10;
    if (s.size() >= 2 && s[0] == '0') {
        char p = text::foldCase(s[1]);
        // A leading zero alone does not mean octal: "010" is 10, while "0o10" is 8 and "0x1F" is 1
        // * 16 + 15 = 31.
        base = p == 'x' ? 16 : p == 'o' ? 8 : p == 'b' ? 2 : 10;
        if (base != 10)
            s.remove_prefix(2);
    }
    uint32_t result = 0; // wraps like the Windows reader on overflow
    for (char c : s) {
        char f = text::foldCase(c);
        uint32_t digit = (f >= '0' && f <= '9')   ? uint32_t(f - '0')
                         : (f >= 'a' && f <= 'z') ? uint32_t(f - 'a' + 10)
                                                  : 99;
        // The 99 given to other characters exceeds every base. In "12abc" the 'a' counts as 10,
        // which base 10 refuses, so the result is 12.
        if (digit >= base)
            break;
        result = result * base + digit;
    }
    // Negating while unsigned avoids signed overflow, so "-2147483648" comes out right.
    return int32_t(negative ? 0u - result : result);
}

bool writeProfileString(const char* section, const char* key, const char* value,
                        const std::string& file) {
    if (!section)
        return false;
    std::lock_guard guard(writeMutex);
    // Write through a symbolic link to the file it names, not over the link.
    std::string target = file;
    // realpath() allocates its result, hence the free. ENOENT keeps the path as given, so that a
    // new file can be created; any other error ends the write.
    if (char* real = ::realpath(file.c_str(), nullptr)) {
        target = real;
        std::free(real);
    } else if (errno != ENOENT) {
        return false;
    }
    std::string bytes;
    int error = file::readAll(target, bytes);
    if (error != 0 && error != ENOENT)
        return false; // never replace a file we could not read
    Document doc = Document::parse(bytes);
    if (!key || !value) {
        if (!(key ? doc.removeKey(section, key) : doc.removeSection(section)))
            return true; // nothing to delete: the file stays as it is
    } else if (!doc.set(section, key, value)) {
        return false;
    }
    std::string text = doc.text();
    // An unchanged file is not replaced. The test of `error` makes sure that the file exists.
    if (error == 0 && text == bytes)
        return true;
    return file::replaceAtomically(target, text, 0644) == 0;
}

} // namespace pm::ini
