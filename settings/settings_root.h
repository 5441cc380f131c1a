// The two keys every settings read and write goes through, open for the life of the process:
// the user root (HKEY_CURRENT_USER under the path the common service library names) and its
// product key "Orvik Plus\Pagemint".
#pragma once

#include <string_view>

#include "platform/core/registry.h"

namespace pm {

inline constexpr std::string_view kProductKeyPath = "Orvik Plus\\Pagemint";

class SettingsRoot {
  public:
    // Takes the open user root and opens its product key for reading and writing. Returns
    // false (and holds nothing) when either cannot be had.
    bool attach(reg::Key userRoot);
    // Opens the user root at `path` of HKEY_CURRENT_USER for reading and writing, then attaches.
    bool open(std::string_view path);
    void close();

    explicit operator bool() const { return userRoot_ && productKey_; }
    const reg::Key& userRoot() const { return userRoot_; }
    reg::Key& userRoot() { return userRoot_; }
    const reg::Key& productKey() const { return productKey_; }
    reg::Key& productKey() { return productKey_; }

  private:
    reg::Key userRoot_;
    reg::Key productKey_;
};

// The process-wide pair that start-up opens and shut-down closes.
SettingsRoot& TheSettingsRoot();

} // namespace pm
