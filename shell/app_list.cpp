// The application list: programs and plug-ins the installation offers to the Scan job.
//
// Each "App%d" value of the product key reads "kind,name,...": kind 0 names a program through
// a machine registry value, kinds 1 and 2 name a plug-in library that exports "IS_Interface"
// or "OCR_Interface". A plug-in is asked to initialise with the product key, a data block it
// fills and the interface-text callback; one that leaves the block's first word 0 declines.
#include <sys/stat.h>

#include <cstring>

#include "settings/settings_root.h"
#include "shell/libraries.h"
#include "shell/startup_values.h"

namespace pm::shell {

namespace {

constexpr size_t kMaxEntries = 20;
constexpr size_t kDataSize = 3520;

using PluginInit = int32_t (*)(void* productKey, void* data,
                               int32_t (*text)(const char*, int32_t, char*, uint32_t));
using PluginRelease1 = int32_t (*)();
using PluginRelease2 = int32_t (*)(void* productKey, void* data);

std::vector<std::string> splitComma(std::string_view text) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        size_t end = text.find(',', start);
        fields.emplace_back(text.substr(start, end == text.npos ? text.npos : end - start));
        if (end == text.npos) break;
        start = end + 1;
    }
    return fields;
}

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

void releasePlugin(AppListEntry& entry) {
    if (!entry.table) return;
    void* productKey = &TheSettingsRoot().productKey();
    if (entry.kind == 1 && entry.table[2])
        reinterpret_cast<PluginRelease1>(entry.table[2])();
    else if (entry.kind == 2 && entry.table[2])
        reinterpret_cast<PluginRelease2>(entry.table[2])(productKey, entry.data.data());
    entry.table = nullptr;
}

bool loadPlugin(AppListEntry& entry, const std::string& path) {
    if (!fileExists(path) || !entry.library.load(path)) return false;
    using GetTable = void* const* (*)();
    auto get = entry.library.function<GetTable>(entry.kind == 1 ? "IS_Interface" : "OCR_Interface");
    void* const* table = get ? get() : nullptr;
    if (!table || !table[0]) {
        entry.library.unload();
        return false;
    }
    entry.table = table;
    entry.data.assign(kDataSize, 0);
    reinterpret_cast<PluginInit>(table[0])(&TheSettingsRoot().productKey(), entry.data.data(),
                                           LoadUiTextCallback);
    uint32_t first = 0;
    std::memcpy(&first, entry.data.data(), sizeof first);
    if (first == 0) {
        // Declined: released at once; the library stays loaded until exit.
        releasePlugin(entry);
        return false;
    }
    return true;
}

} // namespace

void LoadAppList() {
    auto& libs = TheLibraries();
    libs.appList.clear();
    libs.currentApp = -1;
    auto& root = TheSettingsRoot();
    if (!root) return;
    char current[150] = {};
    root.productKey().readString("Current AP", current, sizeof current);
    for (int i = 1; libs.appList.size() < kMaxEntries; ++i) {
        char value[500] = {};
        if (root.productKey().readString("App" + std::to_string(i), value, sizeof value) !=
            reg::Ok)
            break;
        auto fields = splitComma(value);
        if (fields.size() < 3 || fields[0].size() != 1) continue;
        AppListEntry entry;
        entry.kind = fields[0][0] - '0';
        entry.name = fields[1].substr(0, 151);
        bool added = false;
        if (entry.kind == 0 && fields.size() >= 5) {
            ExternalTool program = ResolveRegisteredProgram(
                entry.name + "," + fields[2] + "," + fields[3] + "," + fields[4]);
            entry.programPath = program.path;
            added = program.found;
        } else if (entry.kind == 1 || entry.kind == 2) {
            added = loadPlugin(entry, fields[2]);
        }
        if (!added) {
            // A plug-in that declined keeps its library loaded until exit.
            if (entry.library.loaded()) libs.declinedPlugins.push_back(std::move(entry.library));
            continue;
        }
        if (entry.name == current) libs.currentApp = static_cast<int>(libs.appList.size());
        libs.appList.push_back(std::move(entry));
    }
}

void UnloadAppList() {
    auto& libs = TheLibraries();
    for (auto& entry : libs.appList) {
        releasePlugin(entry);
        entry.library.unload();
    }
    libs.appList.clear();
    libs.declinedPlugins.clear();
    libs.currentApp = -1;
}

} // namespace pm::shell
