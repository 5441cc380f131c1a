/*
 * Trims blanks, turns UTF-8 or UTF-16LE file bytes into UTF-8 text and cuts text into lines. The
 * trimming and splitting functions return views into the caller's buffer, which must outlive them,
 * while decoding returns a string of its own. Decoding has to come before splitting, because in
 * UTF-16 the byte 0x0A can be half of another character.
 */
#include "platform/core/text_util.h"

#include <cstdint>

namespace pm::text {

static bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trimLeft(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    return s;
}

std::string_view trimRight(std::string_view s) {
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

std::string_view trim(std::string_view s) {
    return trimRight(trimLeft(s));
}

static void appendCodePoint(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

void appendUtf8FromUtf16le(std::string& out, const unsigned char* bytes, size_t size) {
    // A stray odd byte at the end is ignored.
    const size_t units = size / 2;
    for (size_t i = 0; i < units; ++i) {
        uint32_t u = bytes[2 * i] | (uint32_t(bytes[2 * i + 1]) << 8);
        // A high surrogate pairs only with a low one in the next whole unit: D83D DE00 gives
        // 0x10000 + 0xF400 + 0x200 = U+1F600.
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units) {
            uint32_t low = bytes[2 * i + 2] | (uint32_t(bytes[2 * i + 3]) << 8);
            if (low >= 0xDC00 && low < 0xE000) {
                appendCodePoint(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        // The unit after an unpaired high surrogate has not been consumed, so the next round
        // decodes it on its own.
        appendCodePoint(out, (u >= 0xD800 && u < 0xE000) ? 0xFFFD : u);
    }
}

std::string decodeTextFile(std::string_view raw, bool* utf8Mark) {
    bool mark = raw.size() >= 3 && raw.substr(0, 3) == "\xEF\xBB\xBF";
    if (utf8Mark)
        *utf8Mark = mark;
    if (mark)
        return std::string(raw.substr(3));
    if (raw.size() >= 2 && raw[0] == '\xFF' && raw[1] == '\xFE') {
        std::string out;
        out.reserve(raw.size());
        appendUtf8FromUtf16le(out, reinterpret_cast<const unsigned char*>(raw.data()) + 2,
                              raw.size() - 2);
        return out;
    }
    return std::string(raw);
}

std::vector<std::string_view> splitLines(std::string_view text, bool* endsWithNewline) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    // A final '\n' adds no empty line: "a\n" gives one line, "a\n\nb" gives three.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        // After a last line without '\n' this is one past the size, which ends the loop.
        start = end + 1;
    }
    if (endsWithNewline)
        *endsWithNewline = text.empty() || text.back() == '\n';
    return lines;
}

} // namespace pm::text
