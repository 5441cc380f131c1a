// The resource library as the program sees it: loaded by path, handshake, and every string,
// template, menu and picture the program asks for.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pagemint/abi/resources.h"
#include "platform/ui/template_format.h"

namespace {

// One loaded library serves all the tests, and api_ comes from inside it, so nothing obtained
// through api_ may be used after TearDownTestSuite closes the handle.
class ResourceLibrary : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a test, and
        // RTLD_LOCAL keeps the library's symbols out of the global scope.
        handle_ = dlopen(PM_PROGRAM_DIR "/quillonrsc.so", RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
        auto get = reinterpret_cast<PmResourceGetTableFn>(dlsym(handle_, "QuillonResources"));
        ASSERT_NE(get, nullptr);
        api_ = get();
        ASSERT_NE(api_, nullptr);
    }
    static void TearDownTestSuite() {
        if (handle_)
            dlclose(handle_);
        handle_ = nullptr;
        api_ = nullptr;
    }
    // Asks for the length first with no buffer, then reads into n + 1 bytes because the loader
    // ends the text with a zero, and finally cuts that zero off. A length of 0 gives an empty
    // string.
    static std::string text(uint32_t id) {
        int32_t n = api_->loadString(id, nullptr, 0);
        std::string s(static_cast<size_t>(n) + 1, '\0');
        api_->loadString(id, s.data(), n + 1);
        s.resize(static_cast<size_t>(n));
        return s;
    }
    // Splits each line into words, one row per line, leaving out empty lines and those starting
    // with #. A file that cannot be opened yields no rows.
    static std::vector<std::vector<std::string>> dataFile(const char* name) {
        std::ifstream in(std::string(PM_SOURCE_DIR "/tests/components/resources/") + name);
        std::vector<std::vector<std::string>> rows;
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#')
                continue;
            std::istringstream s(line);
            std::vector<std::string> row;
            std::string word;
            while (s >> word)
                row.push_back(word);
            rows.push_back(row);
        }
        return rows;
    }
    static void* handle_;
    static const PmResourceApi* api_;
};
void* ResourceLibrary::handle_ = nullptr;
const PmResourceApi* ResourceLibrary::api_ = nullptr;

TEST_F(ResourceLibrary, OnlyTheOneExportIsVisible) {
    EXPECT_EQ(dlsym(handle_, "loadString"), nullptr);
    // This is the mangled name of quillon::kStrings. It must be hidden as well, so that callers
    // depend on the function table and not on the library's data.
    EXPECT_EQ(dlsym(handle_, "_ZN7quillon8kStringsE"), nullptr);
}

TEST_F(ResourceLibrary, HandshakeAcceptsItsMajorVersionOnly) {
    const PmVersion ours{{1, 0, 0, 0}}, newerMinor{{1, 2, 0, 0}}, other{{2, 0, 0, 0}};
    EXPECT_EQ(api_->initialise(&ours), 0);
    EXPECT_EQ(api_->initialise(&newerMinor), 0);
    EXPECT_NE(api_->initialise(&other), 0);
    EXPECT_NE(api_->initialise(nullptr), 0);
}

// Each id of the data file exists, reads as plain text, and holds exactly its placeholders.
TEST_F(ResourceLibrary, EveryNamedStringExistsWithItsPlaceholders) {
    auto rows = dataFile("string_ids.txt");
    // Guards the loop below, which would pass without checking anything if the data file could not
    // be read.
    ASSERT_GT(rows.size(), 80u);
    for (const auto& row : rows) {
        uint32_t id = static_cast<uint32_t>(std::stoul(row.at(0)));
        std::string s = text(id);
        EXPECT_FALSE(s.empty()) << "string " << id << " is missing";
        std::set<std::string> expected;
        for (size_t i = 1; i < row.size(); ++i)
            if (row[i] != "-")
                expected.insert(row[i]);
        // Being a set, it counts a repeated placeholder once: "%1 of %2, %1" gives %1 and %2.
        // Comparing whole sets reports an extra placeholder as well as a missing one.
        std::set<std::string> found; // %1 .. %9 and %s
        for (size_t i = 0; i + 1 < s.size(); ++i)
            if (s[i] == '%' && ((s[i + 1] >= '1' && s[i + 1] <= '9') || s[i + 1] == 's'))
                found.insert(s.substr(i, 2));
        EXPECT_EQ(found, expected) << "string " << id << ": " << s;
    }
}

TEST_F(ResourceLibrary, StringLoaderCutsToTheBufferAtCharacterBoundaries) {
    std::string full = text(82);
    ASSERT_GT(full.size(), 20u);
    char small[11];
    // Filled with x so that the terminating zero must come from the loader.
    std::memset(small, 'x', sizeof small);
    // The result counts the bytes stored without the terminator: 11 bytes hold 10 of text, and a
    // buffer of 1 holds only the zero.
    EXPECT_EQ(api_->loadString(82, small, sizeof small), 10);
    EXPECT_EQ(std::string(small), full.substr(0, 10));
    EXPECT_EQ(api_->loadString(82, small, 1), 0);
    EXPECT_EQ(small[0], '\0');
    EXPECT_EQ(api_->loadString(99999, small, sizeof small), 0);
    // "Rotate by 180 degrees" is ASCII; a degree sign would be two bytes and never be split
    for (uint32_t id : {81u, 148u, 182u}) {
        std::string s = text(id);
        // Tries each size from room for the terminator alone up to room for the whole string. The
        // result may be shorter than size - 1, which lets the loader stop before a character that
        // does not fit, but it must be a prefix of the text.
        for (int32_t size = 1; size <= int32_t(s.size()) + 1; ++size) {
            std::vector<char> buf(static_cast<size_t>(size));
            int32_t n = api_->loadString(id, buf.data(), size);
            ASSERT_LT(n, size);
            EXPECT_EQ(buf[static_cast<size_t>(n)], '\0');
            EXPECT_EQ(std::string(buf.data()), s.substr(0, static_cast<size_t>(n)));
        }
    }
}

TEST_F(ResourceLibrary, TemplatesParseCleanlyAndHoldTheirControls) {
    for (const auto& row : dataFile("template_ids.txt")) {
        uint32_t id = static_cast<uint32_t>(std::stoul(row.at(0)));
        const char* t = api_->dialogTemplate(id);
        ASSERT_NE(t, nullptr) << "template " << id;
        std::string error;
        auto dialog = pm::ui::parseDialogTemplate(t, &error);
        ASSERT_TRUE(dialog) << "template " << id << ": " << error;
        EXPECT_EQ(dialog->id, id);
        EXPECT_TRUE(pm::ui::checkDialogTemplate(*dialog).empty());
        for (size_t i = 1; i < row.size(); ++i)
            EXPECT_NE(dialog->control(std::stoi(row[i])), nullptr)
                << "template " << id << " lacks control " << row[i];
    }
    EXPECT_EQ(api_->dialogTemplate(1), nullptr);
}

TEST_F(ResourceLibrary, PanelsAreChildDialogsAndTheMainWindowIsNot) {
    auto style = [&](uint32_t id) {
        return pm::ui::parseDialogTemplate(api_->dialogTemplate(id))->style;
    };
    EXPECT_FALSE(style(303) & pm::ui::WS_CHILD);
    for (uint32_t id : {311u, 313u, 331u, 310u, 308u, 312u, 338u})
        EXPECT_TRUE(style(id) & pm::ui::WS_CHILD) << id;
}

TEST_F(ResourceLibrary, TrayMenusCarryTheirCommands) {
    struct Case {
        uint32_t menu;
        std::vector<uint32_t> commands;
    };
    for (const Case& c : {Case{169, {40002, 40001}}, Case{171, {40003}}}) {
        const char* t = api_->menuTemplate(c.menu);
        ASSERT_NE(t, nullptr);
        auto menu = pm::ui::parseMenuTemplate(t);
        ASSERT_TRUE(menu);
        ASSERT_FALSE(menu->items.empty());
        ASSERT_TRUE(menu->items[0].popup); // the program shows the first popup
        // The order counts, as vectors are compared: menu 169 must list 40002 before 40001.
        // Separators and greyed entries are left out, so a greyed command would count as missing.
        std::vector<uint32_t> found;
        for (const auto& item : menu->items[0].children)
            if (!item.separator && !item.grayed)
                found.push_back(item.id);
        EXPECT_EQ(found, c.commands) << "menu " << c.menu;
    }
}

struct PngSize {
    int width = 0, height = 0;
};
// Reads the size from the PNG header: 8 signature bytes, then the IHDR chunk with its type at 12,
// width at 16 and height at 20, both big-endian. Bytes 00 00 00 18 (hex) give 24. Data that is too
// short or not a PNG gives 0 x 0, so the callers' checks fail.
PngSize pngSize(const uint8_t* data, uint32_t length) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (length < 24 || std::memcmp(data, signature, 8) != 0 || std::memcmp(data + 12, "IHDR", 4))
        return {};
    auto be = [&](int at) {
        return int(data[at]) << 24 | int(data[at + 1]) << 16 | int(data[at + 2]) << 8 |
               data[at + 3];
    };
    return {be(16), be(20)};
}

TEST_F(ResourceLibrary, EveryNamedPictureIsAPngOfTheSizeAskedFor) {
    const std::vector<uint32_t> icons = {108, 115, 129, 130, 131, 133, 175, 176, 177,
                                         314, 322, 323, 324, 325, 326, 327, 339, 342,
                                         345, 120, 121, 122, 123, 124, 125, 353};
    for (uint32_t id : icons) {
        for (int32_t want : {16, 24}) {
            uint32_t length = 0;
            int32_t w = 0, h = 0;
            const uint8_t* png = api_->image(PM_RESOURCE_ICON, id, want, &length, &w, &h);
            ASSERT_NE(png, nullptr) << "icon " << id;
            // The size in the PNG itself is compared with the reported w and h, and the width must
            // also be the one asked for.
            PngSize s = pngSize(png, length);
            EXPECT_EQ(s.width, w) << "icon " << id;
            EXPECT_EQ(s.height, h);
            EXPECT_EQ(w, want) << "icon " << id;
        }
    }
    for (uint32_t id : {116u, 162u}) {
        uint32_t length = 0;
        int32_t w = 0, h = 0;
        const uint8_t* png = api_->image(PM_RESOURCE_BITMAP, id, 0, &length, &w, &h);
        ASSERT_NE(png, nullptr) << "bitmap " << id;
        EXPECT_GT(pngSize(png, length).width, 0);
    }
    // the tab pictures of the scan settings dialog come in 75 by 32 as well
    uint32_t length = 0;
    int32_t w = 0, h = 0;
    ASSERT_NE(api_->image(PM_RESOURCE_ICON, 129, 75, &length, &w, &h), nullptr);
    EXPECT_EQ(w, 75);
    EXPECT_EQ(h, 32);
    EXPECT_EQ(api_->image(PM_RESOURCE_ICON, 9999, 16, &length, &w, &h), nullptr);
}

TEST_F(ResourceLibrary, ListsItsIds) {
    int32_t n = api_->listIds(PM_RESOURCE_DIALOG, nullptr, 0);
    std::vector<uint32_t> ids(static_cast<size_t>(n));
    // The call without a buffer returned the count, and the call that fills the buffer must agree
    // with it.
    ASSERT_EQ(api_->listIds(PM_RESOURCE_DIALOG, ids.data(), n), n);
    for (uint32_t id : {303u, 308u, 310u, 311u, 312u, 313u, 331u, 338u})
        EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    EXPECT_EQ(api_->listIds(PM_RESOURCE_MENU, nullptr, 0), 2);
}

// The tray icons lie in the program folder as icon files with several sizes.
TEST_F(ResourceLibrary, TrayIconFilesAreIconsWithSeveralSizes) {
    for (const char* name : {"Scanner_On.ico", "Scanner_Off.ico"}) {
        std::ifstream in(std::string(PM_PROGRAM_DIR "/") + name, std::ios::binary);
        ASSERT_TRUE(in) << name;
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        ASSERT_GE(bytes.size(), 6u);
        // The header is three little-endian 16-bit numbers: 0, then 1 for an icon, then the number
        // of images.
        EXPECT_EQ(bytes[0] | bytes[1] << 8, 0);
        EXPECT_EQ(bytes[2] | bytes[3] << 8, 1);
        int count = bytes[4] | bytes[5] << 8;
        EXPECT_GE(count, 3);
        for (int i = 0; i < count; ++i) {
            // Entries of 16 bytes follow the 6-byte header, so entry 2 starts at 38. Each holds
            // its data size at byte 8 and its offset in the file at byte 12.
            const uint8_t* e = bytes.data() + 6 + 16 * i;
            uint32_t size = e[8] | e[9] << 8 | e[10] << 16 | uint32_t(e[11]) << 24;
            uint32_t offset = e[12] | e[13] << 8 | e[14] << 16 | uint32_t(e[15]) << 24;
            ASSERT_LE(offset + size, bytes.size());
            // A width byte of 0 means 256, which does not fit in one byte. pngSize gives 0 for
            // other formats, so each image has to be a PNG.
            EXPECT_EQ(pngSize(bytes.data() + offset, size).width, e[0] ? e[0] : 256);
        }
    }
}

} // namespace
