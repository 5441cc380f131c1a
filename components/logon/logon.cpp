// Halvex.so: reports the session's connect and disconnect to one host from a watcher thread.
#include <atomic>
#include <mutex>
#include <thread>

#include "pagemint/abi/logon.h"
#include "session_source.h"

namespace pm::logon {

namespace {

constexpr int kWaitMs = 200; // how long unregistering may wait for the watcher

struct Watcher {
    std::mutex mutex;
    std::thread thread;
    std::atomic<bool> stop{false};
    void* context = nullptr;
} watcher;

void watch(std::unique_ptr<SessionSource> source, PmSessionChangeFn notify, void* context) {
    // The host counts the session as connected until told otherwise, so that is where the
    // watcher starts: a session already away when watching began is reported at once.
    bool last = true;
    while (!watcher.stop) {
        const std::optional<bool> now = source->connected();
        if (now && *now != last && !watcher.stop) {
            last = *now;
            notify(context, last ? 1 : 2);
        }
        source->wait(kWaitMs);
    }
}

int32_t registerWindow(PmSessionChangeFn notify, void* context) {
    std::lock_guard lock(watcher.mutex);
    if (!notify || watcher.thread.joinable())
        return -1;
    std::unique_ptr<SessionSource> source = OpenSessionSource();
    if (!source)
        return 1;
    watcher.stop = false;
    watcher.context = context;
    watcher.thread = std::thread(watch, std::move(source), notify, context);
    return 0;
}

int32_t unregisterWindow(void* context) {
    std::lock_guard lock(watcher.mutex);
    if (!watcher.thread.joinable() || watcher.context != context)
        return -1;
    watcher.stop = true;
    watcher.thread.join();
    watcher.context = nullptr;
    return 0;
}

const PmLogonApi kTable{registerWindow, unregisterWindow};

} // namespace

} // namespace pm::logon

extern "C" __attribute__((visibility("default"))) const PmLogonApi* HalvexFunc() {
    return &pm::logon::kTable;
}
