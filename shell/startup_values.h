// Values the shell reads from its installation at start-up: the language table of
// "Language.ini", the "Explorer Tool", the application list, and the interface texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/registry.h"


namespace pm::shell {

// One language of "Language.ini": "name,code,count,value,value...".
struct Language {
    std::string name; // up to 99 characters
    uint16_t code = 0;
    std::vector<uint16_t> values; // at most 100
};

struct LanguageTable {
    uint32_t defaultIndex = 1;            // "Default" plus 1
    std::vector<Language> languages;      // index 0 is language 1; at most 99
};

LanguageTable ReadLanguageTable(const std::string& iniPath);
// Parses one "MainLanguage" entry; false for an empty one.
bool ParseLanguageEntry(std::string_view text, Language& out);

// An external image tool: "name,HKLM key path,value name or 0,suffix or 0".
struct ExternalTool {
    bool found = false;
    std::string name; // up to 149 characters
    std::string path;
};

// Resolves "name,key,value,suffix" through the machine registry; found when the path names
// an existing file.
ExternalTool ResolveRegisteredProgram(std::string_view fields);

// "%s(%s)" of the program and product names: every message box's title.
std::string ProductCaption();
// Replaces each "%s" or "%S": the first by `programName` unless `onlyCaption`, the others by
// ProductCaption(). The result is cut to 1023 bytes.
std::string FormatProductText(std::string_view text, std::string_view programName,
                              bool onlyCaption);
// Reads text `id` of `section` in "UI/String.ini"; id 158 gets "%1" replaced by the user
// root's "Product Name". Returns whether the text is non-empty.
bool LoadUiText(const char* section, int id, char* buffer, uint32_t size);
extern "C" int32_t LoadUiTextCallback(const char* section, int32_t id, char* buffer,
                                      uint32_t size);

void SetUiTextFile(const std::string& path);

// Copies every value and subkey of the source key into the destination, recursively; false
// as soon as a key cannot be opened or created. Keys already copied stay. With MissingOnly a
// value the destination already has keeps its data.
enum class CopyMode { Everything, MissingOnly };
bool CopyRegistryTree(reg::Root sourceRoot, std::string_view sourcePath, reg::Root destinationRoot,
                      std::string_view destinationPath, CopyMode mode = CopyMode::Everything);

// The first start's copy of the installation's settings: one atomic save of the whole tree,
// marked complete by a value written last. A start that finds the tree without the mark (an
// older or damaged copy) adds what is missing and leaves the user's own values alone.
enum class SettingsCopy { AlreadyComplete, New, Completed, Failed };
SettingsCopy EnsureUserSettingsTree(const std::string& settingsPath);

} // namespace pm::shell
