// An INI file held as its lines, so that a change rewrites one line and keeps the rest
// (comments, blank lines, order, line ends) as it was.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pm::ini {

class Document {
  public:
    static Document parse(std::string_view fileBytes);
    std::string text() const;

    // The value of the first `key` in the first section named `section` (names compared
    // without case), trimmed, with one pair of enclosing quotes removed. A line with no '='
    // is a key without a value: listed, but never found.
    std::optional<std::string> find(std::string_view section, std::string_view key) const;
    std::vector<std::string> sectionNames() const;
    std::vector<std::string> keyNames(std::string_view section) const;

    // Sets, adding the section at the end and the key after the section's last line if
    // they are missing. False when a name or the value cannot be written as one line.
    bool set(std::string_view section, std::string_view key, std::string_view value);
    bool removeKey(std::string_view section, std::string_view key);
    bool removeSection(std::string_view section); // every section of that name

  private:
    enum class Kind { Other, Section, Entry };
    struct Line {
        std::string raw;
        Kind kind = Kind::Other;
        std::string name;                 // section or key name, trimmed
        std::optional<std::string> value; // entries: text after '=', trimmed
    };
    static Line classify(std::string raw);
    size_t firstSection(std::string_view section) const; // index of its header or npos
    size_t sectionEnd(size_t header) const;              // index after its last line
    size_t findEntry(size_t header, std::string_view key) const;

    std::vector<Line> lines_;
    std::string eol_ = "\n";
    bool finalEol_ = true;
    bool utf8Mark_ = false;
};

} // namespace pm::ini
