/*
 * Looks up driver settings as optional strings, so that a caller can try one source after another
 * and end with a default. readIniValue loads a file and leaves the matching to findIniValue, which
 * stops at the first hit; parseLong turns such a result into a number. Nothing is cached, so each
 * readIniValue call reads the file again.
 */
#include "components/scanner/common/driver_settings.h"

#include "components/scanner/common/control_folder.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <dlfcn.h>

namespace pm::scanner {
namespace {

std::string_view trim(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

} // namespace

std::string moduleFolder(const void* addressInModule) {
    Dl_info info{};
    if (::dladdr(addressInModule, &info) == 0 || !info.dli_fname)
        return {};
    std::string path = info.dli_fname;
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::optional<std::string> readIniValue(const std::string& path, std::string_view section,
                                        std::string_view key) {
    auto text = readSmallFile(path, 1 << 20);
    if (!text)
        return std::nullopt;
    return findIniValue(*text, section, key);
}

std::optional<std::string> findIniValue(std::string_view text, std::string_view section,
                                        std::string_view key) {
    std::string_view rest = text;
    bool inSection = false;
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view line = trim(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.empty() || line.front() == ';' || line.front() == '#')
            continue;
        if (line.front() == '[') {
            size_t close = line.find(']');
            // A header without a closing bracket ends the current section, and the keys after it
            // are skipped until a matching header comes. A section that appears twice is searched
            // in both places.
            inSection = close != std::string_view::npos &&
                        sameName(trim(line.substr(1, close - 1)), section);
            continue;
        }
        // The first equals sign splits the line, so a value may contain more of them. A comment
        // must have its own line: "Threshold=90 ; dark" yields "90 ; dark", which parseLong turns
        // into the fallback.
        size_t equals = line.find('=');
        if (!inSection || equals == std::string_view::npos ||
            !sameName(trim(line.substr(0, equals)), key))
            continue;
        std::string_view value = trim(line.substr(equals + 1));
        // Trimming came first, so blanks inside the quotes survive. The size test leaves a lone
        // quote as it is.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        return std::string(value);
    }
    return std::nullopt;
}

std::string resolveBeside(const std::string& folder, const std::string& path) {
    if (path.empty() || path.front() == '/' || folder.empty())
        return path;
    return folder + "/" + path;
}

std::optional<std::string> environmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value)
        return std::nullopt;
    return std::string(value);
}

long parseLong(const std::optional<std::string>& text, long fallback) {
    if (!text)
        return fallback;
    long value = 0;
    // The number must use up the whole text: "12a", "+5", an empty text and a value too large for
    // long all give the fallback.
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || end != text->data() + text->size())
        return fallback;
    return value;
}

} // namespace pm::scanner
