// The hive file format is the registry editor's text export, so a hive can be read, edited
// and compared with ordinary tools:
//
//   REGEDIT4
//
//   [HKEY_CURRENT_USER\Software\Tessary Corp]
//   @="default value"
//   "Name"="text with \\ and \" escaped"
//   "Count"=dword:0000000a
//   "Blob"=hex:01,02,03
//   "Path"=hex(2):25,48,4f,4d,45,25,00
//
// Text values appear in quotes only when they are a single line ending in one terminator;
// anything else, and every other type, is written as hex bytes (hex(n) names the type),
// wrapped with a trailing backslash like the editor does. Files in the editor's later
// "Version 5.00" form (UTF-16 with its mark, UTF-16 hex payloads) are read too.
//
// Reading is line by line and never gives up: a line that does not parse is left out, its
// section too if it is a header, and the result is flagged as not sound. A file that ends
// without a line end may have been cut off; its last line is trusted only where the format
// shows its own end (closing quote or bracket, the eight digits of a dword), so a hex list
// cut between two bytes is not taken for a shorter value.
#include "platform/core/hive_text.h"

#include <cstdio>
#include <optional>

#include "platform/core/text_util.h"

namespace pm::reg {

namespace {

using text::equalsNoCase;
using text::trim;
using text::trimLeft;

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool rootMatches(std::string_view name, Root root) {
    if (root == Root::LocalMachine)
        return equalsNoCase(name, "HKEY_LOCAL_MACHINE") || equalsNoCase(name, "HKLM");
    return equalsNoCase(name, "HKEY_CURRENT_USER") || equalsNoCase(name, "HKCU");
}

// A quoted text at the start of `s` with \x escapes; `s` is left after the closing quote.
std::optional<std::string> takeQuoted(std::string_view& s) {
    if (s.empty() || s.front() != '"')
        return std::nullopt;
    std::string out;
    for (size_t i = 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == '\\') {
            if (++i == s.size())
                return std::nullopt;
            out += s[i];
        } else if (c == '"') {
            s.remove_prefix(i + 1);
            return out;
        } else {
            out += c;
        }
    }
    return std::nullopt;
}

std::optional<std::vector<uint8_t>> parseHexList(std::string_view s) {
    std::vector<uint8_t> out;
    s = trim(s);
    if (s.empty())
        return out;
    for (;;) {
        s = trimLeft(s);
        if (s.size() < 2 || hexDigit(s[0]) < 0 || hexDigit(s[1]) < 0)
            return std::nullopt;
        out.push_back(uint8_t(hexDigit(s[0]) * 16 + hexDigit(s[1])));
        s = trimLeft(s.substr(2));
        if (s.empty())
            return out;
        if (s.front() != ',')
            return std::nullopt;
        s.remove_prefix(1);
    }
}

struct ParsedData {
    bool remove = false; // "name"=- : the value is deleted
    Type type = Type::None;
    std::vector<uint8_t> bytes;
};

std::optional<ParsedData> parseData(std::string_view s, bool utf16Payloads, bool cutOff) {
    ParsedData d;
    if (s.starts_with('"')) {
        auto textValue = takeQuoted(s);
        if (!textValue || !trim(s).empty())
            return std::nullopt;
        d.type = Type::String;
        d.bytes.assign(textValue->begin(), textValue->end());
        d.bytes.push_back(0);
        return d;
    }
    if (trim(s) == "-") {
        d.remove = true;
        return d;
    }
    if (s.size() >= 6 && equalsNoCase(s.substr(0, 6), "dword:")) {
        std::string_view digits = trim(s.substr(6));
        if (digits.size() != 8)
            return std::nullopt;
        uint32_t v = 0;
        for (char c : digits) {
            if (hexDigit(c) < 0)
                return std::nullopt;
            v = v * 16 + uint32_t(hexDigit(c));
        }
        d.type = Type::Dword;
        d.bytes = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        return d;
    }
    if (s.size() < 3 || !equalsNoCase(s.substr(0, 3), "hex") || cutOff)
        return std::nullopt;
    s.remove_prefix(3);
    uint32_t type = uint32_t(Type::Binary);
    if (s.starts_with('(')) {
        size_t close = s.find(')');
        if (close == std::string_view::npos || close < 2 || close > 9)
            return std::nullopt;
        type = 0;
        for (char c : s.substr(1, close - 1)) {
            if (hexDigit(c) < 0)
                return std::nullopt;
            type = type * 16 + uint32_t(hexDigit(c));
        }
        s.remove_prefix(close + 1);
    }
    if (!s.starts_with(':'))
        return std::nullopt;
    auto bytes = parseHexList(s.substr(1));
    if (!bytes)
        return std::nullopt;
    d.type = Type(type);
    bool textType =
        d.type == Type::String || d.type == Type::ExpandString || d.type == Type::MultiString;
    if (utf16Payloads && textType) {
        std::string utf8;
        text::appendUtf8FromUtf16le(utf8, bytes->data(), bytes->size());
        d.bytes.assign(utf8.begin(), utf8.end());
    } else {
        d.bytes = std::move(*bytes);
    }
    return d;
}

bool startsEntry(std::string_view t) {
    return t.empty() || t.front() == '"' || t.front() == '@' || t.front() == '[' ||
           t.front() == ';';
}

} // namespace

const char* rootName(Root root) {
    return root == Root::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

ParsedHive parseHive(std::string_view fileBytes, Root root) {
    ParsedHive result;
    result.root = std::make_shared<KeyNode>("");
    std::string decoded = text::decodeTextFile(fileBytes);
    bool endsWithNewline = true;
    std::vector<std::string_view> lines = text::splitLines(decoded, &endsWithNewline);

    size_t i = 0;
    while (i < lines.size() && trim(lines[i]).empty())
        ++i;
    bool utf16Payloads = false;
    if (i < lines.size() && trim(lines[i]) == "REGEDIT4") {
        ++i;
    } else if (i < lines.size() && trim(lines[i]) == "Windows Registry Editor Version 5.00") {
        utf16Payloads = true;
        ++i;
    } else {
        result.sound = false; // no header: cut off at the start, or not a hive at all
    }

    std::shared_ptr<KeyNode> current;
    for (; i < lines.size(); ++i) {
        std::string_view t = trim(lines[i]);
        if (t.empty() || t.front() == ';')
            continue;
        if (t.front() == '[') {
            current = nullptr;
            if (t.back() != ']' || t.size() < 2) {
                result.sound = false;
                continue;
            }
            std::string_view inner = t.substr(1, t.size() - 2);
            size_t slash = inner.find('\\');
            std::string_view rootPart = inner.substr(0, slash);
            auto segments = splitKeyPath(slash == std::string_view::npos ? std::string_view()
                                                                         : inner.substr(slash));
            bool ok = rootMatches(rootPart, root);
            for (auto seg : segments)
                ok = ok && validName(seg);
            if (!ok) {
                result.sound = false;
                continue;
            }
            current = result.root;
            for (auto seg : segments)
                current = current->addChild(seg);
            continue;
        }
        if (t.front() != '"' && t.front() != '@') {
            result.sound = false;
            continue;
        }

        // A value line: "name"=data or @=data; hex data may continue on further lines.
        std::string_view rest = t;
        std::optional<std::string> name;
        if (rest.front() == '@') {
            name = std::string();
            rest.remove_prefix(1);
        } else {
            name = takeQuoted(rest);
        }
        rest = trimLeft(rest);
        if (!name || !rest.starts_with('=')) {
            result.sound = false;
            continue;
        }
        std::string data(trimLeft(rest.substr(1)));
        bool cutOff = false;
        if (data.size() >= 3 && equalsNoCase(std::string_view(data).substr(0, 3), "hex")) {
            while (!data.empty() && data.back() == '\\' && i + 1 < lines.size() &&
                   !startsEntry(trim(lines[i + 1]))) {
                data.pop_back();
                data += trim(lines[++i]);
            }
            if (!data.empty() && data.back() == '\\')
                cutOff = true; // the continuation never came
        }
        if (i + 1 == lines.size() && !endsWithNewline)
            cutOff = true;
        auto parsed = parseData(data, utf16Payloads, cutOff);
        if (!parsed || !validName(*name)) {
            result.sound = false;
            continue;
        }
        if (!current) {
            result.sound = false; // a value outside any sound section
            continue;
        }
        if (parsed->remove)
            current->removeValue(*name);
        else
            current->setValue(*name, parsed->type, std::move(parsed->bytes));
    }
    return result;
}

namespace {

void appendQuoted(std::string& out, std::string_view s) {
    out += '"';
    for (char c : s) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    out += '"';
}

bool writableAsQuotedText(const Value& v) {
    if (v.type != Type::String || v.data.empty() || v.data.back() != 0)
        return false;
    for (size_t k = 0; k + 1 < v.data.size(); ++k)
        if (v.data[k] < 0x20)
            return false; // a terminator inside or a line break: only hex keeps it
    return true;
}

void appendValue(std::string& out, const Value& v) {
    size_t lineStart = out.size();
    if (v.name.empty())
        out += '@';
    else
        appendQuoted(out, v.name);
    out += '=';
    char buffer[32];
    if (writableAsQuotedText(v)) {
        appendQuoted(
            out, std::string_view(reinterpret_cast<const char*>(v.data.data()), v.data.size() - 1));
    } else if (v.type == Type::Dword && v.data.size() == 4) {
        uint32_t n = v.data[0] | (uint32_t(v.data[1]) << 8) | (uint32_t(v.data[2]) << 16) |
                     (uint32_t(v.data[3]) << 24);
        std::snprintf(buffer, sizeof buffer, "dword:%08x", n);
        out += buffer;
    } else {
        if (v.type == Type::Binary)
            out += "hex:";
        else {
            std::snprintf(buffer, sizeof buffer, "hex(%x):", unsigned(v.type));
            out += buffer;
        }
        for (size_t k = 0; k < v.data.size(); ++k) {
            std::snprintf(buffer, sizeof buffer, "%02x", v.data[k]);
            out += buffer;
            if (k + 1 < v.data.size()) {
                out += ',';
                if (out.size() - lineStart > 75) {
                    out += "\\\n  ";
                    lineStart = out.size() - 2;
                }
            }
        }
    }
    out += '\n';
}

void appendKey(std::string& out, const KeyNode& node, const std::string& path) {
    out += "\n[";
    out += path;
    out += "]\n";
    for (const Value& v : node.values)
        appendValue(out, v);
    for (const auto& c : node.children)
        appendKey(out, *c, path + "\\" + c->name);
}

} // namespace

std::string writeHive(const KeyNode& tree, Root root) {
    std::string out = "REGEDIT4\n";
    // The root's own header carries only the root name.
    if (!tree.values.empty()) {
        out += "\n[";
        out += rootName(root);
        out += "]\n";
        for (const Value& v : tree.values)
            appendValue(out, v);
    }
    for (const auto& c : tree.children)
        appendKey(out, *c, std::string(rootName(root)) + "\\" + c->name);
    return out;
}

} // namespace pm::reg
