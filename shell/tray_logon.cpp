// Whether the user's logon is connected: the logon-notification library (Halvex.so of the
// program folder, components/logon) reports the session's switches and locks. While it is
// disconnected the tray window neither checks the scanner nor polls its buttons.
#include "pagemint/abi/logon.h"
#include "platform/core/library.h"
#include "platform/core/system.h"
#include "platform/ui/window.h"
#include "shell/buttons.h"
#include "shell/libraries.h"
#include "shell/tray_internal.h"

namespace pm::shell {

namespace {

LoadedLibrary& logonLibrary() {
    static LoadedLibrary library;
    return library;
}

const PmLogonApi* logonApi = nullptr;

// The library's watcher thread: the change reaches the window through its queue.
void sessionChanged(void* context, int32_t event) {
    ui::postMessage(ui::Hwnd{static_cast<uint32_t>(reinterpret_cast<uintptr_t>(context))},
                    WM_WTSSESSION_CHANGE, static_cast<ui::WPARAM>(event));
}

} // namespace

void StartLogonTracking() {
    const sys::WindowsVersion version = sys::windowsVersion();
    if (version.major < 5 || version.minor < 1) // the version rule of the notifications
        return;
    LoadedLibrary& library = logonLibrary();
    if (!library.load(TheShellState().programFolder + "Halvex.so"))
        return;
    auto getTable = library.function<PmLogonGetTableFn>("HalvexFunc");
    logonApi = getTable ? getTable() : nullptr;
    if (!logonApi || !logonApi->registerWindow) {
        logonApi = nullptr;
        library.unload();
        return;
    }
    void* context = reinterpret_cast<void*>(static_cast<uintptr_t>(Tray().window.value));
    // No bus or no logind: nothing will be reported and the logon counts as connected.
    const int32_t result = logonApi->registerWindow(sessionChanged, context);
    Trace(result == 0 ? "logon tracking started" : "logon tracking unavailable");
}

void StopLogonTracking() {
    if (!logonApi)
        return;
    if (logonApi->unregisterWindow)
        logonApi->unregisterWindow(
            reinterpret_cast<void*>(static_cast<uintptr_t>(Tray().window.value)));
    logonApi = nullptr;
    logonLibrary().unload();
}

void SessionChanged(uint32_t event) {
    TrayState& tray = Tray();
    if (event == 1 || event == 3) {
        tray.userConnected = true;
        Trace("logon connected");
        if (TheLibraries().scannerReady)
            SetLamps();
    } else if (event == 2 || event == 4) {
        tray.userConnected = false;
        Trace("logon disconnected");
    }
}

} // namespace pm::shell
