/*
 * Checks how the program reads its command line and its language list. `JoinArguments` turns the
 * argument array into one text, and `ParseCommandLine` sorts such a text into a kind and, for a
 * file, a path. The language tests parse single entries and then a whole Language.ini.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "shell/command_line.h"
#include "shell/startup_values.h"

using namespace pm::shell;

TEST(CommandLine, Kinds) {
    // The name contains a blank, to show that a path is accepted with and without quotes.
    std::string file = testing::TempDir() + "cmdline file.txt";
    // The file has to exist, as a path that leads nowhere counts as `Other`.
    std::ofstream(file) << "x";
    struct Case {
        std::string text;
        CommandKind kind;
        std::string path;
    } cases[] = {
        {"", CommandKind::Empty, ""},
        {"/q", CommandKind::Quit, ""},
        {"/Q", CommandKind::Quit, ""},
        {"/UI:Open", CommandKind::UiOpen, ""},
        {"/ui:open", CommandKind::Other, ""}, // switches are case-sensitive
        {file, CommandKind::Path, file},
        {"\"" + file + "\"", CommandKind::Path, file},
        {"\"" + file + "\" --more args", CommandKind::Path, file},
        {"/nonexistent/file", CommandKind::Other, ""},
        {"\"unterminated", CommandKind::Other, ""},
    };
    for (const auto& c : cases) {
        Command command = ParseCommandLine(c.text);
        EXPECT_EQ(command.kind, c.kind) << c.text;
        EXPECT_EQ(command.path, c.path) << c.text;
    }
}

TEST(CommandLine, JoinRequotesArgumentsWithBlanks) {
    char a0[] = "pagemint", a1[] = "/tmp/My Book.pdf", a2[] = "extra";
    char* argv[] = {a0, a1, a2};
    // The program's own name is dropped. The quotes are put back so that the path can still be
    // told from the argument after it.
    EXPECT_EQ(JoinArguments(3, argv), "\"/tmp/My Book.pdf\" extra");
    EXPECT_EQ(JoinArguments(1, argv), "");
}

TEST(LanguageTable, Entries) {
    Language l;
    // The third number is the count: two values follow, 7 and 8.
    ASSERT_TRUE(ParseLanguageEntry("English,1033,2,7,8", l));
    EXPECT_EQ(l.name, "English");
    EXPECT_EQ(l.code, 1033);
    EXPECT_EQ(l.values, (std::vector<uint16_t>{7, 8}));
    // A list shorter than its count gives 0 for the missing values; blanks separate too.
    ASSERT_TRUE(ParseLanguageEntry("Czech,1029 3 5", l));
    EXPECT_EQ(l.values, (std::vector<uint16_t>{5, 0, 0}));
    EXPECT_FALSE(ParseLanguageEntry("", l));
    // Numbers are held in 16 bits.
    ASSERT_TRUE(ParseLanguageEntry("X,70000,0", l));
    // 70000 less 65536 leaves 4464.
    EXPECT_EQ(l.code, static_cast<uint16_t>(70000));
}

TEST(LanguageTable, ReadsTheInstalledFile) {
    LanguageTable table = ReadLanguageTable(std::string(PM_SOURCE_DIR) + "/install/Language.ini");
    // The run stops here on a short table, because its first entry is read below.
    ASSERT_GE(table.languages.size(), 30u);
    EXPECT_EQ(table.defaultIndex, 1u);
    EXPECT_EQ(table.languages[0].name, "English");
    EXPECT_EQ(table.languages[0].code, 0x0409);
}

TEST(LanguageTable, MissingFileIsEmpty) {
    LanguageTable table = ReadLanguageTable("/nonexistent/Language.ini");
    EXPECT_TRUE(table.languages.empty());
    // Index 1 stands even when no file was read, so the list must be checked for being empty
    // before it is used.
    EXPECT_EQ(table.defaultIndex, 1u);
}
