/*
 * Turns icon clicks, timer ticks, button presses, session changes and mailbox requests into
 * messages of one hidden window, handled on the thread that runs its loop. RunTrayWindow claims
 * the instance, fills the shared TrayState, creates the window, connects the message sources and
 * then blocks in the loop, while trayProc hands the work to the status, button and logon
 * functions. Exits by menu or by message meet in destroyWindow: its WM_DESTROY stops the timers
 * and quits the loop, and RunTrayWindow then stops the workers and disconnects the sources.
 */
#include "shell/tray_window.h"

#include <cstdlib>

#include "platform/core/problem_log.h"
#include "platform/ui/dialog.h"
#include "platform/ui/resources.h"
#include "platform/ui/shell_dialogs.h"
#include "platform/ui/tray.h"
#include "platform/ui/window.h"
#include "settings/job_info.h"
#include "settings/program_settings.h"
#include "shell/abbyy_detection.h"
#include "shell/buttons.h"
#include "shell/libraries.h"
#include "shell/tray_internal.h"

namespace pm::shell {

namespace {

using namespace pm::ui;

constexpr uint32_t kCmdExit1 = 40001, kCmdOpen = 40002, kCmdExit2 = 40003;
constexpr uint32_t kWmActivateApp = 0x001C;
constexpr int kStringConfirmExit = 132;
constexpr uint32_t kMenuOnline = 169, kMenuOffline = 171;

void openUserInterface() {
    const MainWindowHooks& hooks = Tray().hooks;
    if (Hwnd main = HookWindow(hooks.window)) {
        bringWindowToTop(main);
        setForegroundWindow(main);
    } else if (TheLibraries().scannerReady && hooks.run) {
        hooks.run(Tray().window);
    }
    // The run hook is modal, so after a fresh opening this is reached only once the main window
    // has closed. The request is also dropped when the scanner was not ready.
    TheShellState().uiRequested = false;
}

void showMenu(Hwnd window) {
    TrayState& tray = Tray();
    // No menu while a scan runs: its Exit would pull the libraries from under the scan.
    if (HookTrue(tray.hooks.scanBusy) || !tray.userConnected)
        return;
    Menu menu = loadMenu(tray.scannerOnline ? kMenuOnline : kMenuOffline);
    if (menu) {
        // By the Win32 rule for notification-area menus, the owner must be in the foreground, or a
        // click elsewhere does not close the menu; the WM_NULL posted afterwards belongs to the
        // same rule.
        setForegroundWindow(window);
        trackPopupMenu(subMenu(menu, 0), TPM_RIGHTBUTTON, cursorPos(), window);
        destroyMenu(menu);
    }
    postMessage(window, WM_NULL);
}

void confirmExit() {
    TrayState& tray = Tray();
    std::string text =
        FormatProductText(loadString(kStringConfirmExit), TheProgramSettings().programName, false);
    if (messageBox({}, text, ProductCaption(), MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
        return;
    // A scan started while the question was open ends before its job is saved.
    if (tray.hooks.stopWorkers)
        tray.hooks.stopWorkers();
    if (HookTrue(tray.hooks.everOpened) && tray.hooks.saveAllJobs)
        tray.hooks.saveAllJobs();
    trayDelete(tray.window, 0);
    if (TheLibraries().scannerReady)
        RegisterButtonCallback(false);
    destroyWindow(tray.window);
}

void destroyed(Hwnd window) {
    TrayState& tray = Tray();
    StopLogonTracking();
    killTimer(window, kStatusTimer);
    killTimer(window, kButtonPollTimer);
    killTimer(window, kLampBlinkTimer);
    trayDelete(window, 0); // a quit without the question leaves no icon behind either
    // The settings dialog is ended before the main window, innermost first, so that the modal run
    // below openUserInterface can return and the tray's own loop gets to finish.
    if (HookTrue(tray.hooks.open)) {
        if (Hwnd settings = HookWindow(tray.hooks.scanSettingsDialog))
            endDialog(settings, 0);
        if (Hwnd main = HookWindow(tray.hooks.window))
            endDialog(main, 0);
    }
    Trace("tray window destroyed");
    postQuitMessage(0);
}

LRESULT trayProc(Hwnd window, uint32_t message, WPARAM wParam, LPARAM lParam) {
    TrayState& tray = Tray();
    // Registered numbers are known only at run time and cannot be case labels. The second test
    // keeps an unset number 0 from matching WM_NULL, which showMenu posts.
    if (message == tray.trayCallback && tray.trayCallback) {
        if (lParam == WM_LBUTTONDBLCLK)
            postMessage(window, WM_COMMAND, kCmdOpen, 0);
        else if (lParam == WM_RBUTTONDOWN)
            showMenu(window);
        return 0;
    }
    if (message == tray.instanceMessage && tray.instanceMessage) {
        // The installation's other programs tell an instance to go without saying goodbye.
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
            if (!HookTrue(tray.hooks.open))
                postMessage(window, WM_USER, 1);
            break;
        case kCmdExit1:
        case kCmdExit2:
            confirmExit();
            break;
        }
        return 0;
    case WM_USER:
        // 1 and 2 both open the interface; 3 ends the program without the exit question, so no
        // jobs are saved on that path.
        if (wParam == 1 || wParam == 2)
            openUserInterface();
        else if (wParam == 3)
            destroyWindow(window);
        return 0;
    case WM_WTSSESSION_CHANGE:
        SessionChanged(static_cast<uint32_t>(wParam));
        return 0;
    case kWmActivateApp:
        if (Hwnd main = HookWindow(tray.hooks.window))
            bringWindowToTop(main);
        return 0;
    case kWmButtonPressed:
        Trace("Button ID = " + std::to_string(wParam) + " Detected");
        // A press during a scan is dropped, not kept for later.
        if (!HookTrue(tray.hooks.scanBusy))
            DispatchButton(static_cast<uint8_t>(wParam & 0xFF));
        return 0;
    case WM_TIMER:
        // The countdown works in whole seconds, so being called from both timers does no harm. It
        // must run here too, because the 100 ms timer stands still off line and with an advanced
        // driver.
        if (wParam == kStatusTimer) {
            StatusCheck();
            CountdownTick();
        } else if (wParam == kButtonPollTimer) {
            ButtonPoll();
            CountdownTick();
        } else if (wParam == kLampBlinkTimer) {
            BlinkScanLamp();
        }
        return 0;
    case WM_DESTROY:
        destroyed(window);
        return 0;
    }
    return defWindowProc(window, message, wParam, lParam);
}

} // namespace

TrayState& Tray() {
    static TrayState state;
    return state;
}

Hwnd TheTrayWindow() {
    return Tray().window;
}

const MainWindowHooks& TheTrayHooks() {
    return Tray().hooks;
}

bool RunTrayWindow(ShellState& state, const MainWindowHooks& hooks) {
    TrayState& tray = Tray();
    auto claim = instance::claimInstance(state.instanceClassName);
    if (!claim.mailbox) {
        if (claim.otherRunning) {
            Trace("another instance runs");
        } else {
            Trace("no instance claim: " + claim.error);
            sys::reportProblem("cannot start: no private folder for the single-instance lock: " +
                               claim.error);
        }
        return false;
    }
    // The hooks and both message numbers must be in place before createWindow, since trayProc
    // reads them from its first message on.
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
    if (!tray.window)
        return false;
    // Set before tracking starts: StartLogonTracking can return without ever reporting an event,
    // and a false value would then keep StatusCheck and ButtonPoll idle for good.
    tray.userConnected = true;
    StartLogonTracking();
    TheAbbyyInstallation() = DetectAbbyy();

    // Requests from later starts and the installation's broadcasts arrive on their own
    // threads; they reach the tray window as posted messages.
    Hwnd window = tray.window;
    // The handler holds its own copy of the window handle and never touches TrayState, which
    // belongs to the interface thread. The message number passes unchanged, so a request of
    // WM_USER with wParam 1 opens the interface.
    claim.mailbox->setHandler([window](const instance::Message& m) {
        postMessage(window, m.message, static_cast<WPARAM>(m.wParam),
                    static_cast<LPARAM>(m.lParam));
    });
    tray.mailbox = std::move(claim.mailbox);
    if (state.broadcastMailbox) {
        uint32_t instanceMessage = tray.instanceMessage;
        // Here the sender's number is replaced by the registered one, so whatever arrives lands in
        // trayProc's instance branch, where only wParam 0 with lParam 1 ends the program.
        state.broadcastMailbox->setHandler([window, instanceMessage](const instance::Message& m) {
            postMessage(window, instanceMessage, static_cast<WPARAM>(m.wParam),
                        static_cast<LPARAM>(m.lParam));
        });
    }

    // Step 5: the COPY job is offered only with a printer library that lists printers.
    LoadCopyLibrary();

    const bool ready = TheLibraries().scannerReady;
    ShowTrayIcon(ready, true);
    // The button poll timer is not started here: the first StatusCheck that finds the scanner on
    // line starts it, unless the driver is an advanced one.
    setTimer(tray.window, kStatusTimer, 1000);
    if (ready)
        RegisterButtonCallback(true);
    // Posted, not called, because opening blocks until the main window closes. With both requests
    // pending, the second is handled inside the first one's modal run and just raises the window.
    if (!state.openFilePath.empty())
        postMessage(tray.window, WM_USER, 2);
    if (state.uiRequested)
        postMessage(tray.window, WM_USER, 1);
    Trace("tray window created");

    runMessageLoop();
    // Nothing that the libraries run may outlive the loop: they are unloaded next.
    if (hooks.stopWorkers)
        hooks.stopWorkers();
    Trace("scan workers stopped");
    tray.mailbox.reset();
    if (state.broadcastMailbox)
        state.broadcastMailbox->setHandler({});
    // Repeats what confirmExit did, for the exits that bypass it. It comes before the handle is
    // cleared because PostButtonPressed posts to that window.
    if (TheLibraries().scannerApi)
        RegisterButtonCallback(false);
    tray.window = {};
    return true;
}

} // namespace pm::shell
