/*
 * Turns stored text into the values start-up needs: the language table, the external tool, the
 * product caption and the interface strings, and gives each user a copy of the machine's settings.
 * Most functions stand alone and return a plain result, but LoadUiText depends on a file path set
 * through SetUiTextFile and on the common library's table. EnsureUserSettingsTree drives the
 * recursive CopyRegistryTree inside one save batch and marks the tree once it is complete.
 */
#include "shell/startup_values.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "platform/core/ini.h"
#include "settings/program_settings.h"
#include "settings/settings_root.h"
#include "shell/libraries.h"

namespace pm::shell {

namespace {

std::string& uiTextFile() {
    // Empty until SetUiTextFile is called; every LoadUiText call reads it.
    static std::string file;
    return file;
}

bool fileExists(const std::string& path) {
    struct stat st {};
    // Stricter than a bare stat: an empty path and a folder both give false.
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string_view> splitFields(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    // The test allows start to equal the size, so a trailing separator yields a last empty field:
    // "a,,b," gives "a", "", "b" and "". Empty text gives one empty field. The fields are views,
    // so the text must outlive them.
    while (start <= text.size()) {
        size_t end = text.find_first_of(separators, start);
        if (end == std::string_view::npos) end = text.size();
        fields.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

} // namespace

// The form is name, code, count, values: "English,9,2,1033,2057" gives code 9 and the values 1033
// and 2057. Only empty text returns false, and it leaves out untouched; a name alone is valid.
bool ParseLanguageEntry(std::string_view text, Language& out) {
    if (text.empty()) return false;
    auto comma = text.find(',');
    out.name = std::string(text.substr(0, std::min<size_t>(comma, 99)));
    out.code = 0;
    out.values.clear();
    if (comma == std::string_view::npos) return true;
    std::vector<uint16_t> numbers;
    for (auto field : splitFields(text.substr(comma + 1), ", ")) {
        // Comma and space both separate, so "9, 2" has an empty field between them, which must not
        // count as a number.
        if (field.empty()) continue;
        unsigned long value = 0;
        for (char c : field) {
            // Reading stops at the first other character: "12x" gives 12, and "x" gives 0 but
            // still takes its place in the list.
            if (c < '0' || c > '9') break;
            value = value * 10 + static_cast<unsigned>(c - '0');
            if (value > 0xFFFFFFFFul) break;
        }
        numbers.push_back(static_cast<uint16_t>(value));
    }
    if (numbers.empty()) return true;
    out.code = numbers[0];
    // The count comes from the file, so it is capped at 100.
    size_t count = numbers.size() > 1 ? std::min<size_t>(numbers[1], 100) : 0;
    // A list shorter than its count gives 0 for the missing values.
    for (size_t i = 0; i < count; ++i)
        out.values.push_back(i + 2 < numbers.size() ? numbers[i + 2] : 0);
    return true;
}

LanguageTable ReadLanguageTable(const std::string& iniPath) {
    LanguageTable table;
    int count = ini::getProfileInt("MainLanguage", "Number", 0, iniPath);
    // The file counts the default from 0 and the table from 1, like the entry keys: 0, or a
    // missing value, becomes 1.
    table.defaultIndex = static_cast<uint32_t>(ini::getProfileInt("MainLanguage", "Default", 0, iniPath)) + 1;
    for (int i = 1; i <= count && i <= 99; ++i) {
        char buffer[1024];
        ini::getProfileString("MainLanguage", std::to_string(i).c_str(), "", buffer, sizeof buffer,
                              iniPath);
        Language language;
        // The result is ignored on purpose: an empty entry still takes a place, so key "3" stays
        // at index 2.
        ParseLanguageEntry(buffer, language);
        table.languages.push_back(std::move(language));
    }
    return table;
}

// The four fields are name, machine key, value name and suffix. A "0" as value name means the
// key's default value, and as suffix it means none. With a stored "/opt/x" and the suffix "/run"
// the path becomes "/opt/x/run".
ExternalTool ResolveRegisteredProgram(std::string_view fields) {
    ExternalTool tool;
    auto parts = splitFields(fields, ",");
    if (parts.size() < 4) return tool;
    // Set before the lookup, so a tool whose key or value is missing still carries its name.
    tool.name = std::string(parts[0].substr(0, 149));
    reg::Key key = reg::Key::open(reg::Root::LocalMachine, parts[1], reg::Access::Read);
    if (!key) return tool;
    std::string valueName = parts[2] == "0" ? std::string() : std::string(parts[2]);
    auto path = key.readString(valueName, 260);
    if (!path) return tool;
    if (parts[3] != "0") *path += std::string(parts[3]);
    tool.path = *path;
    tool.found = fileExists(tool.path);
    return tool;
}

std::string ProductCaption() {
    const auto& s = TheProgramSettings();
    return std::string(s.programName) + "(" + s.productName + ")";
}

std::string FormatProductText(std::string_view text, std::string_view programName,
                              bool onlyCaption) {
    std::string caption = ProductCaption();
    std::string out;
    bool first = true;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == 's' || text[i + 1] == 'S')) {
            // Only the first placeholder takes programName, and only without onlyCaption; later
            // ones get the caption. With "Scan" as the name, "%s: %s" becomes "Scan: " followed by
            // the caption.
            out += (first && !onlyCaption) ? std::string(programName) : caption;
            first = false;
            ++i;
        } else {
            out += text[i];
        }
    }
    if (out.size() > 1023) out.resize(1023);
    return out;
}

void SetUiTextFile(const std::string& path) { uiTextFile() = path; }

bool LoadUiText(const char* section, int id, char* buffer, uint32_t size) {
    if (!buffer || size == 0) return false;
    // Emptied first, so the caller finds a valid empty string after any failure.
    buffer[0] = '\0';
    const CommonApi* common = TheLibraries().commonApi;
    if (!common || !common->readIniText) return false;
    char key[16];
    std::snprintf(key, sizeof key, "%d", id);
    common->readIniText(uiTextFile().c_str(), section, key, "", buffer, size);
    // Only this text holds a placeholder for the product name. With no settings root open the name
    // stays empty and "%1" simply disappears.
    if (id == 158) {
        std::string text(buffer);
        auto at = text.find("%1");
        if (at != std::string::npos) {
            char name[150] = {};
            if (auto& root = TheSettingsRoot(); root)
                root.userRoot().readString("Product Name", name, sizeof name);
            text.replace(at, 2, name);
            // Written from the separate copy, since buffer was the source of the text; a result
            // too long for the caller's size is cut.
            std::snprintf(buffer, size, "%s", text.c_str());
        }
    }
    return buffer[0] != '\0';
}

extern "C" int32_t LoadUiTextCallback(const char* section, int32_t id, char* buffer,
                                      uint32_t size) {
    // Gives the C++ result as 1 or 0 behind a C interface.
    return LoadUiText(section, id, buffer, size) ? 1 : 0;
}

// Copies the values of one key, then calls itself for each subkey. A false result does not undo
// what was already copied.
bool CopyRegistryTree(reg::Root sourceRoot, std::string_view sourcePath, reg::Root destinationRoot,
                      std::string_view destinationPath, CopyMode mode) {
    reg::Key source = reg::Key::open(sourceRoot, sourcePath, reg::Access::Read);
    if (!source)
        return false;
    reg::Key destination = reg::Key::create(destinationRoot, destinationPath);
    if (!destination)
        return false;
    std::string name;
    for (uint32_t i = 0;; ++i) {
        reg::Type type = reg::Type::None;
        std::vector<uint8_t> data;
        if (source.enumValue(i, name, &type, &data) != reg::Ok)
            break;
        if (name.size() > 299)
            continue;
        // Any answer but NotFound counts as present, so a user's value is kept even when the query
        // fails for another reason.
        if (mode == CopyMode::MissingOnly &&
            destination.queryValue(name, nullptr, nullptr, nullptr) != reg::NotFound)
            continue;
        destination.setValue(name, type, data.data(), static_cast<uint32_t>(data.size()));
    }
    uint32_t count = source.subKeyCount();
    for (uint32_t i = 0; i < count; ++i) {
        if (source.enumSubKey(i, name) != reg::Ok)
            return false;
        std::string from = std::string(sourcePath) + "\\" + name;
        std::string to = std::string(destinationPath) + "\\" + name;
        if (!CopyRegistryTree(sourceRoot, from, destinationRoot, to, mode))
            return false;
    }
    return true;
}

namespace {
// Once this value is 1 in a user tree that loads without error, later starts skip the copy.
constexpr const char* kCopiedMark = "Installation Copied";
}

SettingsCopy EnsureUserSettingsTree(const std::string& settingsPath) {
    bool exists = false;
    {
        reg::Key user = reg::Key::open(reg::Root::CurrentUser, settingsPath, reg::Access::Read);
        uint32_t mark = 0;
        exists = static_cast<bool>(user);
        // A settings file that did not load properly is completed again, even if the mark can be
        // read.
        bool sound = reg::loadResult(reg::Root::CurrentUser) == reg::Ok;
        if (exists && sound && user.readDword(kCopiedMark, mark) == reg::Ok && mark == 1)
            return SettingsCopy::AlreadyComplete;
    }
    // Nothing reaches the file before the mark is set: a kill leaves the old file whole.
    reg::SaveBatch batch(reg::Root::CurrentUser);
    bool copied =
        CopyRegistryTree(reg::Root::LocalMachine, settingsPath, reg::Root::CurrentUser,
                         settingsPath, exists ? CopyMode::MissingOnly : CopyMode::Everything);
    if (copied) {
        // The mark is written last and only after a full copy, so an incomplete one is taken up
        // again at the next start.
        reg::Key user =
            reg::Key::open(reg::Root::CurrentUser, settingsPath, reg::Access::ReadWrite);
        copied = user && user.writeDword(kCopiedMark, 1) == reg::Ok;
    }
    // Runs after a failed copy too, so the values that did arrive are saved; a failed save turns
    // the result into Failed.
    if (batch.commit() != reg::Ok)
        copied = false;
    if (!copied)
        return SettingsCopy::Failed;
    return exists ? SettingsCopy::Completed : SettingsCopy::New;
}

} // namespace pm::shell
