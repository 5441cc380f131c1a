// The default installation's settings tree as the user's own, in a private home, for the
// benchmarks that run program code without the program's start-up.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "platform/core/registry.h"
#include "settings/settings_root.h"
#include "settings/settings_store.h"

namespace pm::bench {

// Writes the machine hive of `programFolder` as `home`/user.reg (its keys moved to the current
// user), points both hives into `home`, opens the settings root and reads the settings
// start-up reads. False when the settings root does not open.
inline bool UseInstallationSettings(const std::string& programFolder, const std::string& home) {
    std::ostringstream text;
    text << std::ifstream(programFolder + "/machine.reg", std::ios::binary).rdbuf();
    std::string hive = text.str();
    for (size_t at = 0; (at = hive.find("[HKEY_LOCAL_MACHINE\\", at)) != std::string::npos;)
        hive.replace(at, 19, "[HKEY_CURRENT_USER");
    std::ofstream(home + "/user.reg", std::ios::binary) << hive;
    reg::setHivePath(reg::Root::LocalMachine, home + "/machine.reg");
    reg::setHivePath(reg::Root::CurrentUser, home + "/user.reg");
    if (!TheSettingsRoot().open("Software\\Tessary Corp\\Book Scanner"))
        return false;
    ReadStartupSettings(1);
    LoadProgramSettings();
    return true;
}

} // namespace pm::bench
