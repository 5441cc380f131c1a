#include "settings/settings_root.h"

#include "settings/program_settings.h"

namespace pm {

bool SettingsRoot::attach(reg::Key userRoot) {
    close();
    if (!userRoot)
        return false;
    reg::Key product = userRoot.openSubKey(kProductKeyPath, reg::Access::ReadWrite);
    if (!product)
        return false;
    userRoot_ = std::move(userRoot);
    productKey_ = std::move(product);
    return true;
}

bool SettingsRoot::open(std::string_view path) {
    return attach(reg::Key::open(reg::Root::CurrentUser, path, reg::Access::ReadWrite));
}

void SettingsRoot::close() {
    productKey_.close();
    userRoot_.close();
}

SettingsRoot& TheSettingsRoot() {
    // Never destroyed: shut-down closes the keys while the registry is still alive, and a
    // destructor running after the registry's own statics must not touch a hive.
    static SettingsRoot* root = new SettingsRoot;
    return *root;
}

ProgramSettings& TheProgramSettings() {
    static ProgramSettings settings;
    return settings;
}

} // namespace pm
