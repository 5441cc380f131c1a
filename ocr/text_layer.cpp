/*
 * Turns recognised words into PDF content-stream operators and builds the font objects these
 * operators need. TextLayerOperators maps pixel boxes, measured from the top left, to points
 * measured from the bottom left, and writes each word as a hex string of UTF-16 units. The two
 * halves depend on each other: the width assumed for a unit must equal the font's default width,
 * and the two-byte codes must match its encoding and Unicode map.
 */
#include "ocr/text_layer.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "ocr/tesseract_languages.h"

namespace pm::ocr {

namespace {

// Every glyph of the glyphless font is half an em wide (its /DW).
constexpr double kGlyphWidth = 0.5;

// UTF-8 to UTF-16 code units; a malformed byte becomes U+FFFD.
std::u16string Utf16(const std::string& text) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The lead byte's high bits give the sequence length, 0 for a byte that cannot start one.
        // For C3 A9 the length is 2, the lead leaves 3, and the next byte's six bits make it E9.
        int length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        char32_t cp = length == 1   ? c
                      : length == 2 ? (c & 0x1f)
                      : length == 3 ? (c & 0x0f)
                                    : (c & 0x07);
        bool good = length > 0 && i + length <= text.size();
        for (int k = 1; good && k < length; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + k]);
            good = (cc >> 6) == 2;
            cp = (cp << 6) | (cc & 0x3f);
        }
        // Only one byte is skipped, so decoding picks up again at the next byte, which may start a
        // good character.
        if (!good) {
            out.push_back(u'\xfffd');
            ++i;
            continue;
        }
        i += length;
        if (cp >= 0x10000) {
            // Above U+FFFF a surrogate pair is needed: U+1F600 less 10000 hex is F600, giving D83D
            // and DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xd800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xdc00 + (cp & 0x3ff)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

// Fixed notation, as PDF numbers allow no exponent. Trailing zeros go first and stop at the point,
// so 12.500 becomes 12.5 and 100.000 becomes 100 without losing its own zeros. Tiny negatives that
// round to "-0" become "0".
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    std::string s = text;
    while (s.size() > 1 && s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    return s == "-0" ? "0" : s;
}

// Four digits per unit, high digit first, matching the font's two-byte codes: "A" is written
// <0041>.
std::string Hex(const std::u16string& units) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out = "<";
    for (char16_t u : units)
        for (int shift = 12; shift >= 0; shift -= 4)
            out.push_back(digits[(u >> shift) & 0xf]);
    return out + ">";
}

} // namespace

std::string TextLayerOperators(const RecognisedPage& page, const ImagePlacement& placement,
                               const std::string& fontName) {
    if (page.width <= 0 || page.height <= 0 || page.lines.empty())
        return {};
    // Points per pixel on each axis. A 2480 pixel wide page placed 595.2 points wide gives 0.24.
    // The size check above keeps these divisions from dividing by zero.
    const double sx = placement.width / page.width, sy = placement.height / page.height;
    auto pdfX = [&](double px) { return placement.x + px * sx; };
    auto pdfY = [&](double py) { return placement.y + placement.height - py * sy; };

    std::string out = "BT\n3 Tr\n";
    for (const OcrLine& line : page.lines) {
        // Kept at one point or more, so a line with a flat box still gets a usable font size and a
        // nonzero natural width.
        const double fontSize = std::max(1.0, line.box.height() * sy);
        // The baseline's direction on the page (y up), for lines the scan left a little askew.
        const double dx = (line.baseX1 - line.baseX0) * sx, dy = -(line.baseY1 - line.baseY0) * sy;
        // A baseline of no length has no direction; the text is then set level, with cosine 1 and
        // sine 0.
        const double length = std::hypot(dx, dy);
        const double cosA = length > 0 ? dx / length : 1, sinA = length > 0 ? dy / length : 0;
        // Unlike dx and dy, this is in image pixels with y downward, because it serves to find the
        // baseline's height at a word before pdfY converts it.
        const double slope = line.baseX1 != line.baseX0
                                 ? double(line.baseY1 - line.baseY0) / (line.baseX1 - line.baseX0)
                                 : 0;
        out += fontName + " " + Number(fontSize) + " Tf\n";
        for (size_t i = 0; i < line.words.size(); ++i) {
            const OcrWord& word = line.words[i];
            const bool last = i + 1 == line.words.size();
            // A word and the space after it reach to where the next word starts, so text
            // extraction sees one gap between words and none inside them.
            std::u16string units = Utf16(word.text);
            int right = word.box.right;
            if (!last) {
                units.push_back(u' ');
                // The larger edge is taken, so a next word that starts inside this one does not
                // shrink it.
                right = std::max(right, line.words[i + 1].box.left);
            }
            const double width = (right - word.box.left) * sx;
            // Counted in UTF-16 units, not characters, since each unit draws one half-em glyph.
            // Five letters and a space at size 12 are naturally 36 points wide; to fill 45 points
            // Tz is set to 125.
            const double natural = units.size() * kGlyphWidth * fontSize;
            if (width <= 0 || natural <= 0)
                continue;
            const double baseY = line.baseY0 + slope * (word.box.left - line.baseX0);
            out += Number(100.0 * width / natural) + " Tz\n";
            // Tm sets the position absolutely, so a skipped word does not shift those after it.
            out += Number(cosA) + " " + Number(sinA) + " " + Number(-sinA) + " " + Number(cosA) +
                   " " + Number(pdfX(word.box.left)) + " " + Number(pdfY(baseY)) + " Tm\n";
            out += Hex(units) + " Tj\n";
        }
    }
    out += "ET\n";
    return out;
}

std::vector<FontObject> GlyphlessFontObjects() {
    std::ifstream in(TessdataFolder() + "pdf.ttf", std::ios::binary);
    std::string ttf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (ttf.empty())
        return {};
    // The positions are fixed by the {n} references in the dictionaries: 1 the descendant font, 2
    // the Unicode map, 3 the descriptor, 4 the glyph map, 5 the font file. Moving an object means
    // changing its references.
    std::vector<FontObject> objects(6);
    objects[0].dictionary = "<< /Type /Font /Subtype /Type0 /BaseFont /GlyphLessFont "
                            "/Encoding /Identity-H /DescendantFonts [{1}] /ToUnicode {2} >>";
    objects[1].dictionary =
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /GlyphLessFont "
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
        "/FontDescriptor {3} /CIDToGIDMap {4} /DW 500 >>";
    // Each UTF-16 unit is its own character code and stands for itself.
    objects[2].isStream = true;
    objects[2].dictionary = "<< >>";
    objects[2].stream = "/CIDInit /ProcSet findresource begin\n"
                        "12 dict begin\nbegincmap\n"
                        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n"
                        "1 beginbfrange\n<0000> <FFFF> <0000>\nendbfrange\n"
                        "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    objects[3].dictionary =
        "<< /Type /FontDescriptor /FontName /GlyphLessFont /Flags 5 /FontBBox [0 0 500 1000] "
        "/ItalicAngle 0 /Ascent 1000 /Descent 0 /CapHeight 1000 /StemV 80 /FontFile2 {5} >>";
    // Every character code draws glyph 1, the font's one empty glyph.
    objects[4].isStream = true;
    objects[4].dictionary = "<< >>";
    objects[4].stream.reserve(2 * 65536);
    // Two bytes per code, high byte first. The length is given because the first byte is zero and
    // would otherwise end the string.
    for (int code = 0; code < 65536; ++code)
        objects[4].stream.append("\x00\x01", 2);
    objects[5].isStream = true;
    // The size has to be taken before the data is moved out on the next line.
    objects[5].dictionary = "<< /Length1 " + std::to_string(ttf.size()) + " >>";
    objects[5].stream = std::move(ttf);
    return objects;
}

} // namespace pm::ocr
