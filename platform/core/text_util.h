// Small text helpers shared by the registry, INI and system code.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pm::text {

// ASCII case folding: the registry and INI files compare names this way. Inline: name
// look-ups run it for every character.
inline char foldCase(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}
inline bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && foldCase(a[i]) != foldCase(b[i]))
            return false;
    return true;
}

std::string_view trim(std::string_view s); // spaces and tabs at both ends
std::string_view trimLeft(std::string_view s);
std::string_view trimRight(std::string_view s);

// Appends the UTF-8 form of little-endian UTF-16 bytes; unpaired surrogates give U+FFFD.
void appendUtf8FromUtf16le(std::string& out, const unsigned char* bytes, size_t size);

// A file as text: a UTF-8 byte-order mark is dropped and a UTF-16LE file (with its mark)
// is turned into UTF-8, so files saved by Windows editors read like ours. `utf8Mark` tells
// whether a UTF-8 mark was dropped: a rewrite must put it back, or text that happens to
// start with the bytes FF FE would read as UTF-16 next time.
std::string decodeTextFile(std::string_view raw, bool* utf8Mark = nullptr);

// Splits at '\n'; a '\r' before it is dropped. `endsWithNewline` tells whether the last
// line was complete.
std::vector<std::string_view> splitLines(std::string_view text, bool* endsWithNewline = nullptr);

} // namespace pm::text
