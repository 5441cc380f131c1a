// INI files: the Windows lookup rules, buffer rules and writes that keep the rest of a file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/ini.h"
#include "support.h"

namespace pm::ini {
namespace {

using test::readFile;
using test::writeFile;

// Checks INI reading and writing against a real file that starts out as this sample before each
// test. Reads go through getProfileString, getProfileInt and profileString; writes go through
// writeProfileString and are judged by the exact bytes left in the file or by reading back. The
// sample's odd lines, such as mismatched quotes, doubled keys and a repeated section, each back an
// expectation in the lookup, listing or number tests, so changing one means changing the tables
// there too.
const char* const sample = "; a comment line\n"
                           "[General]\n"
                           "Name = Pagemint  \n"
                           "Quoted=\"  spaced  \"\n"
                           "Single='it''s'\n"
                           "Mismatch=\"open\n"
                           "Empty=\n"
                           "NoEquals\n"
                           ";Commented=1\n"
                           "Dup=first\n"
                           "dup=second\n"
                           "[general]\n"
                           "Other=in the second section\n"
                           "[ Spaced Section ]\n"
                           "Key=v\n"
                           "[Numbers]\n"
                           "a=42\n"
                           "b= -7\n"
                           "c=0x1F\n"
                           "d=12abc\n"
                           "e=abc\n"
                           "f=\n"
                           "g=+5\n"
                           "h=0b101\n"
                           "i=4294967295\n";

class IniTest : public ::testing::Test {
  protected:
    void SetUp() override { writeFile(file, sample); }
    // Declared before file, whose initialiser uses it.
    test::TempFolder dir;
    std::string file = dir / "module.ini";
};

TEST_F(IniTest, LooksUpLikeWindows) {
    struct Case {
        const char *section, *key, *defaultText, *expected;
    };
    // One matching pair of outer quotes is removed: 'it''s' gives it''s, and the lone quote of
    // Mismatch stays. A key with nothing after its equals sign yields an empty text, while a line
    // without an equals sign yields the default.
    const Case cases[] = {
        {"General", "Name", "", "Pagemint"},
        {"GENERAL", "name", "", "Pagemint"},
        {"General", "Quoted", "", "  spaced  "},
        {"General", "Single", "", "it''s"},
        {"General", "Mismatch", "", "\"open"},
        {"General", "Empty", "dflt", ""},
        {"General", "NoEquals", "dflt", "dflt"},
        {"General", ";Commented", "dflt", "dflt"},
        {"General", "Dup", "", "first"},
        {"General", "Other", "dflt", "dflt"}, // only the first section of a name counts
        {"Spaced Section", "key", "", "v"},
        {"Missing", "x", "dflt  ", "dflt"}, // a default loses its trailing blanks
        {"General", "Missing", nullptr, ""},
    };
    for (const Case& c : cases) {
        char buffer[64];
        uint32_t n = getProfileString(c.section, c.key, c.defaultText, buffer, sizeof buffer, file);
        EXPECT_STREQ(buffer, c.expected) << c.section << "/" << c.key;
        // The result is the length without the terminator.
        EXPECT_EQ(n, std::strlen(c.expected));
        // The same lookup through the call that returns a string; its default can't be null, so an
        // empty text takes its place.
        EXPECT_EQ(profileString(c.section, c.key, c.defaultText ? c.defaultText : "", file),
                  c.expected);
    }
}

TEST_F(IniTest, CutsToTheBufferWithATerminator) {
    // Filled with x, so a missing terminator would show up as extra letters after the cut text.
    char buffer[8] = "xxxxxxx";
    // Of 4 bytes one goes to the terminator, leaving Pag and a result of 3. Size 1 has room for
    // the terminator alone, and size 0 for nothing.
    EXPECT_EQ(getProfileString("General", "Name", "", buffer, 4, file), 3u);
    EXPECT_STREQ(buffer, "Pag");
    EXPECT_EQ(getProfileString("General", "Name", "", buffer, 1, file), 0u);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(getProfileString("General", "Name", "", buffer, 0, file), 0u);
}

TEST_F(IniTest, ListsSectionsAndKeys) {
    char buffer[256];
    // The explicit length keeps the embedded NUL bytes. The names with their terminators take 8 +
    // 8 + 15 + 8 = 39 bytes and the closing NUL makes 40; the call returns 39, hence n + 1 below.
    // Both spellings of General are listed, though lookups use the first.
    const std::string sections("General\0general\0Spaced Section\0Numbers\0\0", 40);
    uint32_t n = getProfileString(nullptr, nullptr, "", buffer, sizeof buffer, file);
    EXPECT_EQ(std::string(buffer, n + 1), sections);

    // NoEquals is listed although its lookup gives the default, and both spellings of Dup appear.
    // The commented line and the key of the second section do not.
    const std::string keys("Name\0Quoted\0Single\0Mismatch\0Empty\0NoEquals\0Dup\0dup\0\0", 52);
    n = getProfileString("general", nullptr, "", buffer, sizeof buffer, file);
    EXPECT_EQ(std::string(buffer, n + 1), keys);

    // Too small: the last name is cut and two terminators end the list.
    std::memset(buffer, 'x', sizeof buffer);
    // Two of the 10 bytes are kept for the end of the list. The other 8 hold General and its
    // terminator, so the next name is cut to nothing.
    EXPECT_EQ(getProfileString(nullptr, nullptr, "", buffer, 10, file), 8u);
    EXPECT_EQ(std::string(buffer, 10), std::string("General\0\0\0", 10));
}

TEST_F(IniTest, ReadsNumbersLikeWindows) {
    struct Case {
        const char* key;
        int32_t expected;
    };
    // Reading stops at the first character that is no digit, so 12abc is 12 and abc is 0, not the
    // default. An empty value or a missing key does give the default. 0x and 0b select hexadecimal
    // and binary, and 4294967295 wraps to -1 in 32 bits.
    for (const Case& c :
         {Case{"a", 42}, Case{"b", -7}, Case{"c", 31}, Case{"d", 12}, Case{"e", 0}, Case{"f", 99},
          Case{"g", 5}, Case{"h", 5}, Case{"i", -1}, Case{"missing", 99}})
        EXPECT_EQ(getProfileInt("Numbers", c.key, 99, file), c.expected) << c.key;
}

TEST_F(IniTest, AFileThatCannotBeReadGivesDefaults) {
    // The second path is a folder, which exists but cannot be read as a file; it must behave like
    // a missing one.
    for (const std::string& path : {dir / "missing.ini", dir.path()}) {
        char buffer[16];
        EXPECT_EQ(getProfileString("General", "Name", "dflt", buffer, sizeof buffer, path), 4u);
        EXPECT_STREQ(buffer, "dflt");
        EXPECT_EQ(getProfileInt("Numbers", "a", 7, path), 7);
        EXPECT_EQ(getProfileString(nullptr, nullptr, "", buffer, sizeof buffer, path), 0u);
    }
}

TEST_F(IniTest, WritesChangeOneLineAndKeepTheRest) {
    writeFile(file, "; settings\r\n[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n");
    // Section and key match regardless of case, and the line keeps its own spelling of the key:
    // x=1 becomes x=10.
    EXPECT_TRUE(writeProfileString("a", "X", "10", file));
    EXPECT_TRUE(writeProfileString("A", "new", "n", file));
    EXPECT_TRUE(writeProfileString("C", "k", "v", file));
    // The new key goes before the blank line that ends its section, a new section gets a blank
    // line ahead of it, and added lines take the file's CR LF ends.
    EXPECT_EQ(readFile(file),
              "; settings\r\n[A]\r\nx=10\r\nnew=n\r\n\r\n[B]\r\ny=2\r\n\r\n[C]\r\nk=v\r\n");
    // A null value deletes the key's line; a null key, as in the next call, deletes the section
    // with its blank line.
    EXPECT_TRUE(writeProfileString("B", "y", nullptr, file));
    EXPECT_TRUE(writeProfileString("A", nullptr, nullptr, file));
    EXPECT_EQ(readFile(file), "; settings\r\n[B]\r\n\r\n[C]\r\nk=v\r\n");
}

TEST_F(IniTest, LoneCarriageReturnsSurviveAWriteElsewhere) {
    // Each text ends in a carriage return with no line feed after it. A write to another section
    // has to add its lines behind that without altering what stood there.
    for (const char* start : {"[Other]\n\r\r", "[Other]\nk=v\r\r", "[Other]\r\nk=v\r"}) {
        writeFile(file, start);
        char before[64] = {}, after[64] = {};
        getProfileString("Other", nullptr, "", before, sizeof before, file);
        ASSERT_TRUE(writeProfileString("S", "k", "v", file));
        std::string text = readFile(file);
        EXPECT_EQ(text.substr(0, std::strlen(start)), start) << text;
        getProfileString("Other", nullptr, "", after, sizeof after, file);
        // Both buffers start zeroed, so comparing all 64 bytes compares the key lists with their
        // terminators.
        EXPECT_EQ(std::string(after, sizeof after), std::string(before, sizeof before)) << text;
        char value[16] = {};
        getProfileString("S", "k", "", value, sizeof value, file);
        EXPECT_STREQ(value, "v");
    }
}

TEST_F(IniTest, WritesCreateAMissingFileButDeletesDoNot) {
    std::string fresh = dir / "fresh.ini";
    // Deleting from a file that doesn't exist succeeds, as there is nothing to remove.
    EXPECT_TRUE(writeProfileString("S", "k", nullptr, fresh));
    EXPECT_FALSE(test::exists(fresh));
    EXPECT_TRUE(writeProfileString("S", "k", "v", fresh));
    EXPECT_EQ(readFile(fresh), "[S]\nk=v\n");
    // The file is created on demand, its folders are not.
    EXPECT_FALSE(writeProfileString("S", "k", "v", dir / "no/such/folder.ini"));
}

TEST_F(IniTest, WrittenValuesReadBackByTheSameRules) {
    struct Case {
        const char *written, *read;
    };
    // Values are stored as given and the read rules apply afterwards, so outer blanks are lost
    // unless quoted. The line splits at its first equals sign, which leaves a=b;c whole.
    for (const Case& c : {Case{"plain", "plain"}, Case{"  padded  ", "padded"},
                          Case{"\"quoted\"", "quoted"}, Case{"a=b;c", "a=b;c"}, Case{"", ""}}) {
        ASSERT_TRUE(writeProfileString("W", "k", c.written, file));
        EXPECT_EQ(profileString("W", "k", "dflt", file), c.read) << c.written;
    }
    std::string before = readFile(file);
    // A line break would end the value early, and k=x would read back as key k. Both are refused
    // before the file is touched.
    EXPECT_FALSE(writeProfileString("W", "k", "two\nlines", file));
    EXPECT_FALSE(writeProfileString("W", "k=x", "v", file));
    EXPECT_EQ(readFile(file), before);
}

TEST_F(IniTest, FilesFromWindowsEditorsReadAndKeepTheirMark) {
    // UTF-16 with its mark, as Notepad saves "Unicode".
    std::string utf16 = "\xFF\xFE";
    // For ASCII text, UTF-16 with the low byte first is each character followed by a zero byte.
    for (char c : std::string("[System]\r\nmodule=BS1\r\n")) {
        utf16 += c;
        utf16 += '\0';
    }
    writeFile(file, utf16);
    EXPECT_EQ(profileString("system", "MODULE", "", file), "BS1");

    // A UTF-8 mark stays, so text starting with the bytes FF FE is never taken for UTF-16.
    writeFile(file, "\xEF\xBB\xBF\xFF\xFE=x\n[S]\nk=1\n");
    ASSERT_TRUE(writeProfileString("S", "k", "2", file));
    // If the save dropped the UTF-8 mark, the file would begin with FF FE and the next read would
    // take it for UTF-16.
    EXPECT_EQ(readFile(file), "\xEF\xBB\xBF\xFF\xFE=x\n[S]\nk=2\n");
    EXPECT_EQ(profileString("S", "k", "", file), "2");
}

TEST_F(IniTest, WritesGoThroughASymbolicLink) {
    std::string link = dir / "link.ini";
    ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
    EXPECT_TRUE(writeProfileString("System", "module", "BS2", link));
    struct stat st;
    // lstat looks at the link itself; stat would follow it and miss a link replaced by a plain
    // file.
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // Read through the real path, to show the write reached the target.
    EXPECT_EQ(profileString("System", "module", "", file), "BS2");
}

} // namespace
} // namespace pm::ini
