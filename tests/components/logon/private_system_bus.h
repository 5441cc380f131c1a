// A private system bus for tests: a dbus-daemon of the test's own, reached through
// DBUS_SYSTEM_BUS_ADDRESS, optionally with python3-dbusmock's logind template on it, and the
// calls that switch a session the way logind announces it. Each call opens its own
// connection, so a forked child (a program run) can drive the same bus.
#pragma once

#include <filesystem>
#include <string>

#include "platform/core/process.h"

namespace pm::test {

class PrivateSystemBus {
  public:
    explicit PrivateSystemBus(bool withLogind);
    ~PrivateSystemBus(); // stops the mock and the daemon, unsets DBUS_SYSTEM_BUS_ADDRESS

    // Empty when the bus (and the mock) run; otherwise why not (tests skip with it).
    const std::string& failure() const { return failure_; }
    const std::string& address() const { return address_; }

    // A session of user 0 on seat0, active or not; returns its object path.
    std::string addSession(const char* id, bool active);
    // Sets a boolean property of the session and announces it as logind does.
    void setSession(const std::string& path, const char* property, bool value);
    // The user's graphical session (what logind's User.Display names).
    void setUserDisplay(const char* id, const std::string& path);

  private:
    std::filesystem::path folder_;
    std::string address_, failure_;
    Process daemon_, mock_;
};

} // namespace pm::test
