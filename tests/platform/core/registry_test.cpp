// The registry's key and value rules, checked through real hive files: every test writes,
// drops what was loaded, and reads back from the file.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "platform/core/registry.h"
#include "support.h"

namespace pm::reg {
namespace {

using test::TempFolder;

// Checks keys and values against hive files in a temporary folder, which SetUp puts in place of
// the usual locations. Changes gather in a loaded tree and reach the file when a changed key is
// closed, or when the outermost SaveBatch ends. Tests of what was stored therefore close their
// keys first, call reload() to drop the tree, and open the keys again from the file. Dropping the
// tree also ends the handles that were open on it.
class RegistryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setHivePath(Root::CurrentUser, userHive());
        setHivePath(Root::LocalMachine, dir / "machine.reg");
    }
    void TearDown() override {
        setHivePath(Root::CurrentUser, "");
        setHivePath(Root::LocalMachine, "");
    }
    std::string userHive() const { return dir / "user.reg"; }
    // Forgets the loaded tree, so the next open reads the file again.
    void reload() { setHivePath(Root::CurrentUser, userHive()); }

    TempFolder dir;
};

std::vector<uint8_t> bytes(std::string_view s) {
    return {s.begin(), s.end()};
}
std::vector<uint8_t> z(std::string_view s) { // a text with its terminator
    auto b = bytes(s);
    b.push_back(0);
    return b;
}

// Holds the raw bytes to store, so a text includes its terminator where it has one and a number is
// spelled out byte by byte.
struct TypedValue {
    const char* name;
    Type type;
    std::vector<uint8_t> data;
};

TEST_F(RegistryTest, EveryTypeAndNameSurvivesTheFile) {
    // A long text with a quote and a backslash deep inside shows that escaping works beyond the
    // start of the data.
    std::string longText(100000, 'x');
    longText[5000] = '"';
    longText[6000] = '\\';
    // The order matters: the values are read back by index and compared with this list. The odd
    // entries must survive unchanged too, such as a text without a terminator or a Dword of two
    // bytes. Number is little-endian, so its bytes 0a 00 00 80 mean 0x8000000a.
    const std::vector<TypedValue> values = {
        {"", Type::String, z("default")},
        {"Plain", Type::String, z("hello")},
        {"Escapes \"q\" \\ = [x]", Type::String, z("C:\\dir \"q\" \xc3\xbc")},
        {"Empty", Type::String, z("")},
        {"NoTerminator", Type::String, bytes("raw")},
        {"LineBreak", Type::String, z("a\nb")},
        {"Long", Type::String, z(longText)},
        {"Expand", Type::ExpandString, z("%HOME%/x")},
        {"Number", Type::Dword, {0x0a, 0, 0, 0x80}},
        {"ShortNumber", Type::Dword, {1, 2}},
        {"Blob", Type::Binary,
         [] {
             // 300 bytes cover every byte value: the cast wraps at 256, so the data runs from 0 to
             // 255 and then from 0 to 43.
             std::vector<uint8_t> b;
             for (int i = 0; i < 300; ++i)
                 b.push_back(uint8_t(i));
             return b;
         }()},
        {"EmptyBlob", Type::Binary, {}},
        {"Multi", Type::MultiString, bytes(std::string_view("a\0bc\0\0", 6))},
        {"Qword", Type(11), {1, 2, 3, 4, 5, 6, 7, 8}},
        {"None", Type::None, {9}},
    };
    {
        // The block closes the key before reload(); until then its changes are not in the file and
        // would be lost with the tree.
        Key key = Key::create(Root::CurrentUser, "Software\\Test");
        ASSERT_TRUE(key);
        for (const auto& v : values)
            ASSERT_EQ(key.setValue(v.name, v.type, v.data.data(), uint32_t(v.data.size())), Ok)
                << v.name;
    }
    reload();
    EXPECT_EQ(loadResult(Root::CurrentUser), Ok);
    Key key = Key::open(Root::CurrentUser, "Software\\Test", Access::Read);
    ASSERT_TRUE(key);
    ASSERT_EQ(key.valueCount(), values.size());
    for (uint32_t i = 0; i < values.size(); ++i) {
        std::string name;
        Type type;
        std::vector<uint8_t> data;
        ASSERT_EQ(key.enumValue(i, name, &type, &data), Ok);
        EXPECT_EQ(name, values[i].name) << "creation order";
        EXPECT_EQ(type, values[i].type) << name;
        EXPECT_EQ(data, values[i].data) << name;
    }
}

TEST_F(RegistryTest, NamesIgnoreCaseAndKeepCreationOrder) {
    {
        Key sw = Key::create(Root::CurrentUser, "Software");
        for (const char* name : {"Zeta", "alpha", "Mid"})
            ASSERT_TRUE(sw.createSubKey(name));
        // Starts as true so that the check below proves the call wrote false for a key that was
        // already there.
        bool created = true;
        Key again =
            Key::create(Root::CurrentUser, "SOFTWARE\\ALPHA", Access::ReadWrite, nullptr, &created);
        EXPECT_FALSE(created);
        EXPECT_EQ(again.path(), "Software\\alpha"); // the spelling it was created with
        ASSERT_EQ(again.writeString("B", "1"), Ok);
        ASSERT_EQ(again.writeString("a", "2"), Ok);
        ASSERT_EQ(again.writeString("A", "3"), Ok); // the same value, in its place
    }
    reload();
    Key sw = Key::open(Root::CurrentUser, "software", Access::Read);
    std::vector<std::string> names;
    std::string name;
    for (uint32_t i = 0; sw.enumSubKey(i, name) == Ok; ++i)
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"Zeta", "alpha", "Mid"}));
    // Three subkeys have the indexes 0 to 2, so 3 is the first one past the end.
    EXPECT_EQ(sw.enumSubKey(3, name), NoMoreItems);

    Key alpha = sw.openSubKey("ALPHA", Access::Read);
    // Three writes leave two values: "A" matches "a", so it replaces the data with "3" but keeps
    // the first spelling and the place at index 1.
    ASSERT_EQ(alpha.valueCount(), 2u);
    ASSERT_EQ(alpha.enumValue(1, name), Ok);
    EXPECT_EQ(name, "a");
    EXPECT_EQ(alpha.readString("A", 10), "3");
}

TEST_F(RegistryTest, QueriesFollowTheBufferRules) {
    Key key = Key::create(Root::CurrentUser, "K");
    ASSERT_EQ(key.writeString("", "default"), Ok);
    Type type = Type::None;
    uint32_t size = 0;
    // Without a buffer the call reports the size needed: seven letters and the terminator make 8.
    EXPECT_EQ(key.queryValue("", &type, nullptr, &size), Ok);
    EXPECT_EQ(type, Type::String);
    EXPECT_EQ(size, 8u);

    char buffer[16] = "untouched";
    // One byte too few. The call copies no usable text but raises size to 8, which is why the next
    // call can pass the same variable and succeed.
    size = 7;
    EXPECT_EQ(key.queryValue("", nullptr, buffer, &size), MoreData);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(key.queryValue("", nullptr, buffer, &size), Ok);
    EXPECT_STREQ(buffer, "default");
    EXPECT_EQ(key.queryValue("missing", nullptr, buffer, &size), NotFound);
    // A failed open gives an empty Key that can still be asked questions; it counts no values.
    EXPECT_EQ(Key::open(Root::CurrentUser, "K\\missing", Access::Read).valueCount(), 0u);
    Result r = Ok;
    EXPECT_FALSE(Key::open(Root::CurrentUser, "K\\missing", Access::Read, &r));
    EXPECT_EQ(r, NotFound);
}

TEST_F(RegistryTest, TypedReadsRefuseOtherTypesAndShortBuffers) {
    Key key = Key::create(Root::CurrentUser, "K");
    key.writeString("Text", "hello");
    key.writeString("Expand", "%HOME%", Type::ExpandString);
    key.writeDword("Number", 10);
    uint8_t two[2] = {1, 2};
    key.setValue("ShortNumber", Type::Dword, two, 2);
    key.setValue("Blob", Type::Binary, two, 2);

    // Gives the result expected from each typed read. A number must be a Dword of full length, so
    // ShortNumber with its two bytes fails there, and fails as a text because of its type. Both
    // text types can be read as strings, and a missing value is NotFound for either read.
    struct Case {
        const char* name;
        Result dword, string;
    };
    for (const Case& c :
         {Case{"Text", InvalidData, Ok}, Case{"Expand", InvalidData, Ok},
          Case{"Number", Ok, InvalidData}, Case{"ShortNumber", InvalidData, InvalidData},
          Case{"Blob", InvalidData, InvalidData}, Case{"Gone", NotFound, NotFound}}) {
        uint32_t n = 0;
        char buffer[32];
        EXPECT_EQ(key.readDword(c.name, n), c.dword) << c.name;
        EXPECT_EQ(key.readString(c.name, buffer, sizeof buffer), c.string) << c.name;
    }

    char small[5] = "xxxx";
    EXPECT_EQ(key.readString("Text", small, sizeof small), MoreData);
    EXPECT_STREQ(small, "") << "a too-small buffer holds the empty text";
    // "hello" needs five letters and a terminator, so six bytes are just enough.
    char exact[6];
    EXPECT_EQ(key.readString("Text", exact, sizeof exact), Ok);
    EXPECT_STREQ(exact, "hello");
    EXPECT_EQ(key.readString("Text", 6), "hello");
    // The limit counts the terminator as well: 6 holds "hello" and 5 does not, and a text that
    // does not fit gives no value instead of a shortened one.
    EXPECT_EQ(key.readString("Text", 5), std::nullopt);
    EXPECT_EQ(key.readString("Number", 50), std::nullopt);
}

TEST_F(RegistryTest, ReadOnlyKeysRefuseChanges) {
    // The temporary key is closed at the end of the statement. It creates K on the way to Sub, and
    // the value "v" goes into Sub, not into K.
    Key::create(Root::CurrentUser, "K\\Sub").writeString("v", "1");
    Key key = Key::open(Root::CurrentUser, "K", Access::Read);
    ASSERT_TRUE(key);
    EXPECT_FALSE(key.writable());
    Result r = Ok;
    EXPECT_EQ(key.writeString("v", "2"), AccessDenied);
    // K itself has no value "v", yet the answer is AccessDenied and not NotFound: the right to
    // write is checked before the name is looked up.
    EXPECT_EQ(key.deleteValue("v"), AccessDenied);
    EXPECT_EQ(key.deleteSubKey("Sub"), AccessDenied);
    EXPECT_FALSE(key.createSubKey("New", Access::ReadWrite, &r));
    EXPECT_EQ(r, AccessDenied);
    // A key that was never opened is a different failure from one opened for reading.
    EXPECT_EQ(Key().writeString("v", "1"), InvalidHandle);
}

TEST_F(RegistryTest, DeletingAKeyTakesItsSubtreeAndEndsItsHandles) {
    Key deep = Key::create(Root::CurrentUser, "A\\B\\C");
    ASSERT_EQ(deep.writeString("v", "1"), Ok);
    Key root = Key::open(Root::CurrentUser, "", Access::ReadWrite);
    // The path may span several levels and ignores case. C goes with its parent, which is why the
    // handle on it below reports KeyDeleted although C was not named.
    EXPECT_EQ(root.deleteSubKey("a\\b"), Ok);
    EXPECT_EQ(root.deleteSubKey("A\\B"), NotFound);
    EXPECT_EQ(deep.writeString("v", "2"), KeyDeleted);
    EXPECT_EQ(deep.valueCount(), 0u);
    // Closing the changed key writes the deletion to the file; without it the reload would bring
    // the old subtree back.
    root.close();
    reload();
    EXPECT_TRUE(Key::open(Root::CurrentUser, "A", Access::Read));
    EXPECT_FALSE(Key::open(Root::CurrentUser, "A\\B", Access::Read));
    EXPECT_EQ(deep.writeString("v", "3"), KeyDeleted) << "its hive was dropped";
}

TEST_F(RegistryTest, NamesThatCannotBeStoredAreRefused) {
    Key key = Key::create(Root::CurrentUser, "K");
    Result r = Ok;
    EXPECT_EQ(key.writeString("two\nlines", "x"), InvalidParameter);
    EXPECT_FALSE(key.createSubKey("tab\there", Access::ReadWrite, &r));
    EXPECT_EQ(r, InvalidParameter);
    // A size of 3 with no data to read from is refused before anything is stored.
    EXPECT_EQ(key.setValue("v", Type::Binary, nullptr, 3), InvalidParameter);
}

TEST_F(RegistryTest, ClosingAChangedKeySavesAndAReadOnlyOneDoesNot) {
    Key::open(Root::CurrentUser, "", Access::Read).close();
    EXPECT_FALSE(test::exists(userHive())) << "nothing changed, nothing written";
    Key key = Key::create(Root::CurrentUser, "K");
    key.writeDword("n", 5);
    EXPECT_FALSE(test::exists(userHive())) << "saved when closed";
    key.close();
    // Numbers are written as eight hex digits, so 5 becomes 00000005.
    EXPECT_NE(test::readFile(userHive()).find("\"n\"=dword:00000005"), std::string::npos);
}

TEST_F(RegistryTest, ABatchSavesEverythingInOneWriteWhenItEnds) {
    {
        SaveBatch batch(Root::CurrentUser);
        // Each temporary key is closed at once, which would save the file three times without the
        // batch.
        for (const char* name : {"A", "A\\B", "C"})
            Key::create(Root::CurrentUser, name).writeDword("n", 1);
        EXPECT_FALSE(test::exists(userHive())) << "closed keys wait for the batch";
        { SaveBatch inner(Root::CurrentUser); }
        EXPECT_FALSE(test::exists(userHive())) << "an inner batch leaves it to the outer";
    }
    std::string text = test::readFile(userHive());
    // The closing bracket ties each text to the end of a key's own heading: "\\A]" is not found
    // inside "\\A\\B]", so a missing A would be noticed.
    for (const char* key : {"\\A]", "\\A\\B]", "\\C]"})
        EXPECT_NE(text.find(key), std::string::npos) << key;
}

TEST_F(RegistryTest, AKeyCrossesATableSlotAsAHandle) {
    // release() gives the handle up to the caller and adopt() takes it over, so back is the one
    // that closes it. The empty case works both ways: an empty key releases null, and adopting
    // null gives an empty key.
    pm_reg_key* handle = Key::create(Root::CurrentUser, "K").release();
    ASSERT_NE(handle, nullptr);
    Key back = Key::adopt(handle);
    EXPECT_EQ(back.path(), "K");
    EXPECT_EQ(Key().release(), nullptr);
    EXPECT_FALSE(Key::adopt(nullptr));
}

TEST_F(RegistryTest, ThreadsWritingAtOnceLoseNothing) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads run. Each thread
        // has its own key, T\0 to T\3, but they share the parent T and the hive, and each closed
        // key triggers a save, so changes and saves overlap.
        threads.emplace_back([t] {
            for (int i = 0; i < 20; ++i) {
                Key key = Key::create(Root::CurrentUser, "T\\" + std::to_string(t));
                key.writeDword("v" + std::to_string(i), uint32_t(i));
            }
        });
    }
    for (auto& th : threads)
        th.join();
    // The counts are taken from the file, so a save that left out another thread's values would
    // show: four keys with 20 values each, 80 in all.
    reload();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(
            Key::open(Root::CurrentUser, "T\\" + std::to_string(t), Access::Read).valueCount(),
            20u);
}

TEST_F(RegistryTest, HiveLocationsComeFromTheEnvironment) {
    // Clears the paths from SetUp, which would otherwise be used in place of the environment.
    setHivePath(Root::CurrentUser, "");
    setHivePath(Root::LocalMachine, "");
    {
        test::ScopedEnv config("XDG_CONFIG_HOME", dir.path());
        test::ScopedEnv program("PAGEMINT_PROGRAM_DIR", dir / "prog");
        EXPECT_EQ(hivePath(Root::CurrentUser), dir / "pagemint/user.reg");
        EXPECT_EQ(hivePath(Root::LocalMachine), dir / "prog/machine.reg");
        // The user's folder is made, private, on the first save.
        Key::create(Root::CurrentUser, "K").close();
        EXPECT_TRUE(test::exists(dir / "pagemint/user.reg"));
        setHivePath(Root::CurrentUser, "");
        // The two folder variables are still set at this point, so the results below show that a
        // variable naming the hive file itself wins over them.
        test::ScopedEnv user("PAGEMINT_USER_HIVE", dir / "elsewhere.reg");
        test::ScopedEnv machine("PAGEMINT_MACHINE_HIVE", dir / "m.reg");
        EXPECT_EQ(hivePath(Root::CurrentUser), dir / "elsewhere.reg");
        EXPECT_EQ(hivePath(Root::LocalMachine), dir / "m.reg");
    }
    setHivePath(Root::CurrentUser, "");
}

} // namespace
} // namespace pm::reg
