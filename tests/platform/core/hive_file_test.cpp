// Hive files on disk: the format, damaged files, failed saves and a second process writing
// the same hive.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/core/registry.h"
#include "support.h"

namespace pm::reg {
namespace {

using test::readFile;
using test::TempFolder;
using test::writeFile;

// Exercises the registry's hive files through its public calls, against real files in a temporary
// folder. A test points the current user's root at a path, writes raw text there or makes changes
// through keys, saves with flush, then compares the bytes on disk or loads the file again. The
// hive path and lock timeout are settings outside the fixture, so TearDown sets both again for the
// next test. Steps that give up rights, lower limits or act as a second process run in a forked
// child, which in most cases reports through its exit code.
class HiveFileTest : public ::testing::Test {
  protected:
    void SetUp() override { point(dir / "user.reg"); }
    void TearDown() override {
        setHivePath(Root::CurrentUser, "");
        setLockTimeout(std::chrono::milliseconds(2000));
    }
    // Keeps the path in hive as well, since the tests read, write and derive neighbouring names
    // such as the lock and the damaged copy from it.
    void point(const std::string& path) {
        hive = path;
        setHivePath(Root::CurrentUser, hive);
    }
    // Setting the same path again makes the registry read the file anew, so later checks see what
    // was saved and not what was still in memory.
    void reload() { setHivePath(Root::CurrentUser, hive); }
    // Null for type, data and size asks just whether the value exists.
    bool hasValue(const char* key, const char* name) {
        return Key::open(Root::CurrentUser, key, Access::Read)
                   .queryValue(name, nullptr, nullptr, nullptr) == Ok;
    }
    std::vector<std::string> folderEntries(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            names.push_back(e.path().filename());
        // Directory iteration has no defined order; sorting lets callers compare with a fixed
        // list.
        std::sort(names.begin(), names.end());
        return names;
    }

    TempFolder dir;
    std::string hive;
};

// In a forked child: from here on file modes apply, even when the tests run as root.
bool becomeOrdinaryUser() {
    if (::geteuid() != 0)
        return true;
    // The group has to go first: after setuid the process no longer has the right to change it.
    return ::setgid(65534) == 0 && ::setuid(65534) == 0;
}

TEST_F(HiveFileTest, WritesTheRegistryEditorTextFormat) {
    Key::open(Root::CurrentUser, "", Access::ReadWrite).writeString("At Root", "r");
    Key k = Key::create(Root::CurrentUser, "Software\\Tessary Corp\\Common Files");
    k.writeString("Common Library", "/opt/pagemint/Common \"Service\".so");
    // The empty name is the key's default value, written as @ in the file.
    k.writeString("", "default \\ value");
    k.writeDword("Count", 10);
    std::vector<uint8_t> blob(40);
    // The bytes wrap at 256: index 36 gives 252 and index 37 gives 259, stored as 3.
    for (size_t i = 0; i < blob.size(); ++i)
        blob[i] = uint8_t(i * 7);
    k.setValue("Blob", Type::Binary, blob.data(), uint32_t(blob.size()));
    k.writeString("Path", "%HOME%/x", Type::ExpandString);
    k.writeString("Two Lines", "a\nb");
    Key::create(Root::CurrentUser, "Software\\Empty");
    k.close();
    ASSERT_EQ(flush(Root::CurrentUser), Ok);
    // A byte comparison, so a change in order, escaping, line ends or number format fails here
    // even if the file would still load.
    EXPECT_EQ(readFile(hive), readFile(PM_TEST_DATA "/golden_user.reg"));
}

// Builds a UTF-16 file image: the byte order mark FF FE, then two bytes for each character, low
// byte first. Input must stay within ASCII and two-byte UTF-8 sequences.
std::string utf16le(std::string_view utf8) {
    std::string out = "\xFF\xFE";
    for (size_t i = 0; i < utf8.size(); ++i) {
        // Going through uint8_t keeps a byte such as C3 from turning into a huge number where char
        // is signed.
        uint32_t c = uint8_t(utf8[i]);
        if (c >= 0xC0) { // two-byte sequences are all this test needs
            // For C3 BC this is (03 << 6) | 3C = FC, the letter ü, which goes out as FC 00.
            c = ((c & 0x1F) << 6) | (uint8_t(utf8[++i]) & 0x3F);
        }
        out += char(c & 0xFF);
        out += char(c >> 8);
    }
    return out;
}

TEST_F(HiveFileTest, ReadsTheUnicodeExportOfWindows) {
    // The literal is split after \x9f because a hex escape takes in all hex digits that follow,
    // and the e of the key name is one.
    writeFile(hive, utf16le("Windows Registry Editor Version 5.00\r\n\r\n"
                            "[HKEY_CURRENT_USER\\Software\\Gr\xc3\xbc\xc3\x9f"
                            "e]\r\n"
                            "\"Name\"=\"F\xc3\xbc\x6e\x66\"\r\n"
                            "\"Path\"=hex(2):25,00,48,00,4f,00,4d,00,45,00,25,00,00,00\r\n"
                            "\"n\"=dword:00000010\r\n"));
    EXPECT_EQ(loadResult(Root::CurrentUser), Ok);
    Key key = Key::open(Root::CurrentUser,
                        "Software\\Gr\xc3\xbc\xc3\x9f"
                        "e",
                        Access::Read);
    ASSERT_TRUE(key);
    EXPECT_EQ(key.readString("Name", 100), "F\xc3\xbcnf");
    Type type;
    char path[16];
    uint32_t size = sizeof path;
    ASSERT_EQ(key.queryValue("Path", &type, path, &size), Ok);
    EXPECT_EQ(type, Type::ExpandString);
    // The hex(2) list holds 14 bytes, seven UTF-16 units including the terminator. Converted to
    // UTF-8 that is seven bytes, and the size counts the terminator too.
    EXPECT_EQ(std::string(path, size), std::string("%HOME%", 7));
    uint32_t n = 0;
    EXPECT_EQ(key.readDword("n", n), Ok);
    // Dword text is hexadecimal, so 00000010 is 16.
    EXPECT_EQ(n, 16u);
}

// One broken file and what must survive of it. Loading reports InvalidData in each case, yet the
// values listed as present have to be there.
struct Damaged {
    const char* what;
    std::string content;
    std::vector<const char*> present; // values of key K that must load
    std::vector<const char*> absent;  // values of K, or keys when they hold a '\'
};

// The header line and blank line take 10 characters, so H.substr(10) is the section line alone.
// Defined before the tables that use it, because globals in one file are initialised in order.
const std::string H = "REGEDIT4\n\n[HKEY_CURRENT_USER\\K]\n";

// Damage costs the line it is on, not its neighbours. A hex list that ends without a line end is
// dropped, as bytes may be lacking, and a continuation that never came must not swallow the next
// value. After a broken or foreign section header, values are dropped until a good header follows,
// so they don't land in the wrong key. A missing header line or an empty file counts as damage
// even though no value is lost.
const Damaged damagedCases[] = {
    {"cut inside a text", H + "\"a\"=\"ok\"\n\"b\"=\"cut of", {"a"}, {"b"}},
    {"cut inside a hex list", H + "\"a\"=\"ok\"\n\"h\"=hex:01,02", {"a"}, {"h"}},
    {"cut after a continuation", H + "\"a\"=\"ok\"\n\"h\"=hex:01,02,\\\n", {"a"}, {"h"}},
    {"continuation never came", H + "\"h\"=hex:01,\\\n\"a\"=\"ok\"\n", {"a"}, {"h"}},
    {"garbage lines",
     H + "\"a\"=\"ok\"\nnot a hive line\n\x01\x02\xff\n\"b\"=dword:00000001\n",
     {"a", "b"},
     {}},
    {"short dword", H + "\"d\"=dword:12\n\"a\"=\"ok\"\n", {"a"}, {"d"}},
    {"unknown data form", H + "\"x\"=qword:1\n\"a\"=\"ok\"\n", {"a"}, {"x"}},
    {"unterminated name", H + "\"a\"=\"ok\"\n\"bad=\"x\"\n", {"a"}, {"bad", "bad="}},
    {"broken section header",
     "REGEDIT4\n\n[HKEY_CURRENT_USER\\Broken\n\"lost\"=\"x\"\n" + H.substr(10) + "\"a\"=\"ok\"\n",
     {"a"},
     {"\\Broken", "lost"}},
    {"another root's section",
     "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Foreign]\n\"lost\"=\"x\"\n" + H.substr(10) +
         "\"a\"=\"ok\"\n",
     {"a"},
     {"\\Foreign", "lost"}},
    {"value outside a section",
     "REGEDIT4\n\"lost\"=\"x\"\n" + H.substr(10) + "\"a\"=\"ok\"\n",
     {"a"},
     {"lost"}},
    {"no header line", H.substr(10) + "\"a\"=\"ok\"\n", {"a"}, {}},
    {"empty file", "", {}, {}},
};

TEST_F(HiveFileTest, DamagedHivesLoadWhatIsSoundAndTheNextSaveIsSound) {
    for (const Damaged& c : damagedCases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so a damaged copy from the case before cannot satisfy the
        // check below.
        TempFolder caseDir;
        point(caseDir / "user.reg");
        // The file is written after point, so the test relies on the hive being read when it is
        // first asked for, not when its path is set.
        writeFile(hive, c.content);
        EXPECT_EQ(loadResult(Root::CurrentUser), InvalidData);
        for (const char* name : c.present)
            EXPECT_TRUE(hasValue("K", name)) << name;
        for (const char* name : c.absent) {
            // A leading backslash marks a key directly under the root; name + 1 skips it.
            if (name[0] == '\\')
                EXPECT_FALSE(Key::open(Root::CurrentUser, name + 1, Access::Read)) << name;
            else
                EXPECT_FALSE(hasValue("K", name)) << name;
        }

        // Gives flush a change to write, which sets off the save that must put the damaged file
        // aside.
        Key::create(Root::CurrentUser, "K").writeString("new", "value");
        ASSERT_EQ(flush(Root::CurrentUser), Ok);
        EXPECT_EQ(readFile(hive + ".damaged"), c.content) << "the damaged file is kept";
        reload();
        // Ok here shows that the rewritten file is well formed, and the loop below that the
        // rescued values went into it.
        EXPECT_EQ(loadResult(Root::CurrentUser), Ok);
        for (const char* name : c.present)
            EXPECT_TRUE(hasValue("K", name)) << name;
        EXPECT_TRUE(hasValue("K", "new"));
    }
}

// Comments, blank lines, blanks around the equals sign and mixed line ends are no damage, so a
// save must not leave a damaged copy.
TEST_F(HiveFileTest, ASoundHiveLoadsCleanlyAndKeepsNoCopy) {
    writeFile(hive, H + "; a comment\n\n  \"a\"  =  \"ok\"  \r\n@=dword:00000001\n");
    EXPECT_EQ(loadResult(Root::CurrentUser), Ok);
    EXPECT_TRUE(hasValue("K", "a"));
    EXPECT_TRUE(hasValue("K", ""));
    Key::create(Root::CurrentUser, "K").writeString("b", "1");
    ASSERT_EQ(flush(Root::CurrentUser), Ok);
    EXPECT_FALSE(test::exists(hive + ".damaged"));
}

const std::string oldHive = H + "\"v\"=\"old\"\n";

TEST_F(HiveFileTest, AFailedSaveLeavesTheOldFileWhole) {
    struct Case {
        const char* what;
        mode_t folderMode;
        std::function<bool()> breakIt; // in the child, before the save
    };
    const Case cases[] = {
        {"folder not writable", 0555, [] { return becomeOrdinaryUser(); }},
        {"disk full while writing", 0755,
         [] {
             // Without this, writing past the limit would kill the child by signal; ignored, the
             // write fails with an error that flush can report.
             std::signal(SIGXFSZ, SIG_IGN);
             // 1000 bytes are less than the 5000-character value written below, so the save fails
             // partway.
             rlimit limit{1000, 1000};
             return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
         }},
    };
    ::chmod(dir.path().c_str(), 0755);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string folder = dir / c.what;
        ::mkdir(folder.c_str(), 0755);
        point(folder + "/user.reg");
        writeFile(hive, oldHive);
        ::chmod(hive.c_str(), 0644);
        ::chmod(folder.c_str(), c.folderMode);
        // Dropped rights and a lowered hard limit can't be taken back by an ordinary process, so
        // they end with the child. Exit code 10 means the preparation failed, 11 that flush gave
        // another result than WriteFailed.
        int code = test::inChild([&] {
            if (!c.breakIt())
                return 10;
            reload();
            Key key = Key::create(Root::CurrentUser, "K");
            key.writeString("v", std::string(5000, 'n'));
            return flush(Root::CurrentUser) == WriteFailed ? 0 : 11;
        });
        ::chmod(folder.c_str(), 0755);
        EXPECT_EQ(code, 0);
        EXPECT_EQ(readFile(hive), oldHive);
        // A failed save may leave its lock file but no half-written temporary.
        for (const auto& name : folderEntries(folder))
            EXPECT_TRUE(name == "user.reg" || name == "user.reg.lock") << "left over: " << name;
    }
}

TEST_F(HiveFileTest, AnUnreadableHiveIsNeverReplaced) {
    ::chmod(dir.path().c_str(), 0777);
    writeFile(hive, oldHive);
    ::chmod(hive.c_str(), 0);
    // The folder is open to everyone, so the refusal to save must come from the unreadable hive
    // itself. Codes 10, 11 and 12 tell apart a failed change of user, a wrong load result and a
    // wrong save result.
    int code = test::inChild([&] {
        if (!becomeOrdinaryUser())
            return 10;
        reload();
        if (loadResult(Root::CurrentUser) != InvalidData)
            return 11;
        Key::create(Root::CurrentUser, "K").writeString("v", "new");
        return flush(Root::CurrentUser) == WriteFailed ? 0 : 12;
    });
    EXPECT_EQ(code, 0);
    ::chmod(hive.c_str(), 0600);
    EXPECT_EQ(readFile(hive), oldHive);
}

// The child holds the lock while the parent tries to save. One pipe tells the parent that the lock
// is taken, the other tells the child to let go, so the order doesn't depend on timing.
TEST_F(HiveFileTest, ASecondWriterWaitsForTheLock) {
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    pid_t child = ::fork();
    if (child == 0) {
        int fd = ::open((hive + ".lock").c_str(), O_RDWR | O_CREAT, 0600);
        ::flock(fd, LOCK_EX);
        char b = 1;
        [[maybe_unused]] auto w = ::write(ready[1], &b, 1);
        // Blocks until the parent has seen its save fail. The exit that follows closes the
        // descriptor, which frees the lock, and skips the destructors that belong to the parent.
        [[maybe_unused]] auto r = ::read(release[0], &b, 1);
        ::_exit(0);
    }
    char b;
    ASSERT_EQ(::read(ready[0], &b, 1), 1);
    // Shortens the wait for a lock that is sure to stay taken.
    setLockTimeout(std::chrono::milliseconds(100));
    Key key = Key::create(Root::CurrentUser, "K");
    key.writeString("v", "mine");
    EXPECT_EQ(flush(Root::CurrentUser), AccessDenied);
    EXPECT_FALSE(test::exists(hive));

    ASSERT_EQ(::write(release[1], &b, 1), 1);
    ::waitpid(child, nullptr, 0);
    // Waiting for the child first makes sure the lock is free. No value is written again: the
    // change refused before must still be pending.
    EXPECT_EQ(flush(Root::CurrentUser), Ok) << "the change waited for the next save";
    reload();
    EXPECT_EQ(Key::open(Root::CurrentUser, "K", Access::Read).readString("v", 10), "mine");
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        ::close(fd);
}

// The parent saves, the child changes the file behind its back, and the parent saves again without
// reloading. Its second save has to merge: keep the child's additions and not bring back Gone,
// which the parent still knew from its first save.
TEST_F(HiveFileTest, SavesOfTwoProcessesKeepBothChanges) {
    Key shared = Key::create(Root::CurrentUser, "Shared");
    shared.writeString("A", "parent");
    shared.writeString("Gone", "x");
    ASSERT_EQ(flush(Root::CurrentUser), Ok);

    int code = test::inChild([&] {
        reload();
        Key k = Key::create(Root::CurrentUser, "Shared");
        k.writeString("B", "child");
        k.deleteValue("Gone");
        Key::create(Root::CurrentUser, "ChildKey").close();
        k.close();
        return flush(Root::CurrentUser) == Ok ? 0 : 1;
    });
    ASSERT_EQ(code, 0);

    shared.writeString("C", "parent again");
    ASSERT_EQ(flush(Root::CurrentUser), Ok);
    EXPECT_EQ(shared.readString("B", 10), "child") << "the open key sees the merged file";

    reload();
    Key k = Key::open(Root::CurrentUser, "Shared", Access::Read);
    EXPECT_EQ(k.readString("A", 10), "parent");
    EXPECT_EQ(k.readString("B", 10), "child");
    EXPECT_EQ(k.readString("C", 20), "parent again");
    EXPECT_FALSE(hasValue("Shared", "Gone"));
    EXPECT_TRUE(Key::open(Root::CurrentUser, "ChildKey", Access::Read));
}

TEST_F(HiveFileTest, TheUserFolderIsCreatedPrivate) {
    point(dir / "config/pagemint/user.reg");
    // No flush follows, so the folders and the file must exist by the time the key is closed.
    Key::create(Root::CurrentUser, "K").close();
    struct stat st;
    ASSERT_EQ(::stat((dir / "config/pagemint").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(hive.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

} // namespace
TEST_F(HiveFileTest, ASymbolicLinkToTheHiveStaysAndItsTargetGetsTheSettings) {
    std::filesystem::create_directories(dir / "real");
    const std::string target = dir / "real/user.reg";
    test::writeFile(target, "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Old]\r\n\"v\"=dword:00000001\r\n");
    // The link text is relative, so it resolves from the link's own folder.
    std::filesystem::create_symlink("real/user.reg", dir / "link.reg");
    point(dir / "link.reg");
    Key::create(Root::CurrentUser, "New").writeDword("n", 2);
    ASSERT_EQ(flush(Root::CurrentUser), Ok);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.reg"));
    const std::string text = test::readFile(target);
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\New]"), std::string::npos) << text;
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Old]"), std::string::npos) << text;
    // Neither a lock file nor a temporary may stay beside the target.
    EXPECT_EQ(folderEntries(dir / "real"), std::vector<std::string>{"user.reg"});
}

TEST_F(HiveFileTest, ASaveRemovesTheStaleTemporariesOfKilledSaves) {
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(5);
    for (const char* name : {"user.reg.Ab3dE9", "user.reg.zz0000", "user.reg.fresh1",
                             "user.reg.lock", "user.reg.damaged", "other.reg.Ab3dE9"}) {
        test::writeFile(dir / name, "x");
        // Set after writing, since writing would renew the time.
        if (std::string(name) != "user.reg.fresh1")
            std::filesystem::last_write_time(dir / name, old);
    }
    Key::create(Root::CurrentUser, "K").writeDword("n", 1);
    ASSERT_EQ(flush(Root::CurrentUser), Ok);
    EXPECT_EQ(folderEntries(dir.path()),
              (std::vector<std::string>{"other.reg.Ab3dE9", "user.reg", "user.reg.damaged",
                                        "user.reg.fresh1", "user.reg.lock"}));
}

TEST_F(HiveFileTest, ALinkPlantedAtTheLockIsNotFollowed) {
    // The link's target doesn't exist, so opening the lock through the link with a create flag
    // would make it appear. The save must fail instead.
    std::filesystem::create_symlink(dir / "planted", dir / "user.reg.lock");
    Key::create(Root::CurrentUser, "K").writeDword("n", 1);
    EXPECT_NE(flush(Root::CurrentUser), Ok);
    EXPECT_FALSE(std::filesystem::exists(dir / "planted"));
}

} // namespace pm::reg
