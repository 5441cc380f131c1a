#include "shell/tray_window.h"

#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/shell_dialogs.h"
#include "platform/ui/resources.h"
#include "platform/ui/tray.h"
#include "platform/ui/window.h"
#include "settings/job_info.h"
#include "settings/program_settings.h"
#include "shell/libraries.h"

namespace pm::shell {

namespace {

using namespace pm::ui;

constexpr uint32_t kCmdExit1 = 40001, kCmdOpen = 40002, kCmdExit2 = 40003;
constexpr uint32_t kWmActivateApp = 0x001C;
constexpr uint32_t kWmButtonPressed = WM_APP + 1;
constexpr int kStringConfirmExit = 132;

struct TrayState {
    Hwnd window;
    MainWindowHooks hooks;
    uint32_t trayCallback = 0;
    uint32_t instanceMessage = 0;
    bool scannerOnline = false;
    bool iconOnline = true, iconOffline = true;
    std::unique_ptr<instance::Mailbox> mailbox;
} tray;

void showIcon(bool online, bool add) {
    const auto& state = TheShellState();
    const auto& settings = TheProgramSettings();
    TrayIcon icon;
    icon.owner = tray.window;
    icon.id = 0;
    icon.callbackMessage = tray.trayCallback;
    icon.icon = ImageRef::file(online ? state.trayIconOn : state.trayIconOff);
    icon.tip = std::string(online ? settings.onLineTooltips : settings.offLineTooltips).substr(0, 63);
    if (add)
        trayAdd(icon);
    else
        trayModify(icon);
}

void statusCheck() {
    auto& libs = TheLibraries();
    if (InitialiseScanner() != 0) return;
    bool online = libs.scannerApi->status && libs.scannerApi->status() == 0;
    if (online) {
        if (!tray.scannerOnline) {
            tray.scannerOnline = true;
            if (!libs.advancedDriver) setTimer(tray.window, kButtonPollTimer, 100);
        }
        if (tray.iconOffline) {
            tray.iconOffline = false;
            showIcon(true, false);
        }
        tray.iconOnline = true;
    } else {
        tray.scannerOnline = false;
        if (!libs.advancedDriver) killTimer(tray.window, kButtonPollTimer);
        if (tray.iconOnline) {
            tray.iconOnline = false;
            showIcon(false, false);
        }
        tray.iconOffline = true;
    }
}

void buttonPoll() {
    auto& libs = TheLibraries();
    killTimer(tray.window, kButtonPollTimer);
    uint32_t code = 0;
    if (libs.scannerApi && libs.scannerApi->pollButton) libs.scannerApi->pollButton(&code);
    if ((code & 0xFF) && tray.hooks.dispatchButton) tray.hooks.dispatchButton(code & 0xFF);
    setTimer(tray.window, kButtonPollTimer, 100);
}

void openUserInterface() {
    Hwnd main = tray.hooks.window ? tray.hooks.window() : Hwnd{};
    if (main) {
        bringWindowToTop(main);
        setForegroundWindow(main);
    } else if (TheLibraries().scannerReady && tray.hooks.run) {
        tray.hooks.run(tray.window);
    }
    TheShellState().uiRequested = false;
}

void confirmExit() {
    std::string text = FormatProductText(loadString(kStringConfirmExit),
                                         TheProgramSettings().programName, false);
    if (messageBox({}, text, ProductCaption(), MB_YESNO | MB_ICONEXCLAMATION) != IDYES) return;
    if (tray.hooks.everOpened && tray.hooks.everOpened() && tray.hooks.saveAllJobs)
        tray.hooks.saveAllJobs();
    trayDelete(tray.window, 0);
    auto& libs = TheLibraries();
    if (libs.scannerReady && libs.advancedDriver && libs.scannerApi->buttonCallback)
        libs.scannerApi->buttonCallback(nullptr, 0, 0);
    destroyWindow(tray.window);
}

LRESULT trayProc(Hwnd window, uint32_t message, WPARAM wParam, LPARAM lParam) {
    if (message == tray.trayCallback && tray.trayCallback) {
        if (lParam == WM_LBUTTONDBLCLK) {
            postMessage(window, WM_COMMAND, kCmdOpen, 0);
        } else if (lParam == WM_RBUTTONDOWN) {
            Menu menu = loadMenu(tray.scannerOnline ? 169 : 171);
            if (menu) {
                setForegroundWindow(window);
                trackPopupMenu(subMenu(menu, 0), TPM_RIGHTBUTTON, cursorPos(), window);
                destroyMenu(menu);
            }
            postMessage(window, WM_NULL);
        }
        return 0;
    }
    if (message == tray.instanceMessage && tray.instanceMessage) {
        if (wParam == 0 && lParam == 1) {
            TheShellState().startBroadcastPosted = false;
            destroyWindow(window);
        }
        return 0;
    }
    switch (message) {
    case WM_COMMAND:
        switch (loWord(wParam)) {
        case kCmdOpen:
            TheJobInfo().currentJob.mode = static_cast<int32_t>(ColorMode::Color);
            if (!(tray.hooks.window && tray.hooks.window())) postMessage(window, WM_USER, 1);
            break;
        case kCmdExit1:
        case kCmdExit2:
            confirmExit();
            break;
        }
        return 0;
    case WM_USER:
        if (wParam == 1 || wParam == 2) openUserInterface();
        if (wParam == 3) destroyWindow(window);
        return 0;
    case kWmActivateApp:
        if (Hwnd main = tray.hooks.window ? tray.hooks.window() : Hwnd{}) bringWindowToTop(main);
        return 0;
    case kWmButtonPressed:
        if (tray.hooks.dispatchButton) tray.hooks.dispatchButton(static_cast<uint8_t>(wParam & 0xFF));
        return 0;
    case WM_TIMER:
        if (wParam == kStatusTimer) statusCheck();
        if (wParam == kButtonPollTimer) buttonPoll();
        return 0;
    case WM_DESTROY:
        killTimer(window, kStatusTimer);
        killTimer(window, kButtonPollTimer);
        if (Hwnd main = tray.hooks.window ? tray.hooks.window() : Hwnd{}) endDialog(main, 0);
        postQuitMessage(0);
        return 0;
    }
    return defWindowProc(window, message, wParam, lParam);
}

} // namespace

Hwnd TheTrayWindow() { return tray.window; }

bool RunTrayWindow(ShellState& state, const MainWindowHooks& hooks) {
    auto claim = instance::claimInstance(state.instanceClassName);
    if (!claim.mailbox) return false;
    tray.hooks = hooks;
    tray.trayCallback = registerWindowMessage("Tray for Book");
    tray.instanceMessage = registerWindowMessage(state.instanceMessageName);
    WindowClass windowClass;
    windowClass.name = state.instanceClassName;
    windowClass.proc = trayProc;
    windowClass.style = CS_DBLCLKS;
    windowClass.icon = ImageRef::file(state.trayIconOn);
    registerClass(windowClass);
    tray.window = createWindow(state.instanceClassName, "", WS_OVERLAPPED, Rect{}, {}, 0, 0,
                               WS_EX_APPWINDOW | WS_EX_TRANSPARENT);
    if (!tray.window) return false;

    // Requests from later starts and the installation's broadcasts arrive on their own
    // threads; they reach the tray window as posted messages.
    Hwnd window = tray.window;
    claim.mailbox->setHandler([window](const instance::Message& m) {
        postMessage(window, m.message, static_cast<WPARAM>(m.wParam), static_cast<LPARAM>(m.lParam));
    });
    tray.mailbox = std::move(claim.mailbox);
    if (state.broadcastMailbox) {
        uint32_t instanceMessage = tray.instanceMessage;
        state.broadcastMailbox->setHandler([window, instanceMessage](const instance::Message& m) {
            postMessage(window, instanceMessage, static_cast<WPARAM>(m.wParam),
                        static_cast<LPARAM>(m.lParam));
        });
    }

    // Step 5: the COPY job is offered only with a printer library that lists printers.
    LoadCopyLibrary();

    bool ready = TheLibraries().scannerReady;
    showIcon(ready, true);
    setTimer(tray.window, kStatusTimer, 1000);
    auto& libs = TheLibraries();
    if (ready && libs.advancedDriver && libs.scannerApi->buttonCallback && hooks.dispatchButton) {
        // The driver may call back on a thread of its own: the press is posted to the window.
        libs.scannerApi->buttonCallback(
            [](int32_t kind, int32_t code) -> int32_t {
                if (kind == 2) postMessage(TheTrayWindow(), kWmButtonPressed, static_cast<WPARAM>(code));
                return 2;
            },
            0, 1);
    }
    if (!state.openFilePath.empty()) postMessage(tray.window, WM_USER, 2);
    if (state.uiRequested) postMessage(tray.window, WM_USER, 1);

    runMessageLoop();
    tray.mailbox.reset();
    if (state.broadcastMailbox) state.broadcastMailbox->setHandler({});
    tray.window = {};
    return true;
}

} // namespace pm::shell
