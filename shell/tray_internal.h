// What the tray window's parts share: the window proc (tray_window.cpp), the status check,
// button poll and countdown (tray_status.cpp), the button dispatcher (button_dispatch.cpp)
// and the logon tracking (tray_logon.cpp). User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/core/instance.h"
#include "platform/ui/types.h"
#include "shell/tray_window.h"

namespace pm::shell {

// Blinks the running scan button's lamp while its page is scanned (lamps as status).
inline constexpr uintptr_t kLampBlinkTimer = 4642;

struct Countdown {
    bool running = false;
    uint64_t startSecond = 0;
    uint64_t lastShown = 0;
};

struct TrayState {
    ui::Hwnd window;
    MainWindowHooks hooks;
    uint32_t trayCallback = 0;
    uint32_t instanceMessage = 0;
    bool userConnected = true;
    bool scannerOnline = false;
    bool iconOnline = true, iconOffline = true; // both set: the first status always shows
    Countdown countdown;
    std::unique_ptr<instance::Mailbox> mailbox;
};

TrayState& Tray();

// tray_status.cpp
void ShowTrayIcon(bool online, bool add);
void StatusCheck();
void ButtonPoll();
void CountdownTick();
void RegisterButtonCallback(bool on);
void PostButtonPressed(uint8_t code);                    // from the driver's callback, any thread
inline constexpr uint32_t kWmButtonPressed = 0x8000 + 1; // WM_APP + 1

// tray_logon.cpp
void StartLogonTracking();
void StopLogonTracking();
void SessionChanged(uint32_t event);

// Small helpers over the hooks: false or null when the program gave none.
inline bool HookTrue(const std::function<bool()>& hook) {
    return hook && hook();
}
inline ui::Hwnd HookWindow(const std::function<ui::Hwnd()>& hook) {
    return hook ? hook() : ui::Hwnd{};
}

} // namespace pm::shell
