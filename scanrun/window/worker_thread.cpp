// The one scan or preview worker's thread, kept joinable so that shut-down can wait for it
// before the libraries it calls are unloaded.
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/ui/window.h"
#include "scanrun/state/run_state.h"
#include "scanrun/window/main_window_state.h"
#include "scanrun/window/scan_thread_internal.h"

namespace pm::scanrun {

namespace {

std::mutex slotMutex;
std::thread slot;

} // namespace

bool LaunchWorker(void (*body)()) {
    std::lock_guard lock(slotMutex);
    // The previous worker gave up its claim as its last step; what is left of it ends at once.
    if (slot.joinable())
        slot.join();
    try {
        slot = std::thread(body);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void StopScanWorkers() {
    if (ScanWorkerRunning() || ScanBusy) {
        CancelRequested = true;
        // The worker may still wait for this thread (a message box, a sent message): keep
        // the loop running while it finishes.
        ui::pumpMessagesUntil([] { return !ScanWorkerRunning() && !ScanBusy; });
    }
    std::lock_guard lock(slotMutex);
    if (slot.joinable())
        slot.join();
}

} // namespace pm::scanrun
