// The shortcut library: a desktop entry (.desktop) or a Windows shell link (.lnk) gives the
// program it starts and the name it shows.
//
// A desktop entry's Exec line is split by the desktop entry quoting rules; its first word is
// the program (looked up in PATH when it has no '/'). The record gets the program alone; the
// command for a file keeps the line's other arguments and expands its field codes for that
// one file (the Scan job opens one file per process). Name is the entry's untranslated name,
// Icon feeds %i.
//
// A shell link (MS-SHLLINK) is read for its local base path and common path suffix in the
// LinkInfo structure; every offset is checked against the file's size, so a cut or crafted
// file gives nothing rather than a wild read. Its display name is the link's file name, as
// the desktop shows it. A drive path is looked up under the Wine prefix's drive folders when
// there is one, so a list brought from Windows finds programs installed under Wine.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "pagemint/abi/shortcut.h"

namespace {

constexpr size_t kMaxShortcutBytes = 1 << 20;

bool EndsWith(const std::string& text, const char* tail) {
    const size_t n = std::strlen(tail);
    if (text.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) != tail[i])
            return false;
    return true;
}

std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string data;
    data.resize(kMaxShortcutBytes + 1);
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    data.resize(static_cast<size_t>(in.gcount()));
    if (data.size() > kMaxShortcutBytes)
        return std::nullopt;
    return data;
}

bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

std::string FindOnPath(const std::string& program) {
    if (program.find('/') != std::string::npos)
        return program;
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        const size_t end = std::min(folders.find(':', start), folders.size());
        const std::string folder = end > start ? folders.substr(start, end - start) : ".";
        if (IsExecutableFile(folder + "/" + program))
            return folder + "/" + program;
        start = end + 1;
    }
    return {};
}

// ---- desktop entries ------------------------------------------------------------------

// The value of `key` in the [Desktop Entry] group, with the \s \n \t \r \\ escapes undone.
std::string DesktopValue(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    bool inEntry = false;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        const size_t eq = line.find('=');
        if (!inEntry || eq == std::string::npos)
            continue;
        std::string name = line.substr(0, eq);
        while (!name.empty() && name.back() == ' ')
            name.pop_back();
        if (name != key)
            continue;
        size_t from = eq + 1;
        while (from < line.size() && line[from] == ' ')
            ++from;
        std::string value;
        for (size_t i = from; i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size()) {
                const char c = line[++i];
                value += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
            } else {
                value += line[i];
            }
        }
        return value;
    }
    return {};
}

// The words of an Exec value: blanks separate, double quotes group with \" \` \$ \\ escapes.
// Field codes are left in.
std::vector<std::string> SplitExec(const std::string& exec) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted) {
            if (c == '\\' && i + 1 < exec.size())
                word += exec[++i];
            else if (c == '"')
                quoted = false;
            else
                word += c;
        } else if (c == '"') {
            quoted = inWord = true;
        } else if (c == ' ' || c == '\t') {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(word);
    return words;
}

// What a desktop entry's field codes stand for when it opens one file.
struct FieldValues {
    const std::string* file = nullptr; // null: no file (the program alone)
    std::string icon, name, entryPath;
};

// Expands the field codes of one Exec word into `out`: %f %F %u %U the file (a local path is a
// valid URL argument), %c the name, %k the entry's path, %% a percent sign; a word that is only
// %i becomes "--icon" and the icon when there is one; the deprecated codes (%d %D %n %N %v %m)
// and unknown ones go. A word that held codes and expands to nothing is dropped. True when the
// word took the file.
bool ExpandWord(const std::string& word, const FieldValues& values, std::vector<std::string>& out) {
    if (word == "%i") {
        if (!values.icon.empty()) {
            out.push_back("--icon");
            out.push_back(values.icon);
        }
        return false;
    }
    bool tookFile = false, hadCode = false;
    std::string text;
    for (size_t i = 0; i < word.size(); ++i) {
        if (word[i] != '%' || i + 1 == word.size()) {
            text += word[i];
            continue;
        }
        const char code = word[++i];
        hadCode = hadCode || code != '%';
        if (code == '%') {
            text += '%';
        } else if (code == 'f' || code == 'F' || code == 'u' || code == 'U') {
            tookFile = true;
            if (values.file)
                text += *values.file;
        } else if (code == 'c') {
            text += values.name;
        } else if (code == 'k') {
            text += values.entryPath;
        }
    }
    if (!text.empty() || !hadCode)
        out.push_back(text);
    return tookFile;
}

// The words of an Exec value without their field codes (the program and its fixed arguments).
std::vector<std::string> ExecWords(const std::string& exec) {
    std::vector<std::string> kept;
    for (const std::string& word : SplitExec(exec))
        ExpandWord(word, FieldValues{}, kept);
    return kept;
}

bool ReadDesktopEntry(const std::string& text, std::string& target, std::string& name) {
    const std::vector<std::string> words = ExecWords(DesktopValue(text, "Exec"));
    if (words.empty())
        return false;
    target = FindOnPath(words[0]);
    name = DesktopValue(text, "Name");
    return !target.empty() && !name.empty();
}

// ---- shell links ----------------------------------------------------------------------

struct Reader {
    const std::string& data;
    bool ok = true;
    uint32_t u32(size_t at) {
        if (at + 4 > data.size()) {
            ok = false;
            return 0;
        }
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = v << 8 | static_cast<uint8_t>(data[at + i]);
        return v;
    }
    uint16_t u16(size_t at) {
        if (at + 2 > data.size()) {
            ok = false;
            return 0;
        }
        return static_cast<uint16_t>(static_cast<uint8_t>(data[at]) |
                                     static_cast<uint8_t>(data[at + 1]) << 8);
    }
    // A zero-terminated ANSI text starting at `at` and ending before `limit`.
    std::string text(size_t at, size_t limit) {
        if (at >= limit || limit > data.size()) {
            ok = false;
            return {};
        }
        const size_t end = data.find('\0', at);
        if (end == std::string::npos || end >= limit) {
            ok = false;
            return {};
        }
        return data.substr(at, end - at);
    }
};

// "C:\Program Files\x.exe" under the Wine prefix's "c:" drive folder when that exists.
std::string LocalPath(const std::string& windowsPath) {
    std::string path = windowsPath;
    if (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') {
        const char* prefix = std::getenv("WINEPREFIX");
        const char* home = std::getenv("HOME");
        const std::string wine = prefix ? prefix : home ? std::string(home) + "/.wine" : "";
        const std::string drive =
            wine + "/dosdevices/" +
            static_cast<char>(std::tolower(static_cast<unsigned char>(path[0]))) + ":";
        struct stat st {};
        if (!wine.empty() && ::stat(drive.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            path = drive + path.substr(2);
            for (char& c : path)
                if (c == '\\')
                    c = '/';
        }
    }
    return path;
}

bool ReadShellLink(const std::string& data, std::string& target) {
    Reader r{data};
    constexpr uint32_t kHasIdList = 0x1, kHasLinkInfo = 0x2;
    if (r.u32(0) != 0x4C || !r.ok)
        return false;
    const uint32_t flags = r.u32(0x14);
    size_t at = 0x4C;
    if (flags & kHasIdList)
        at += 2 + r.u16(at);
    if (!(flags & kHasLinkInfo) || !r.ok)
        return false;
    const uint32_t size = r.u32(at);
    const uint32_t headerSize = r.u32(at + 4);
    const uint32_t infoFlags = r.u32(at + 8);
    if (!r.ok || size < 0x1C || headerSize < 0x1C || at + size > data.size() || !(infoFlags & 1))
        return false;
    const size_t end = at + size;
    std::string base = r.text(at + r.u32(at + 16), end);
    const uint32_t suffixOffset = r.u32(at + 24);
    std::string suffix = suffixOffset ? r.text(at + suffixOffset, end) : std::string();
    if (!r.ok || base.empty())
        return false;
    target = LocalPath(base + suffix);
    return true;
}

std::string FileStem(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

bool Fill(char (&field)[260], const std::string& text) {
    if (text.empty() || text.size() >= sizeof field)
        return false;
    std::memcpy(field, text.c_str(), text.size() + 1);
    return true;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int
korvaneGetShortcutInfo(PmShortcutRecord* record) {
    if (!record)
        return 0;
    const std::string path(record->shortcutPath, strnlen(record->shortcutPath, 260));
    const std::optional<std::string> data = ReadFile(path);
    if (!data)
        return 0;
    std::string target, name;
    if (EndsWith(path, ".lnk")) {
        if (!ReadShellLink(*data, target))
            return 0;
        name = FileStem(path);
    } else if (!ReadDesktopEntry(*data, target, name)) {
        return 0;
    }
    PmShortcutRecord filled = *record;
    if (!Fill(filled.targetPath, target) || !Fill(filled.displayName, name))
        return 0;
    *record = filled;
    return 1;
}

// Beyond the shortcut record: the command that opens one file with a desktop entry, its words
// handed to `emit` in order (see the ABI header).
extern "C" __attribute__((visibility("default"))) int
korvaneGetDesktopCommand(const char* shortcutPath, const char* file, PmCommandWordFn emit,
                         void* context) {
    if (!shortcutPath || !emit || EndsWith(shortcutPath, ".lnk"))
        return 0;
    const std::optional<std::string> data = ReadFile(shortcutPath);
    if (!data)
        return 0;
    const std::string fileText = file ? file : "";
    FieldValues values;
    values.file = file ? &fileText : nullptr;
    values.icon = DesktopValue(*data, "Icon");
    values.name = DesktopValue(*data, "Name");
    values.entryPath = shortcutPath;
    std::vector<std::string> words;
    bool tookFile = false;
    for (const std::string& word : SplitExec(DesktopValue(*data, "Exec")))
        tookFile = ExpandWord(word, values, words) || tookFile;
    if (words.empty())
        return 0;
    words[0] = FindOnPath(words[0]);
    if (words[0].empty())
        return 0;
    // An entry that takes no file still gets it: opening the file is why it was listed.
    if (file && !tookFile)
        words.push_back(fileText);
    for (const std::string& word : words)
        emit(context, word.c_str());
    return 1;
}
