// The logon library's sd-bus path: a private dbus-daemon stands for the system bus and
// python3-dbusmock's logind template for logind, so the session is switched away, locked and
// given back the way logind announces it (PropertiesChanged on the session object).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "pagemint/abi/logon.h"
#include "platform/core/library.h"
#include "platform/core/process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kMock = "org.freedesktop.DBus.Mock";
constexpr const char* kPython = "/usr/bin/python3";

bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds limit = 30s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// A dbus-daemon of our own, reached through DBUS_SYSTEM_BUS_ADDRESS, optionally with the mock
// logind on it.
class PrivateSystemBus {
  public:
    explicit PrivateSystemBus(bool withLogind) {
        folder_ = fs::temp_directory_path() / ("pm-logon-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        if (::access("/usr/bin/dbus-daemon", X_OK) != 0) {
            failure_ = "no dbus-daemon (package dbus-daemon)";
            return;
        }
        const std::string socket = (folder_ / "bus").string();
        address_ = "unix:path=" + socket;
        daemon_ = pm::Process::start(
            {"/usr/bin/dbus-daemon", "--session", "--nofork", "--address=" + address_});
        if (!daemon_ || !WaitUntil([&] { return connectable(socket); })) {
            failure_ = "dbus-daemon did not start";
            return;
        }
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
        if (!withLogind)
            return;
        if (!pm::captureOutput({kPython, "-c", "import dbusmock"}, 30s)) {
            failure_ = "no python3-dbusmock for /usr/bin/python3";
            return;
        }
        const std::string log = (folder_ / "mock.log").string();
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        mock_ = pm::Process::start({kPython, "-m", "dbusmock", "--system", "--template", "logind"},
                                   {}, nullptr, log, out);
        ::close(out);
        if (sd_bus_open_system(&bus_) < 0 || !WaitUntil([&] { return hasOwner(kLogind); }))
            failure_ = "the mock logind did not come up";
    }
    ~PrivateSystemBus() {
        sd_bus_flush_close_unref(bus_);
        for (pm::Process* p : {&mock_, &daemon_})
            if (*p) {
                p->kill();
                p->wait();
            }
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        fs::remove_all(folder_);
    }

    const std::string& failure() const { return failure_; }

    // A session of user 0 on seat0, active or not; returns its object path.
    std::string addSession(const char* id, bool active) {
        sd_bus_message* reply = nullptr;
        const char* path = "";
        EXPECT_TRUE(call("/org/freedesktop/login1", kMock, "AddSession", &reply, "ssusb", id,
                         "seat0", 0u, "root", active ? 1 : 0));
        if (reply)
            sd_bus_message_read(reply, "s", &path);
        std::string result = path;
        sd_bus_message_unref(reply);
        return result;
    }
    // Sets a boolean property of the session and announces it as logind does.
    void setSession(const std::string& path, const char* property, bool value) {
        EXPECT_TRUE(call(path.c_str(), kMock, "UpdateProperties", nullptr, "sa{sv}",
                         "org.freedesktop.login1.Session", 1, property, "b", value ? 1 : 0));
    }
    // The user's graphical session (what logind's User.Display names).
    void setUserDisplay(const char* id, const std::string& path) {
        EXPECT_TRUE(call("/org/freedesktop/login1/user/0", "org.freedesktop.DBus.Properties", "Set",
                         nullptr, "ssv", "org.freedesktop.login1.User", "Display", "(so)", id,
                         path.c_str()));
    }

  private:
    static bool connectable(const std::string& socket) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket.c_str());
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return ok;
    }
    bool hasOwner(const char* name) {
        int owned = 0;
        sd_bus_message* reply = nullptr;
        if (sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "NameHasOwner", nullptr, &reply, "s",
                               name) >= 0)
            sd_bus_message_read(reply, "b", &owned);
        sd_bus_message_unref(reply);
        return owned;
    }
    template <class... Args>
    bool call(const char* path, const char* interface, const char* method, sd_bus_message** reply,
              const char* types, Args... args) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        const int r = sd_bus_call_method(bus_, kLogind, path, interface, method, &error, reply,
                                         types, args...);
        if (r < 0)
            ADD_FAILURE() << method << ": " << (error.message ? error.message : "failed");
        sd_bus_error_free(&error);
        return r >= 0;
    }

    fs::path folder_;
    std::string address_, failure_;
    pm::Process daemon_, mock_;
    sd_bus* bus_ = nullptr;
};

// What the host of the library sees: the events in order.
struct Host {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> events;

    static void notify(void* self, int32_t event) {
        auto* host = static_cast<Host*>(self);
        std::lock_guard lock(host->mutex);
        host->events.push_back(event);
        host->changed.notify_all();
    }
    // Waits (generously) until `count` events came.
    std::vector<int> waitFor(size_t count) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 30s, [&] { return events.size() >= count; });
        return events;
    }
};

class LogonLibrary : public ::testing::Test {
  protected:
    void SetUp() override {
        ::unsetenv("PAGEMINT_LOGON_SOURCE");
        ::unsetenv("XDG_SESSION_ID");
        ASSERT_TRUE(library.load(PM_PROGRAM_DIR "/Halvex.so")) << library.error();
        auto table = library.function<PmLogonGetTableFn>("HalvexFunc");
        ASSERT_NE(table, nullptr);
        api = table();
    }
    void TearDown() override { ::unsetenv("XDG_SESSION_ID"); }

    pm::LoadedLibrary library;
    const PmLogonApi* api = nullptr;
};

// Switching the user away, locking the seat and coming back, for a session found by its id
// and for the user's graphical session found through logind's User.Display (that one already
// switched away when watching begins).
TEST_F(LogonLibrary, FollowsTheSessionOverTheSystemBus) {
    for (const bool byId : {true, false}) {
        SCOPED_TRACE(byId ? "XDG_SESSION_ID" : "the user's display session, away at first");
        PrivateSystemBus bus(true);
        if (!bus.failure().empty())
            GTEST_SKIP() << bus.failure();
        const std::string session = bus.addSession("c7", byId);
        if (byId)
            ::setenv("XDG_SESSION_ID", "c7", 1);
        else
            bus.setUserDisplay("c7", session);

        Host host;
        ASSERT_EQ(api->registerWindow(&Host::notify, &host), 0);
        if (byId)
            bus.setSession(session, "Active", false); // another user took the seat
        EXPECT_EQ(host.waitFor(1), (std::vector<int>{2}));
        bus.setSession(session, "Active", true);
        EXPECT_EQ(host.waitFor(2), (std::vector<int>{2, 1}));
        bus.setSession(session, "LockedHint", true); // locked while still the active session
        EXPECT_EQ(host.waitFor(3), (std::vector<int>{2, 1, 2}));
        bus.setSession(session, "Active", false); // still away: nothing new to tell
        bus.setSession(session, "Active", true);
        bus.setSession(session, "LockedHint", false);
        EXPECT_EQ(host.waitFor(4), (std::vector<int>{2, 1, 2, 1}));
        EXPECT_EQ(api->unregisterWindow(&host), 0);

        // After unregistering nothing more is reported.
        bus.setSession(session, "Active", false);
        std::this_thread::sleep_for(500ms);
        std::lock_guard lock(host.mutex);
        EXPECT_EQ(host.events.size(), 4u);
    }
}

// No system bus, or a bus without logind: the library has nothing to watch and says so, and
// the host counts the session as always connected.
TEST_F(LogonLibrary, NoBusOrNoLogindMeansNoWatching) {
    Host host;
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/pm-no-bus", 1);
    EXPECT_EQ(api->registerWindow(&Host::notify, &host), 1);
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    {
        PrivateSystemBus bus(false);
        if (!bus.failure().empty())
            GTEST_SKIP() << bus.failure();
        EXPECT_EQ(api->registerWindow(&Host::notify, &host), 1);
    }
    EXPECT_EQ(api->unregisterWindow(&host), -1);
    EXPECT_TRUE(host.events.empty());
}

} // namespace
