/*
 * Parses an INI file into classified lines, searches and edits them, and joins them into text
 * again. Only a line's raw text is written back; its kind, name and value are derived from it, so
 * every new or changed line goes through classify() to keep them in step. Lookups find the first
 * matching header, then scan up to the next one, so entries above the first header are never
 * found. The indexes passed between the helpers hold only until lines_ changes.
 */
#include "platform/core/ini_document.h"

#include "platform/core/text_util.h"

namespace pm::ini {

using text::equalsNoCase;
using text::trim;

static constexpr size_t npos = std::string::npos;

// A carriage return that no line feed follows is blank space to a reader, never part of a
// name: otherwise a line feed written after it would turn it into a line end and change the
// name on the next read.
static std::string_view trimLine(std::string_view s) {
    s = trim(s);
    // Each carriage return taken off may uncover blanks, and those another carriage return, so the
    // trimming repeats.
    while (!s.empty() && s.back() == '\r')
        s = trim(s.substr(0, s.size() - 1));
    while (!s.empty() && s.front() == '\r')
        s = trim(s.substr(1));
    return s;
}

Document::Line Document::classify(std::string raw) {
    Line line;
    line.raw = std::move(raw);
    std::string_view t = trimLine(line.raw);
    // Blank lines and comments stay Kind::Other: no lookup matches them, but text() still writes
    // them.
    if (t.empty() || t.front() == ';')
        return line;
    if (t.front() == '[') {
        // The last bracket closes the name, so "[a]b]" names "a]b" and anything after that bracket
        // is ignored. "[]" is a section with an empty name.
        size_t close = t.rfind(']');
        if (close == std::string_view::npos)
            return line; // an unclosed header names nothing
        line.kind = Kind::Section;
        line.name = trim(t.substr(1, close - 1));
        return line;
    }
    line.kind = Kind::Entry;
    // The first '=' splits the line: "a=b=c" is key "a" with value "b=c".
    size_t eq = t.find('=');
    if (eq == std::string_view::npos) {
        line.name = t;
        return line;
    }
    line.name = trim(t.substr(0, eq));
    line.value = std::string(trim(t.substr(eq + 1)));
    return line;
}

Document Document::parse(std::string_view fileBytes) {
    Document doc;
    std::string decoded = text::decodeTextFile(fileBytes, &doc.utf8Mark_);
    // One such pair anywhere makes text() end its lines this way.
    if (decoded.find("\r\n") != std::string::npos)
        doc.eol_ = "\r\n";
    // The lines are views into `decoded`, which must stay unchanged until classify() has been
    // given its copies. This also lets the last view be widened by one byte below to take in its
    // carriage return.
    auto lines = text::splitLines(decoded, &doc.finalEol_);
    // The splitter takes a carriage return off every line; only one before a line feed ends
    // the line, so the last line keeps its own.
    if (!doc.finalEol_ && !lines.empty() && decoded.back() == '\r')
        lines.back() = std::string_view(lines.back().data(), lines.back().size() + 1);
    doc.lines_.reserve(lines.size());
    for (auto l : lines)
        doc.lines_.push_back(classify(std::string(l)));
    return doc;
}

std::string Document::text() const {
    std::string out = utf8Mark_ ? "\xEF\xBB\xBF" : "";
    for (size_t i = 0; i < lines_.size(); ++i) {
        out += lines_[i].raw;
        // The last line gets a line end only if finalEol_ is set.
        if (i + 1 < lines_.size() || finalEol_)
            out += eol_;
    }
    return out;
}

size_t Document::firstSection(std::string_view section) const {
    for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].kind == Kind::Section && equalsNoCase(lines_[i].name, section))
            return i;
    return npos;
}

size_t Document::sectionEnd(size_t header) const {
    size_t i = header + 1;
    // Stops at the next header whatever its name, or at lines_.size() for the last section.
    while (i < lines_.size() && lines_[i].kind != Kind::Section)
        ++i;
    return i;
}

size_t Document::findEntry(size_t header, std::string_view key) const {
    size_t end = sectionEnd(header);
    for (size_t i = header + 1; i < end; ++i)
        if (lines_[i].kind == Kind::Entry && equalsNoCase(lines_[i].name, key))
            return i;
    return npos;
}

std::optional<std::string> Document::find(std::string_view section, std::string_view key) const {
    size_t header = firstSection(trim(section));
    if (header == npos)
        return std::nullopt;
    size_t entry = findEntry(header, trim(key));
    // The first matching line decides: if it has no '=', a later line with the same key is not
    // tried.
    if (entry == npos || !lines_[entry].value)
        return std::nullopt;
    std::string value = *lines_[entry].value;
    // The size test keeps a lone quote from counting as both ends. Blanks inside the quotes
    // survive, and only one pair goes: ""a"" becomes "a".
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value;
}

std::vector<std::string> Document::sectionNames() const {
    std::vector<std::string> out;
    for (const auto& l : lines_)
        if (l.kind == Kind::Section)
            out.push_back(l.name);
    // A section that occurs twice is listed twice.
    return out;
}

std::vector<std::string> Document::keyNames(std::string_view section) const {
    std::vector<std::string> out;
    size_t header = firstSection(trim(section));
    if (header == npos)
        return out;
    size_t end = sectionEnd(header);
    for (size_t i = header + 1; i < end; ++i)
        if (lines_[i].kind == Kind::Entry)
            out.push_back(lines_[i].name);
    return out;
}

static bool oneLine(std::string_view s) {
    return s.find_first_of("\r\n") == npos;
}

bool Document::set(std::string_view section, std::string_view key, std::string_view value) {
    std::string_view cleanSection = trim(section), cleanKey = trim(key);
    // A key with '=' inside, or with ';' or '[' in front, would be read back as something else.
    // The test for an empty key must come before front() is used.
    if (!oneLine(section) || !oneLine(key) || !oneLine(value) || cleanKey.empty() ||
        cleanKey.find('=') != npos || cleanKey.front() == ';' || cleanKey.front() == '[')
        return false;
    size_t header = firstSection(cleanSection);
    if (header == npos) {
        // A blank line sets the new section apart, unless the file is empty or already ends in
        // one.
        if (!lines_.empty() && !trimLine(lines_.back().raw).empty())
            lines_.push_back(classify(""));
        lines_.push_back(classify("[" + std::string(cleanSection) + "]"));
        header = lines_.size() - 1;
    }
    size_t entry = findEntry(header, cleanKey);
    if (entry != npos) {
        std::string name = lines_[entry].name; // keep the spelling the file has
        // The line is rebuilt whole, so blanks around the '=' are lost: setting 2 on "Key = 1"
        // gives "Key=2".
        lines_[entry] = classify(name + "=" + std::string(value));
        return true;
    }
    // After the section's last non-blank line, so blank lines keep separating sections.
    size_t at = sectionEnd(header);
    // With a header at 0, an entry at 1, a blank at 2 and the next header at 3, `at` moves from 3
    // to 2 and the key goes in above the blank. The lower bound keeps it below its own header.
    while (at > header + 1 && trimLine(lines_[at - 1].raw).empty())
        --at;
    lines_.insert(lines_.begin() + long(at),
                  classify(std::string(cleanKey) + "=" + std::string(value)));
    return true;
}

bool Document::removeKey(std::string_view section, std::string_view key) {
    size_t header = firstSection(trim(section));
    if (header == npos)
        return false;
    size_t entry = findEntry(header, trim(key));
    if (entry == npos)
        return false;
    // Only the first match goes; a later line with the same key becomes the one find() sees.
    lines_.erase(lines_.begin() + long(entry));
    return true;
}

bool Document::removeSection(std::string_view section) {
    bool removed = false;
    // Erasing shifts the indexes, so each round searches again from the top. Everything up to the
    // next header goes, comments included.
    for (size_t header; (header = firstSection(trim(section))) != npos;) {
        lines_.erase(lines_.begin() + long(header), lines_.begin() + long(sectionEnd(header)));
        removed = true;
    }
    return removed;
}

} // namespace pm::ini
