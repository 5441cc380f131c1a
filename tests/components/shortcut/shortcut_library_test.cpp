// The shortcut library loaded by path: desktop entries and Windows shell links written into
// a temporary folder, read back for their program and name.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "pagemint/abi/shortcut.h"
#include "platform/core/library.h"

namespace {

namespace fs = std::filesystem;

class ShortcutLibrary : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(library.load(PM_PROGRAM_DIR "/Mirrin.so")) << library.error();
        read = library.function<PmShortcutInfoFn>("korvaneGetShortcutInfo");
        ASSERT_NE(read, nullptr);
        folder = fs::temp_directory_path() / ("pm-shortcut-" + std::to_string(::getpid()));
        fs::create_directories(folder / "bin");
        // A program on a PATH of our own.
        const fs::path program = folder / "bin" / "pictureviewer";
        std::ofstream(program) << "#!/bin/sh\n";
        fs::permissions(program, fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        savedPath = path ? path : "";
        ::setenv("PATH", (folder / "bin").c_str(), 1);
        ::setenv("WINEPREFIX", (folder / "wine").c_str(), 1);
    }
    void TearDown() override {
        ::setenv("PATH", savedPath.c_str(), 1);
        ::unsetenv("WINEPREFIX");
        fs::remove_all(folder);
    }
    // Reads `file`; false when the library declined.
    bool Read(const fs::path& file, PmShortcutRecord& record) {
        record = {};
        std::strncpy(record.shortcutPath, file.c_str(), sizeof record.shortcutPath - 1);
        return read(&record) != 0;
    }

    pm::LoadedLibrary library;
    PmShortcutInfoFn read = nullptr;
    fs::path folder;
    std::string savedPath;
};

TEST_F(ShortcutLibrary, DesktopEntriesGiveTheirProgramWithoutFieldCodesAndTheirName) {
    const std::string viewer = (folder / "bin" / "pictureviewer").string();
    struct Case {
        const char* text;
        const char* target; // null: declined
        const char* name;
    } cases[] = {
        {"[Desktop Entry]\nType=Application\nName=Picture Viewer\nName[de]=Bildbetrachter\n"
         "Exec=pictureviewer %U\nIcon=viewer\n",
         viewer.c_str(), "Picture Viewer"},
        // Quoted program path with a blank, escapes, a field code inside a word.
        {"[Desktop Entry]\nName=Quoted\nExec=\"/opt/My Apps/edit\\\\\"or\" --open=%f\n",
         "/opt/My Apps/edit\"or", "Quoted"},
        // Another group's keys do not count; blanks around '='.
        {"[Desktop Action New]\nExec=other\n[Desktop Entry]\nName = Spaced\nExec = pictureviewer\n",
         viewer.c_str(), "Spaced"},
        {"[Desktop Entry]\nName=Missing\nExec=not-installed-anywhere %f\n", nullptr, nullptr},
        {"[Desktop Entry]\nName=No program\n", nullptr, nullptr},
        {"[Desktop Entry]\nExec=pictureviewer\n", nullptr, nullptr}, // no name
        {"not a desktop entry at all", nullptr, nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const fs::path file = folder / ("entry" + std::to_string(n++) + ".desktop");
        std::ofstream(file) << c.text;
        PmShortcutRecord record;
        if (!c.target) {
            EXPECT_FALSE(Read(file, record));
            continue;
        }
        ASSERT_TRUE(Read(file, record));
        EXPECT_STREQ(record.targetPath, c.target);
        EXPECT_STREQ(record.displayName, c.name);
        EXPECT_STREQ(record.shortcutPath, file.c_str());
    }
}

// A shell link as Windows writes it: header, an item ID list, then LinkInfo with a local base
// path and a common path suffix.
std::string ShellLink(const std::string& base, const std::string& suffix) {
    std::string d(0x4C, '\0');
    auto put32 = [](std::string& s, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            s[at + i] = static_cast<char>(v >> (8 * i));
    };
    put32(d, 0, 0x4C);
    put32(d, 0x14, 0x1 | 0x2 | 0x80);                // ID list, LinkInfo, Unicode strings
    d += std::string("\x04\x00\xAB\xCD\xEF\x01", 6); // ID list of 4 bytes
    std::string info(0x1C, '\0');
    const uint32_t baseAt = 0x1C, suffixAt = baseAt + static_cast<uint32_t>(base.size()) + 1;
    info += base + '\0' + suffix + '\0';
    put32(info, 0, static_cast<uint32_t>(info.size()));
    put32(info, 4, 0x1C);
    put32(info, 8, 1); // volume ID and local base path
    put32(info, 16, baseAt);
    put32(info, 24, suffixAt);
    return d + info + std::string("\0\0", 2);
}

TEST_F(ShortcutLibrary, ShellLinksGiveTheirTargetAndTheirFileNameAndCutFilesNothing) {
    const std::string link = ShellLink("C:\\Program Files\\Viewer\\", "viewer.exe");
    std::ofstream(folder / "Picture Viewer.lnk", std::ios::binary) << link;
    PmShortcutRecord record;
    ASSERT_TRUE(Read(folder / "Picture Viewer.lnk", record));
    EXPECT_STREQ(record.targetPath, "C:\\Program Files\\Viewer\\viewer.exe");
    EXPECT_STREQ(record.displayName, "Picture Viewer");

    // Under a Wine prefix the drive maps to its folder.
    fs::create_directories(folder / "wine" / "dosdevices" / "c:");
    ASSERT_TRUE(Read(folder / "Picture Viewer.lnk", record));
    EXPECT_EQ(std::string(record.targetPath), (folder / "wine" / "dosdevices" / "c:").string() +
                                                  "/Program Files/Viewer/viewer.exe");

    // Every cut of the file, and offsets pointing outside it, give nothing (and no crash).
    for (size_t size = 0; size + 2 < link.size(); ++size) {
        std::ofstream(folder / "cut.lnk", std::ios::binary | std::ios::trunc)
            << link.substr(0, size);
        EXPECT_FALSE(Read(folder / "cut.lnk", record)) << size;
    }
    std::string wild = link;
    wild[0x4C + 6 + 16] = '\x7F'; // local base path offset far beyond the end
    std::ofstream(folder / "wild.lnk", std::ios::binary) << wild;
    EXPECT_FALSE(Read(folder / "wild.lnk", record));
    EXPECT_FALSE(Read(folder / "missing.lnk", record));
}

} // namespace

// The command that opens one page with a desktop entry: the entry's own arguments stay, its
// field codes are expanded for that one file (which stays one argument whatever it holds), and
// an entry that takes no file gets it at the end.
TEST_F(ShortcutLibrary, DesktopCommandsKeepTheirArgumentsAndExpandFieldCodesForOneFile) {
    auto command = library.function<PmDesktopCommandFn>("korvaneGetDesktopCommand");
    ASSERT_NE(command, nullptr);
    const std::string viewer = (folder / "bin" / "pictureviewer").string();
    const std::string page = "/tmp/out/a b'$(touch x)01.jpg";
    const fs::path entry = folder / "viewer.desktop";
    struct Case {
        const char* exec;
        std::vector<std::string> argv; // empty: declined
    } cases[] = {
        {"pictureviewer %U", {viewer, page}},
        {"pictureviewer --new-window %f", {viewer, "--new-window", page}},
        {"pictureviewer --open=%u --title %c", {viewer, "--open=" + page, "--title", "Viewer"}},
        {"pictureviewer %i %F", {viewer, "--icon", "viewer-icon", page}},
        {"pictureviewer --from %k %d %D %n %N %v %m %f", {viewer, "--from", entry.string(), page}},
        {"\"pictureviewer\" \"--label=50%% grey\" %f", {viewer, "--label=50% grey", page}},
        // No file code: the file comes last.
        {"pictureviewer --slideshow", {viewer, "--slideshow", page}},
        // A launcher in front of the program, as sandboxed applications have.
        {"pictureviewer run --command=gimp org.example.App @@u %U @@",
         {viewer, "run", "--command=gimp", "org.example.App", "@@u", page, "@@"}},
        {"not-installed-anywhere %f", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exec);
        std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Viewer\nIcon=viewer-icon\n"
                             << "Exec=" << c.exec << "\n";
        std::vector<std::string> argv;
        const int given = command(
            entry.c_str(), page.c_str(),
            [](void* context, const char* word) {
                static_cast<std::vector<std::string>*>(context)->push_back(word);
            },
            &argv);
        EXPECT_EQ(given != 0, !c.argv.empty());
        EXPECT_EQ(argv, c.argv);
    }
    // A shell link has no command of its own.
    std::vector<std::string> none;
    EXPECT_EQ(command((folder / "x.lnk").c_str(), page.c_str(),
                      [](void*, const char*) { ADD_FAILURE(); }, &none),
              0);
}
