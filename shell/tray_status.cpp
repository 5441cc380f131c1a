// The tray window's timers: the scanner's status every second, its buttons every 100 ms
// while it is on line, and the continuous-scan countdown after either.
#include <string>

#include "platform/core/system.h"
#include "platform/ui/controls.h"
#include "platform/ui/resources.h"
#include "platform/ui/tray.h"
#include "platform/ui/window.h"
#include "settings/program_settings.h"
#include "shell/buttons.h"
#include "shell/libraries.h"
#include "shell/tray_internal.h"

namespace pm::shell {

namespace {

using namespace pm::ui;

constexpr int kStringCountdown = 182;
constexpr int kCountdownText = 1041, kCountdownStop = 1042;
constexpr int kScanColor = 1179, kScanGray = 1180, kScanBw = 1181;

void setOnline(TrayState& tray, bool online) {
    auto& libs = TheLibraries();
    if (online) {
        if (!tray.scannerOnline) {
            tray.scannerOnline = true;
            if (!libs.advancedDriver)
                setTimer(tray.window, kButtonPollTimer, 100);
            Trace("scanner on line");
        }
        if (tray.iconOffline) {
            tray.iconOffline = false;
            ShowPaperLampOff();
            ShowTrayIcon(true, false);
        }
        tray.iconOnline = true;
    } else {
        if (tray.scannerOnline)
            Trace("scanner off line");
        tray.scannerOnline = false;
        if (!libs.advancedDriver)
            killTimer(tray.window, kButtonPollTimer);
        if (tray.iconOnline) {
            tray.iconOnline = false;
            ShowTrayIcon(false, false);
        }
        tray.iconOffline = true;
    }
}

void showCountdown(Hwnd main, uint32_t seconds) {
    std::string text = loadString(kStringCountdown);
    const size_t at = text.find("%1");
    if (at != std::string::npos)
        text.replace(at, 2, std::to_string(seconds));
    showItem(main, kCountdownText, true);
    showItem(main, kCountdownStop, true);
    setItemText(main, kCountdownText, text);
}

} // namespace

void ShowTrayIcon(bool online, bool add) {
    const TrayState& tray = Tray();
    const auto& settings = TheProgramSettings();
    TrayIcon icon;
    icon.owner = tray.window;
    icon.id = 0;
    icon.callbackMessage = tray.trayCallback;
    icon.icon = ImageRef::file(online ? TheShellState().trayIconOn : TheShellState().trayIconOff);
    // The layer cuts the tip to what the notification area holds, on a character boundary.
    icon.tip = online ? settings.onLineTooltips : settings.offLineTooltips;
    if (add)
        trayAdd(icon);
    else
        trayModify(icon);
}

void StatusCheck() {
    TrayState& tray = Tray();
    if (!tray.userConnected)
        return;
    auto& libs = TheLibraries();
    const bool wasStarted = libs.driverStarted;
    if (InitialiseScanner() == 0) {
        const bool online = libs.scannerApi->status && libs.scannerApi->status() == 0;
        setOnline(tray, online);
    } else {
        // An unplugged scanner fails its initialise: that is off line too.
        setOnline(tray, false);
    }
    if (!wasStarted && libs.scannerReady) {
        // The driver came up after start-up: its button callback is registered now.
        RegisterButtonCallback(false);
        RegisterButtonCallback(true);
    }
}

void ButtonPoll() {
    TrayState& tray = Tray();
    if (HookTrue(tray.hooks.scanBusy) || !tray.userConnected)
        return;
    killTimer(tray.window, kButtonPollTimer);
    uint32_t code = 0;
    const ScannerApi* api = TheLibraries().scannerApi;
    if (api && api->pollButton)
        api->pollButton(&code);
    code &= 0xFF;
    if (code && !HookWindow(tray.hooks.scanSettingsDialog))
        DispatchButton(static_cast<uint8_t>(code));
    // The dispatch may have ended the program, or the scanner gone while a message box was
    // open: only a window on line polls again.
    if (isWindow(tray.window) && tray.scannerOnline && !TheLibraries().advancedDriver)
        setTimer(tray.window, kButtonPollTimer, 100);
}

void CountdownTick() {
    TrayState& tray = Tray();
    Countdown& c = tray.countdown;
    const auto& settings = TheProgramSettings();
    Hwnd main = HookWindow(tray.hooks.window);
    // Any break (the user stopped it, a scan started, the window closed) starts it afresh.
    if (!TheLibraries().scannerReady || !settings.continueScan ||
        !HookTrue(tray.hooks.continueScanPending) || HookTrue(tray.hooks.scanBusy) || !main) {
        c = {};
        return;
    }
    const uint64_t now = sys::tickCount64() / 1000;
    const uint32_t interval = settings.continueScanInterval;
    if (!c.running) {
        c.running = true;
        c.startSecond = c.lastShown = now;
        showCountdown(main, interval);
    }
    const uint64_t elapsed = now - c.startSecond;
    if (now != c.lastShown && elapsed < interval) {
        showCountdown(main, static_cast<uint32_t>(interval - elapsed));
        c.lastShown = now;
    }
    if (elapsed >= interval) {
        showItem(main, kCountdownText, false);
        showItem(main, kCountdownStop, false);
        c = {};
        const int mode = tray.hooks.lastScanMode ? tray.hooks.lastScanMode() : 2;
        const int button = mode == 1 ? kScanGray : mode == 0 ? kScanBw : kScanColor;
        Trace("countdown ended: scan " + std::to_string(button));
        sendMessage(main, WM_COMMAND, static_cast<WPARAM>(button), 0);
    }
}

// The driver calls back on whichever thread asks it something; the press reaches the
// dispatcher through the window's queue.
void PostButtonPressed(uint8_t code) {
    postMessage(TheTrayWindow(), kWmButtonPressed, code);
}

void RegisterButtonCallback(bool on) {
    auto& libs = TheLibraries();
    if (!libs.advancedDriver || !libs.scannerApi || !libs.scannerApi->buttonCallback)
        return;
    if (!on) {
        libs.scannerApi->buttonCallback(nullptr, 0, 0);
        return;
    }
    libs.scannerApi->buttonCallback(
        [](int32_t kind, int32_t code) -> int32_t {
            if (kind == 2)
                PostButtonPressed(static_cast<uint8_t>(code & 0xFF));
            return 2;
        },
        0, 1);
}

} // namespace pm::shell
