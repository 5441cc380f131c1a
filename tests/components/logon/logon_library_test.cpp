// The logon library's sd-bus path: a private dbus-daemon stands for the system bus and
// python3-dbusmock's logind template for logind, so the session is switched away, locked and
// given back the way logind announces it (PropertiesChanged on the session object).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "pagemint/abi/logon.h"
#include "platform/core/library.h"
#include "private_system_bus.h"

namespace {

using namespace std::chrono_literals;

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
        pm::test::PrivateSystemBus bus(true);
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
        pm::test::PrivateSystemBus bus(false);
        if (!bus.failure().empty())
            GTEST_SKIP() << bus.failure();
        EXPECT_EQ(api->registerWindow(&Host::notify, &host), 1);
    }
    EXPECT_EQ(api->unregisterWindow(&host), -1);
    EXPECT_TRUE(host.events.empty());
}

} // namespace
