// Parser of the template text: one statement per line, tokens are quoted texts, numbers,
// names and the punctuation "," and "|". A dialog or menu opens with "<id> DIALOG" or
// "<id> MENU" and holds its body between BEGIN and END (or braces).
#include "platform/ui/template_format.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <set>

namespace pm::ui {

namespace {

// `text` holds the decoded content of a quoted text and the source spelling of everything else.
// `number` has a meaning only for the Number kind.
struct Token {
    enum Kind { Name, Number, Text, Comma, Bar } kind;
    std::string text;
    long long number = 0;
};

// `number` is the line's position in the source, counted from 1. Blank and comment lines are
// counted but not stored, so it differs from the index in the vector. A stored line has at least
// one token, and the parser relies on that when it reads `tokens[0]` unchecked.
struct Line {
    int number = 0;
    std::vector<Token> tokens;
};

std::string upper(std::string_view s) {
    std::string r(s);
    // The cast matters because toupper is undefined for negative values, which bytes above 127
    // become where char is signed.
    for (char& c : r)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

// Splits the text into lines and each line into tokens, and stops at the first error with its line
// number in the message. Quoted texts cannot run over a line end, because the scan only sees one
// line at a time.
bool tokenise(std::string_view text, std::vector<Line>& lines, std::string& error) {
    int lineNo = 0;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view src = text.substr(pos, end - pos);
        // Moves past the line break. The test at the bottom of the loop ends the scan after the
        // last line, whether or not the text finishes with a newline.
        pos = end + 1;
        ++lineNo;
        Line line;
        line.number = lineNo;
        size_t i = 0;
        while (i < src.size()) {
            char c = src[i];
            // The carriage return counts as blank, so files with Windows line ends read the same.
            if (c == ' ' || c == '\t' || c == '\r') {
                ++i;
            } else if (c == '#' || (c == '/' && i + 1 < src.size() && src[i + 1] == '/')) {
                break;
            } else if (c == ',') {
                line.tokens.push_back({Token::Comma, ",", 0});
                ++i;
            } else if (c == '|') {
                line.tokens.push_back({Token::Bar, "|", 0});
                ++i;
            } else if (c == '"') {
                std::string value;
                ++i;
                bool closed = false;
                // Handles both ways of writing a quote, doubled or after a backslash: "say ""hi"""
                // gives say "hi". Comment signs, commas and bars inside the quotes are ordinary
                // characters here.
                while (i < src.size()) {
                    char d = src[i++];
                    if (d == '"') {
                        if (i < src.size() && src[i] == '"') { // "" stands for one quote
                            value += '"';
                            ++i;
                            continue;
                        }
                        closed = true;
                        break;
                    }
                    // A backslash as the last character of the line has nothing to escape; it is
                    // kept, and the text is then reported as unterminated.
                    if (d == '\\' && i < src.size()) {
                        char e = src[i++];
                        switch (e) {
                        case 'n':
                            value += '\n';
                            break;
                        case 't':
                            value += '\t';
                            break;
                        case '\\':
                            value += '\\';
                            break;
                        case '"':
                            value += '"';
                            break;
                        default:
                            // An unknown escape keeps its backslash, so \d stays as the two
                            // characters \d.
                            value += '\\';
                            value += e;
                            break;
                        }
                        continue;
                    }
                    value += d;
                }
                if (!closed) {
                    error = "line " + std::to_string(lineNo) + ": unterminated text";
                    return false;
                }
                line.tokens.push_back({Token::Text, value, 0});
            } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '-') {
                size_t start = i++;
                // Letters are taken along with the digits so that 12ab is reported as one bad
                // number instead of being split into 12 and a name. It also brings in the x and
                // the letters of hexadecimal numbers.
                while (i < src.size() && (std::isalnum(static_cast<unsigned char>(src[i]))))
                    ++i;
                std::string_view num = src.substr(start, i - start);
                bool negative = num.front() == '-';
                std::string_view digits = negative ? num.substr(1) : num;
                int base = 10;
                // The prefix needs at least one character after it. A bare 0x stays decimal, stops
                // at the x and is refused below. A leading zero alone does not change the base, so
                // 010 is ten.
                if (digits.size() > 2 && digits[0] == '0' &&
                    (digits[1] == 'x' || digits[1] == 'X')) {
                    base = 16;
                    digits.remove_prefix(2);
                }
                unsigned long long v = 0;
                auto [p, ec] =
                    std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
                // The whole spelling must be used up and the value must fit; a lone minus has no
                // digits and fails as well. For -0x10 the sign and prefix are already gone, "10"
                // is read in base 16, and the value is -16.
                if (ec != std::errc() || p != digits.data() + digits.size() || digits.empty()) {
                    error = "line " + std::to_string(lineNo) + ": bad number '" + std::string(num) +
                            "'";
                    return false;
                }
                long long value = negative ? -static_cast<long long>(v) : static_cast<long long>(v);
                line.tokens.push_back({Token::Number, std::string(num), value});
            } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '{' ||
                       c == '}') {
                size_t start = i++;
                // A brace is a name of one character and ends at once, while a word runs on over
                // letters, digits and underscores. That lets the parser treat { and } like BEGIN
                // and END.
                if (c != '{' && c != '}')
                    while (i < src.size() &&
                           (std::isalnum(static_cast<unsigned char>(src[i])) || src[i] == '_'))
                        ++i;
                line.tokens.push_back({Token::Name, std::string(src.substr(start, i - start)), 0});
            } else {
                error = "line " + std::to_string(lineNo) + ": unexpected character '" +
                        std::string(1, c) + "'";
                return false;
            }
        }
        if (!line.tokens.empty())
            lines.push_back(std::move(line));
        if (end == text.size())
            break;
    }
    return true;
}

// Style names in upper case, the form styleValue converts to before searching. The names of all
// control classes share this one table, and a name is not checked against the class it is used
// with. It is built on the first call.
const std::map<std::string, uint32_t>& styleTable() {
    static const std::map<std::string, uint32_t> table = {
        {"WS_OVERLAPPED", WS_OVERLAPPED},
        {"WS_TABSTOP", WS_TABSTOP},
        {"WS_GROUP", WS_GROUP},
        {"WS_MINIMIZEBOX", WS_MINIMIZEBOX},
        {"WS_MAXIMIZEBOX", WS_MAXIMIZEBOX},
        {"WS_THICKFRAME", WS_THICKFRAME},
        {"WS_SYSMENU", WS_SYSMENU},
        {"WS_HSCROLL", WS_HSCROLL},
        {"WS_VSCROLL", WS_VSCROLL},
        {"WS_DLGFRAME", WS_DLGFRAME},
        {"WS_BORDER", WS_BORDER},
        {"WS_CAPTION", WS_CAPTION},
        {"WS_CLIPCHILDREN", WS_CLIPCHILDREN},
        {"WS_CLIPSIBLINGS", WS_CLIPSIBLINGS},
        {"WS_DISABLED", WS_DISABLED},
        {"WS_VISIBLE", WS_VISIBLE},
        {"WS_CHILD", WS_CHILD},
        {"WS_POPUP", WS_POPUP},
        {"WS_EX_DLGMODALFRAME", WS_EX_DLGMODALFRAME},
        {"WS_EX_TOPMOST", WS_EX_TOPMOST},
        {"WS_EX_TRANSPARENT", WS_EX_TRANSPARENT},
        {"WS_EX_TOOLWINDOW", WS_EX_TOOLWINDOW},
        {"WS_EX_CLIENTEDGE", WS_EX_CLIENTEDGE},
        {"WS_EX_STATICEDGE", WS_EX_STATICEDGE},
        {"WS_EX_APPWINDOW", WS_EX_APPWINDOW},
        {"DS_MODALFRAME", DS_MODALFRAME},
        {"DS_SETFOREGROUND", DS_SETFOREGROUND},
        {"DS_CONTROL", DS_CONTROL},
        {"DS_CENTER", DS_CENTER},
        {"BS_PUSHBUTTON", BS_PUSHBUTTON},
        {"BS_DEFPUSHBUTTON", BS_DEFPUSHBUTTON},
        {"BS_CHECKBOX", BS_CHECKBOX},
        {"BS_AUTOCHECKBOX", BS_AUTOCHECKBOX},
        {"BS_RADIOBUTTON", BS_RADIOBUTTON},
        {"BS_3STATE", BS_3STATE},
        {"BS_AUTO3STATE", BS_AUTO3STATE},
        {"BS_GROUPBOX", BS_GROUPBOX},
        {"BS_AUTORADIOBUTTON", BS_AUTORADIOBUTTON},
        {"BS_LEFTTEXT", BS_LEFTTEXT},
        {"BS_ICON", BS_ICON},
        {"BS_BITMAP", BS_BITMAP},
        {"BS_PUSHLIKE", BS_PUSHLIKE},
        {"BS_FLAT", BS_FLAT},
        {"SS_LEFT", SS_LEFT},
        {"SS_CENTER", SS_CENTER},
        {"SS_RIGHT", SS_RIGHT},
        {"SS_ICON", SS_ICON},
        {"SS_BLACKRECT", SS_BLACKRECT},
        {"SS_GRAYRECT", SS_GRAYRECT},
        {"SS_WHITERECT", SS_WHITERECT},
        {"SS_BLACKFRAME", SS_BLACKFRAME},
        {"SS_GRAYFRAME", SS_GRAYFRAME},
        {"SS_WHITEFRAME", SS_WHITEFRAME},
        {"SS_SIMPLE", SS_SIMPLE},
        {"SS_LEFTNOWORDWRAP", SS_LEFTNOWORDWRAP},
        {"SS_BITMAP", SS_BITMAP},
        {"SS_ETCHEDHORZ", SS_ETCHEDHORZ},
        {"SS_ETCHEDVERT", SS_ETCHEDVERT},
        {"SS_ETCHEDFRAME", SS_ETCHEDFRAME},
        {"SS_NOTIFY", SS_NOTIFY},
        {"SS_CENTERIMAGE", SS_CENTERIMAGE},
        {"SS_REALSIZEIMAGE", SS_REALSIZEIMAGE},
        {"SS_SUNKEN", SS_SUNKEN},
        {"SS_ENDELLIPSIS", SS_ENDELLIPSIS},
        {"ES_LEFT", ES_LEFT},
        {"ES_CENTER", ES_CENTER},
        {"ES_RIGHT", ES_RIGHT},
        {"ES_MULTILINE", ES_MULTILINE},
        {"ES_PASSWORD", ES_PASSWORD},
        {"ES_AUTOHSCROLL", ES_AUTOHSCROLL},
        {"ES_READONLY", ES_READONLY},
        {"ES_NUMBER", ES_NUMBER},
        {"CBS_DROPDOWN", CBS_DROPDOWN},
        {"CBS_DROPDOWNLIST", CBS_DROPDOWNLIST},
        {"CBS_SORT", CBS_SORT},
        {"LBS_NOTIFY", LBS_NOTIFY},
        {"LBS_SORT", LBS_SORT},
        {"LBS_CHECKBOXES", LBS_CHECKBOXES},
        {"SBS_HORZ", SBS_HORZ},
        {"SBS_VERT", SBS_VERT},
        {"TBS_AUTOTICKS", TBS_AUTOTICKS},
        {"TBS_VERT", TBS_VERT},
        {"TBS_BOTH", TBS_BOTH},
        {"TBS_NOTICKS", TBS_NOTICKS},
        {"UDS_WRAP", UDS_WRAP},
        {"UDS_SETBUDDYINT", UDS_SETBUDDYINT},
        {"UDS_ALIGNRIGHT", UDS_ALIGNRIGHT},
        {"UDS_ARROWKEYS", UDS_ARROWKEYS},
        {"UDS_AUTOBUDDY", UDS_AUTOBUDDY},
        {"UDS_HORZ", UDS_HORZ},
        {"UDS_NOTHOUSANDS", UDS_NOTHOUSANDS},
        {"PBS_SMOOTH", PBS_SMOOTH},
    };
    return table;
}

// The statement keywords of controls: class, default style, whether a text comes first.
struct ControlKeyword {
    const char* className;
    uint32_t style;
    // What stands between the keyword and the control id: a quoted text, nothing, or the number of
    // an image.
    enum Lead { TextLead, NoLead, ImageLead } lead;
};

// The styles here are defaults, to which parseControl adds WS_CHILD and WS_VISIBLE. A statement
// can add bits or take a default away with NOT, as in NOT WS_TABSTOP for a button that the Tab key
// should pass over.
const std::map<std::string, ControlKeyword>& controlKeywords() {
    static const std::map<std::string, ControlKeyword> table = {
        {"LTEXT", {kStaticClass, SS_LEFT | WS_GROUP, ControlKeyword::TextLead}},
        {"CTEXT", {kStaticClass, SS_CENTER | WS_GROUP, ControlKeyword::TextLead}},
        {"RTEXT", {kStaticClass, SS_RIGHT | WS_GROUP, ControlKeyword::TextLead}},
        {"PUSHBUTTON", {kButtonClass, BS_PUSHBUTTON | WS_TABSTOP, ControlKeyword::TextLead}},
        {"DEFPUSHBUTTON", {kButtonClass, BS_DEFPUSHBUTTON | WS_TABSTOP, ControlKeyword::TextLead}},
        {"CHECKBOX", {kButtonClass, BS_CHECKBOX | WS_TABSTOP, ControlKeyword::TextLead}},
        {"AUTOCHECKBOX", {kButtonClass, BS_AUTOCHECKBOX | WS_TABSTOP, ControlKeyword::TextLead}},
        {"STATE3", {kButtonClass, BS_3STATE | WS_TABSTOP, ControlKeyword::TextLead}},
        {"AUTO3STATE", {kButtonClass, BS_AUTO3STATE | WS_TABSTOP, ControlKeyword::TextLead}},
        {"RADIOBUTTON", {kButtonClass, BS_RADIOBUTTON, ControlKeyword::TextLead}},
        {"AUTORADIOBUTTON", {kButtonClass, BS_AUTORADIOBUTTON, ControlKeyword::TextLead}},
        {"GROUPBOX", {kButtonClass, BS_GROUPBOX, ControlKeyword::TextLead}},
        {"EDITTEXT", {kEditClass, ES_LEFT | WS_BORDER | WS_TABSTOP, ControlKeyword::NoLead}},
        {"COMBOBOX",
         {kComboBoxClass, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, ControlKeyword::NoLead}},
        {"LISTBOX",
         {kListBoxClass, LBS_NOTIFY | WS_BORDER | WS_VSCROLL | WS_TABSTOP, ControlKeyword::NoLead}},
        {"SCROLLBAR", {kScrollBarClass, SBS_HORZ, ControlKeyword::NoLead}},
        {"ICON", {kStaticClass, SS_ICON, ControlKeyword::ImageLead}},
    };
    return table;
}

// A recursive-descent parser over the token lines. `at_` is the next line to read and is shared by
// all methods, so a nested body leaves it just behind its END. The first error ends the parse. The
// line vector is not changed while parsing, which keeps the references and Fields pointers into it
// valid.
class Parser {
  public:
    explicit Parser(std::vector<Line> lines) : lines_(std::move(lines)) {}

    bool parse(ParsedResources& out) {
        while (at_ < lines_.size()) {
            const Line& line = lines_[at_];
            // The heading is only inspected here; parseDialog or parseMenu consumes it. Both count
            // on this check having found a number and a name in the first two tokens.
            if (line.tokens.size() >= 2 && line.tokens[0].kind == Token::Number &&
                line.tokens[1].kind == Token::Name) {
                std::string kind = upper(line.tokens[1].text);
                if (kind == "DIALOG" || kind == "DIALOGEX") {
                    DialogTemplate d;
                    if (!parseDialog(d))
                        return fail(out);
                    out.dialogs.push_back(std::move(d));
                    continue;
                }
                if (kind == "MENU" || kind == "MENUEX") {
                    MenuTemplate m;
                    if (!parseMenu(m))
                        return fail(out);
                    out.menus.push_back(std::move(m));
                    continue;
                }
            }
            error(line.number, "expected '<id> DIALOG' or '<id> MENU'");
            return fail(out);
        }
        return true;
    }

  private:
    // Copies the message to the result. Dialogs and menus completed before the error stay in
    // `out`, so a caller has to look at the error before using them.
    bool fail(ParsedResources& out) {
        out.error = error_;
        return false;
    }
    // Always returns false, so a failing method can store its message and give up in one return
    // statement.
    bool error(int line, const std::string& what) {
        error_ = "line " + std::to_string(line) + ": " + what;
        return false;
    }

    // Field cursor over one line's tokens.
    struct Fields {
        const Line* line;
        size_t i = 0;
        bool done() const { return i >= line->tokens.size(); }
        const Token* peek() const { return done() ? nullptr : &line->tokens[i]; }
    };

    // This helper and the two below move the cursor only on success. On failure they store the
    // error and leave the cursor and the output value alone, so calls can be chained with || and
    // the first failure supplies the message.
    bool expectComma(Fields& f) {
        const Token* t = f.peek();
        if (!t || t->kind != Token::Comma)
            return error(f.line->number, "expected ','");
        ++f.i;
        return true;
    }
    bool number(Fields& f, long long& v, const char* what) {
        const Token* t = f.peek();
        if (!t || t->kind != Token::Number)
            return error(f.line->number, std::string("expected ") + what);
        v = t->number;
        ++f.i;
        return true;
    }
    bool text(Fields& f, std::string& v, const char* what) {
        const Token* t = f.peek();
        if (!t || t->kind != Token::Text)
            return error(f.line->number, std::string("expected ") + what + " in quotes");
        v = t->text;
        ++f.i;
        return true;
    }
    // A style expression: terms joined by '|', a term being a name, a number or NOT name.
    // `set` collects the bits to add, `cleared` the bits that NOT removes.
    bool styleExpr(Fields& f, uint32_t& set, uint32_t& cleared) {
        set = 0;
        cleared = 0;
        for (;;) {
            const Token* t = f.peek();
            if (!t)
                return error(f.line->number, "expected a style");
            bool negate = false;
            // NOT applies to the one term after it. In WS_BORDER | NOT WS_GROUP the first value
            // goes to `set` and the second to `cleared`; how the two combine with defaults is left
            // to the caller.
            if (t->kind == Token::Name && upper(t->text) == "NOT") {
                negate = true;
                ++f.i;
                t = f.peek();
                if (!t)
                    return error(f.line->number, "expected a style after NOT");
            }
            uint32_t value = 0;
            if (t->kind == Token::Number) {
                value = static_cast<uint32_t>(t->number);
            } else if (t->kind == Token::Name) {
                auto v = styleValue(t->text);
                if (!v)
                    return error(f.line->number, "unknown style '" + t->text + "'");
                value = *v;
            } else {
                return error(f.line->number, "expected a style");
            }
            ++f.i;
            (negate ? cleared : set) |= value;
            // Only a bar continues the expression. Any other token stays for the caller, who
            // expects a comma or the line's end. After a bar another term is required, so a
            // trailing one is an error.
            const Token* n = f.peek();
            if (!n || n->kind != Token::Bar)
                return true;
            ++f.i;
        }
    }

    bool isWord(const Line& line, const char* word) const {
        // The word must be alone on its line, so BEGIN followed by anything else does not open a
        // body.
        return line.tokens.size() == 1 && line.tokens[0].kind == Token::Name &&
               upper(line.tokens[0].text) == word;
    }
    bool isBegin(const Line& line) const { return isWord(line, "BEGIN") || isWord(line, "{"); }
    bool isEnd(const Line& line) const { return isWord(line, "END") || isWord(line, "}"); }

    bool parseDialog(DialogTemplate& d) {
        const Line& head = lines_[at_++];
        // Starts at 2 because parse() has already checked the id and the keyword.
        Fields f{&head, 2};
        d.id = static_cast<uint32_t>(head.tokens[0].number);
        long long x, y, w, h;
        if (!number(f, x, "x") || !expectComma(f) || !number(f, y, "y") || !expectComma(f) ||
            !number(f, w, "width") || !expectComma(f) || !number(f, h, "height"))
            return false;
        if (!f.done())
            return error(head.number, "unexpected text after the dialog size");
        d.rect = Rect::fromSize(int(x), int(y), int(w), int(h));
        // Applies only when no STYLE line follows; STYLE replaces this value completely instead of
        // adding to it.
        d.style = WS_POPUP | WS_BORDER | WS_SYSMENU;
        for (;;) {
            // At the end of the input there is no line to blame, so the message points to the
            // dialog's heading.
            if (at_ >= lines_.size())
                return error(head.number, "dialog without BEGIN");
            const Line& line = lines_[at_];
            if (isBegin(line)) {
                ++at_;
                break;
            }
            // Option lines may come in any order, and a repeated one overwrites the earlier value.
            // A line that does not begin with a name has an empty option and falls through to the
            // error.
            ++at_;
            Fields o{&line, 1};
            std::string option =
                line.tokens[0].kind == Token::Name ? upper(line.tokens[0].text) : std::string();
            if (option == "CAPTION") {
                if (!text(o, d.caption, "the caption"))
                    return false;
            } else if (option == "STYLE" || option == "EXSTYLE") {
                uint32_t set, cleared;
                if (!styleExpr(o, set, cleared))
                    return false;
                (option == "STYLE" ? d.style : d.exStyle) = set & ~cleared;
            } else if (option == "FONT") {
                long long height;
                if (!number(o, height, "the font height"))
                    return false;
                d.font.height = static_cast<int>(height);
                // After the height, face and weight may follow in either order, told apart by the
                // token kind: 13, "Sans", 700 and 13, 700, "Sans" mean the same. If one is given
                // twice, the last one counts.
                while (!o.done()) {
                    if (!expectComma(o))
                        return false;
                    const Token* t = o.peek();
                    if (t && t->kind == Token::Text) {
                        d.font.face = t->text;
                        ++o.i;
                    } else {
                        long long weight;
                        if (!number(o, weight, "the font weight"))
                            return false;
                        d.font.weight = static_cast<int>(weight);
                    }
                }
            } else {
                return error(line.number, "expected CAPTION, STYLE, EXSTYLE, FONT or BEGIN");
            }
            if (!o.done())
                return error(line.number, "unexpected text at the end of the line");
        }
        for (;;) {
            // Each remaining line is one control, up to the first END; controls do not nest.
            if (at_ >= lines_.size())
                return error(head.number, "dialog without END");
            const Line& line = lines_[at_++];
            if (isEnd(line))
                return true;
            ControlTemplate c;
            if (!parseControl(line, c))
                return false;
            d.controls.push_back(std::move(c));
        }
    }

    // Reads one statement in either of two layouts. CONTROL gives text or image number, id, class,
    // style, position and size, then perhaps an extended style. The keyword forms take class and
    // default style from the table and put their optional styles after the size. Both may end with
    // IMAGE and an id.
    bool parseControl(const Line& line, ControlTemplate& c) {
        c.line = line.number;
        if (line.tokens[0].kind != Token::Name)
            return error(line.number, "expected a control statement");
        std::string keyword = upper(line.tokens[0].text);
        Fields f{&line, 1};
        uint32_t baseStyle = WS_CHILD | WS_VISIBLE;
        // x, y and id need no starting value, since any path that uses them has read them first.
        // Width and height may be left out, and 0 marks that.
        long long x, y, w = 0, h = 0, id;
        auto readRect = [&](bool sizeOptional) {
            if (!number(f, x, "x") || !expectComma(f) || !number(f, y, "y"))
                return false;
            if (sizeOptional && (f.done() || f.peek()->kind != Token::Comma))
                return true;
            if (sizeOptional) {
                // ICON: the size is optional; a comma may also lead to the style
                size_t save = f.i;
                // Steps over the comma to see what follows. A number must be the width, and then
                // the height is required too; anything else puts the cursor back on the comma for
                // the style loop. A numeric style on an ICON therefore needs the size in front of
                // it.
                ++f.i;
                if (!f.done() && f.peek()->kind == Token::Number) {
                    if (!number(f, w, "width") || !expectComma(f) || !number(f, h, "height"))
                        return false;
                    return true;
                }
                f.i = save;
                return true;
            }
            return expectComma(f) && number(f, w, "width") && expectComma(f) &&
                   number(f, h, "height");
        };
        uint32_t set = 0, cleared = 0, exSet = 0, exCleared = 0;
        if (keyword == "CONTROL") {
            const Token* t = f.peek();
            // A number in place of the text names an image, and the text stays empty.
            if (t && t->kind == Token::Number) {
                c.imageId = static_cast<uint32_t>(t->number);
                ++f.i;
            } else if (!text(f, c.text, "the control text")) {
                return false;
            }
            if (!expectComma(f) || !number(f, id, "the control id") || !expectComma(f) ||
                !text(f, c.className, "the class name") || !expectComma(f) ||
                !styleExpr(f, set, cleared) || !expectComma(f) || !readRect(false))
                return false;
            // A comma here can lead to the extended style or to IMAGE. The token after it decides,
            // and for IMAGE the comma is left for the common ending below.
            if (!f.done() && f.peek()->kind == Token::Comma && f.i + 1 < line.tokens.size() &&
                !(line.tokens[f.i + 1].kind == Token::Name &&
                  upper(line.tokens[f.i + 1].text) == "IMAGE")) {
                ++f.i;
                if (!styleExpr(f, exSet, exCleared))
                    return false;
            }
        } else {
            auto k = controlKeywords().find(keyword);
            if (k == controlKeywords().end())
                return error(line.number,
                             "unknown control statement '" + line.tokens[0].text + "'");
            c.className = k->second.className;
            // The keyword's defaults are kept apart from the bits written in the statement until
            // both are known, because a written type must be able to displace the default one.
            baseStyle |= k->second.style;
            if (k->second.lead == ControlKeyword::TextLead) {
                if (!text(f, c.text, "the control text") || !expectComma(f))
                    return false;
            } else if (k->second.lead == ControlKeyword::ImageLead) {
                long long image;
                if (!number(f, image, "the icon id") || !expectComma(f))
                    return false;
                c.imageId = static_cast<uint32_t>(image);
            }
            if (!number(f, id, "the control id") || !expectComma(f) ||
                !readRect(k->second.lead == ControlKeyword::ImageLead))
                return false;
            // The first pass reads the style, the second the extended style. The loop stops early
            // at the line's end or before IMAGE, so IMAGE can follow the size directly. A comma
            // with nothing behind it is reported as a missing style.
            for (int field = 0; field < 2; ++field) {
                if (f.done() || f.peek()->kind != Token::Comma)
                    break;
                if (f.i + 1 < line.tokens.size() && line.tokens[f.i + 1].kind == Token::Name &&
                    upper(line.tokens[f.i + 1].text) == "IMAGE")
                    break;
                ++f.i;
                if (!styleExpr(f, field == 0 ? set : exSet, field == 0 ? cleared : exCleared))
                    return false;
            }
        }
        // the type bits of buttons and statics are replaced, not combined, by a given type
        if (c.className == kButtonClass && (set & BS_TYPEMASK))
            baseStyle &= ~BS_TYPEMASK;
        if (c.className == kStaticClass && (set & SS_TYPEMASK))
            baseStyle &= ~SS_TYPEMASK;
        // NOT is applied last and so removes defaults as well as written bits: PUSHBUTTON with NOT
        // WS_TABSTOP loses the tab stop its keyword brought. Extended styles have no defaults.
        c.style = (baseStyle | set) & ~cleared;
        c.exStyle = exSet & ~exCleared;
        c.id = static_cast<int>(id);
        // Tested after the style is complete, so a CONTROL statement with SS_ICON and a size of 0
        // by 0 gets the same treatment as ICON. If only one side is 0, the size stays as written.
        if (w == 0 && h == 0 && c.className == kStaticClass && (c.style & SS_TYPEMASK) == SS_ICON)
            w = h = 32; // an icon without a size takes the standard icon size
        c.rect = Rect::fromSize(int(x), int(y), int(w), int(h));
        // An image named here replaces one given at the start of the statement.
        if (!f.done() && f.peek()->kind == Token::Comma) {
            ++f.i;
            const Token* t = f.peek();
            long long image;
            if (!t || t->kind != Token::Name || upper(t->text) != "IMAGE")
                return error(line.number, "expected IMAGE <id>");
            ++f.i;
            if (!number(f, image, "the image id"))
                return false;
            c.imageId = static_cast<uint32_t>(image);
        }
        if (!f.done())
            return error(line.number, "unexpected text at the end of the line");
        return true;
    }

    // A menu has no options between its heading and BEGIN, so the heading must consist of the id
    // and the keyword alone.
    bool parseMenu(MenuTemplate& m) {
        const Line& head = lines_[at_++];
        m.id = static_cast<uint32_t>(head.tokens[0].number);
        if (head.tokens.size() != 2)
            return error(head.number, "unexpected text after MENU");
        return parseMenuBody(head.number, m.items);
    }

    // Reads from BEGIN to the matching END and calls itself for each POPUP, so the nesting of the
    // text becomes the nesting of `children`. `headLine` is the heading or POPUP line that opened
    // the body, which is where a missing BEGIN or END is reported.
    bool parseMenuBody(int headLine, std::vector<MenuItemTemplate>& items) {
        if (at_ >= lines_.size() || !isBegin(lines_[at_]))
            return error(headLine, "expected BEGIN");
        ++at_;
        for (;;) {
            if (at_ >= lines_.size())
                return error(headLine, "menu without END");
            const Line& line = lines_[at_++];
            if (isEnd(line))
                return true;
            std::string keyword =
                line.tokens[0].kind == Token::Name ? upper(line.tokens[0].text) : std::string();
            Fields f{&line, 1};
            MenuItemTemplate item;
            if (keyword == "POPUP") {
                item.popup = true;
                if (!text(f, item.text, "the popup text"))
                    return false;
                // Options are read to the end of the line, so nothing can be left over when the
                // popup's own body begins on the next line.
                if (!parseItemOptions(f, item))
                    return false;
                if (!parseMenuBody(line.number, item.children))
                    return false;
            } else if (keyword == "MENUITEM") {
                const Token* t = f.peek();
                // A separator takes no text, id or options; the check for leftover tokens below
                // refuses them.
                if (t && t->kind == Token::Name && upper(t->text) == "SEPARATOR") {
                    item.separator = true;
                    ++f.i;
                } else {
                    long long id;
                    if (!text(f, item.text, "the item text") || !expectComma(f) ||
                        !number(f, id, "the command id"))
                        return false;
                    item.id = static_cast<uint32_t>(id);
                    if (!parseItemOptions(f, item))
                        return false;
                }
                if (!f.done())
                    return error(line.number, "unexpected text at the end of the line");
            } else {
                return error(line.number, "expected MENUITEM, POPUP or END");
            }
            items.push_back(std::move(item));
        }
    }

    bool parseItemOptions(Fields& f, MenuItemTemplate& item) {
        while (!f.done()) {
            // The comma before an option may be missing, so GRAYED CHECKED works like GRAYED,
            // CHECKED. A comma with nothing after it is an error. GRAYED and INACTIVE set the same
            // flag.
            if (f.peek()->kind == Token::Comma)
                ++f.i;
            const Token* t = f.peek();
            if (!t || t->kind != Token::Name)
                return error(f.line->number, "expected a menu item option");
            std::string option = upper(t->text);
            if (option == "GRAYED" || option == "INACTIVE")
                item.grayed = true;
            else if (option == "CHECKED")
                item.checked = true;
            else if (option == "DEFAULT")
                item.isDefault = true;
            else
                return error(f.line->number, "unknown menu item option '" + t->text + "'");
            ++f.i;
        }
        return true;
    }

    std::vector<Line> lines_;
    size_t at_ = 0;
    std::string error_;
};

} // namespace

// Returns the first control with the id. For an id that several controls share, such as
// IDC_STATIC, the later ones cannot be reached this way. The pointer is good only while `controls`
// is left unchanged.
const ControlTemplate* DialogTemplate::control(int controlId) const {
    for (const ControlTemplate& c : controls)
        if (c.id == controlId)
            return &c;
    return nullptr;
}

// Ignores case, and gives nullopt for an unknown name so that it can be told from a style whose
// value is 0.
std::optional<uint32_t> styleValue(std::string_view name) {
    auto it = styleTable().find(upper(name));
    if (it == styleTable().end())
        return std::nullopt;
    return it->second;
}

ParsedResources parseResourceText(std::string_view text) {
    ParsedResources out;
    std::vector<Line> lines;
    // The whole text is split before any of it is parsed. A bad character on the last line
    // therefore gives no dialogs or menus at all, while a grammar error keeps those finished
    // before it.
    if (!tokenise(text, lines, out.error))
        return out;
    Parser parser(std::move(lines));
    // The returned flag is not needed, as a failure has already put its message into `out.error`.
    parser.parse(out);
    return out;
}

std::optional<DialogTemplate> parseDialogTemplate(std::string_view text, std::string* error) {
    ParsedResources r = parseResourceText(text);
    // The text must hold one dialog and no menu. A parse error takes precedence over a wrong count
    // in the message, and `error` may be null. On success it is not written to, so an old message
    // in it stays.
    if (!r.ok() || r.dialogs.size() != 1 || !r.menus.empty()) {
        if (error)
            *error = r.ok() ? "expected exactly one DIALOG" : r.error;
        return std::nullopt;
    }
    return std::move(r.dialogs.front());
}

std::optional<MenuTemplate> parseMenuTemplate(std::string_view text, std::string* error) {
    ParsedResources r = parseResourceText(text);
    if (!r.ok() || r.menus.size() != 1 || !r.dialogs.empty()) {
        if (error)
            *error = r.ok() ? "expected exactly one MENU" : r.error;
        return std::nullopt;
    }
    return std::move(r.menus.front());
}

// Finds layout mistakes that the grammar allows and returns one message per finding, so a single
// control can appear several times. An empty list means that none of these checks failed.
std::vector<std::string> checkDialogTemplate(const DialogTemplate& dialog) {
    std::vector<std::string> problems;
    std::set<int> seen;
    const std::string where = "dialog " + std::to_string(dialog.id) + ": ";
    for (const ControlTemplate& c : dialog.controls) {
        const std::string at =
            where + "line " + std::to_string(c.line) + ": control " + std::to_string(c.id);
        // insert reports false in `second` when the id is already in the set. IDC_STATIC is exempt
        // because many labels may share it.
        if (c.id != IDC_STATIC && !seen.insert(c.id).second)
            problems.push_back(at + " appears twice");
        if (c.rect.width() <= 0 || c.rect.height() <= 0)
            problems.push_back(at + " has no size");
        // Control positions are relative to the dialog, so they are compared with its width and
        // height and not with its right and bottom edges. In a dialog 200 wide, a right edge at
        // 200 still fits and one at 210 is reported.
        if (c.rect.left < 0 || c.rect.top < 0 || c.rect.right > dialog.rect.width() ||
            c.rect.bottom > dialog.rect.height())
            problems.push_back(at + " lies outside the dialog");
    }
    return problems;
}

} // namespace pm::ui
