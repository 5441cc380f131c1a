// The common service library: memory release for blocks the other libraries hand out, the
// location of the installation's settings, and INI text look-up.
//
// The settings root is named by the installation: "module.ini" beside the KARST library,
// section "System", value "Settings Root". An installation without it uses the default path.
#include <cstdlib>
#include <cstring>
#include <string>

#include "pagemint/abi/tables.h"
#include "platform/core/ini.h"
#include "platform/core/registry.h"

#define PM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr const char* kDefaultSettingsRoot = "Software\\Tessary Corp\\Book Scanner";

int32_t initialise(const PmVersion* version) {
    if (!version) return -1;
    const PmVersion expected{{0, 9, 1, 0}};
    return std::memcmp(version, &expected, sizeof expected) == 0 ? 0 : -1;
}

int32_t releaseBlock(PmMemoryBlock* block) {
    if (!block || block->kind != 2) return -1;
    std::free(block->pointer);
    block->pointer = nullptr;
    return 0;
}

void* openSettingsRoot(int32_t, const char* karstPath, char* keyPath) {
    if (!karstPath || !keyPath) return nullptr;
    std::string folder(karstPath);
    auto slash = folder.find_last_of('/');
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
    std::string path = pm::ini::profileString("System", "Settings Root", kDefaultSettingsRoot,
                                              folder + "module.ini");
    if (path.empty() || path.size() >= 1024) return nullptr;
    auto key = pm::reg::Key::open(pm::reg::Root::LocalMachine, path, pm::reg::Access::Read);
    if (!key) return nullptr;
    std::memcpy(keyPath, path.c_str(), path.size() + 1);
    return new pm::reg::Key(std::move(key));
}

uint32_t readIniText(const char* file, const char* section, const char* key,
                     const char* defaultText, char* buffer, uint32_t size) {
    if (!file || !buffer || size == 0) return 0;
    return pm::ini::getProfileString(section, key, defaultText, buffer, size, file);
}

const CommonApi kTable = [] {
    CommonApi table{};
    table.initialise = initialise;
    table.releaseBlock = releaseBlock;
    table.openSettingsRoot = openSettingsRoot;
    table.readIniText = readIniText;
    return table;
}();

} // namespace

PM_EXPORT const CommonApi* CommonService() { return &kTable; }

// The key that openSettingsRoot returns is closed here, where it was made.
PM_EXPORT void CommonService_CloseKey(void* key) { delete static_cast<pm::reg::Key*>(key); }
