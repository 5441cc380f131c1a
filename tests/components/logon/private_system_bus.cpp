/*
 * Brings the bus up in stages, each waited for before the next: the daemon until its socket
 * accepts, then DBUS_SYSTEM_BUS_ADDRESS, then, if asked for, the mock until it owns logind's name.
 * A stage that fails leaves its reason in failure_ and ends the constructor. The session calls go
 * through Call, whose connection finds the bus by that variable, so they need a constructor that
 * ran through with the mock. A failed call is reported as a test failure, not thrown.
 */
#include "private_system_bus.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

namespace pm::test {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kMock = "org.freedesktop.DBus.Mock";
constexpr const char* kPython = "/usr/bin/python3";

// The condition is tested before the clock, so it runs at least once, and a success found just
// after the limit still counts.
bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds limit = 30s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// Connects instead of looking for the file: a Unix socket's file exists from bind on, but
// connections are refused until the daemon listens.
bool Connectable(const std::string& socket) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket.c_str());
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// A connection of this process to the bus named by DBUS_SYSTEM_BUS_ADDRESS.
struct Bus {
    sd_bus* bus = nullptr;
    // A failed open leaves bus null; the callers test for that, and sd_bus_flush_close_unref
    // accepts null.
    Bus() { sd_bus_open_system(&bus); }
    ~Bus() { sd_bus_flush_close_unref(bus); }
};

bool HasOwner(const char* name) {
    Bus b;
    // sd-bus stores a "b" as an int, so a C++ bool would be too small here. It stays 0, no owner,
    // when the call fails.
    int owned = 0;
    sd_bus_message* reply = nullptr;
    if (b.bus &&
        sd_bus_call_method(b.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "NameHasOwner", nullptr, &reply, "s", name) >= 0)
        sd_bus_message_read(reply, "b", &owned);
    sd_bus_message_unref(reply);
    return owned;
}

// Calls logind's `method`; the reply, when asked for, is read by `read`.
template <class... Args>
bool Call(const char* path, const char* interface, const char* method,
          const std::function<void(sd_bus_message*)>& read, const char* types, Args... args) {
    Bus b;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    // The arguments pass through C varargs, so each must have the type its letter in `types`
    // stands for: int for b, unsigned for u, const char* for s.
    const int r = b.bus ? sd_bus_call_method(b.bus, kLogind, path, interface, method, &error,
                                             &reply, types, args...)
                        : -1;
    if (r < 0)
        ADD_FAILURE() << method << ": " << (error.message ? error.message : "failed");
    else if (read)
        read(reply);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return r >= 0;
}

} // namespace

PrivateSystemBus::PrivateSystemBus(bool withLogind) {
    folder_ = fs::temp_directory_path() / ("pm-system-bus-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    if (::access("/usr/bin/dbus-daemon", X_OK) != 0) {
        failure_ = "no dbus-daemon (package dbus-daemon)";
        return;
    }
    const std::string socket = (folder_ / "bus").string();
    address_ = "unix:path=" + socket;
    // --session selects the session bus policy, which lets the mock take logind's name. --nofork
    // keeps the daemon in the process started here, which the destructor stops.
    daemon_ =
        Process::start({"/usr/bin/dbus-daemon", "--session", "--nofork", "--address=" + address_});
    if (!daemon_ || !WaitUntil([&] { return Connectable(socket); })) {
        failure_ = "dbus-daemon did not start";
        return;
    }
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
    if (!withLogind)
        return;
    if (!captureOutput({kPython, "-c", "import dbusmock"}, 30s)) {
        failure_ = "no python3-dbusmock for /usr/bin/python3";
        return;
    }
    const std::string log = (folder_ / "mock.log").string();
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    mock_ = Process::start({kPython, "-m", "dbusmock", "--system", "--template", "logind"}, {},
                           nullptr, log, out);
    ::close(out);
    if (!WaitUntil([] { return HasOwner(kLogind); }))
        failure_ = "the mock logind did not come up";
}

PrivateSystemBus::~PrivateSystemBus() {
    // The mock goes before the daemon it is connected to; a process that was not started is
    // skipped.
    for (Process* p : {&mock_, &daemon_})
        if (*p) {
            p->kill();
            p->wait();
        }
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    fs::remove_all(folder_);
}

std::string PrivateSystemBus::addSession(const char* id, bool active) {
    std::string path;
    Call(
        "/org/freedesktop/login1", kMock, "AddSession",
        [&](sd_bus_message* reply) {
            // The text belongs to the reply, which Call releases after this reader returns, hence
            // the copy. After a failed call the path stays empty.
            const char* text = "";
            if (sd_bus_message_read(reply, "s", &text) >= 0)
                path = text;
        },
        "ssusb", id, "seat0", 0u, "root", active ? 1 : 0);
    return path;
}

void PrivateSystemBus::setSession(const std::string& path, const char* property, bool value) {
    // The dictionary has one entry: the count 1, the property's name, then a variant of type b.
    EXPECT_TRUE(Call(path.c_str(), kMock, "UpdateProperties", nullptr, "sa{sv}",
                     "org.freedesktop.login1.Session", 1, property, "b", value ? 1 : 0));
}

void PrivateSystemBus::setUserDisplay(const char* id, const std::string& path) {
    EXPECT_TRUE(Call("/org/freedesktop/login1/user/0", "org.freedesktop.DBus.Properties", "Set",
                     nullptr, "ssv", "org.freedesktop.login1.User", "Display", "(so)", id,
                     path.c_str()));
}

} // namespace pm::test
