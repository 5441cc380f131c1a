// The hidden tray window: owns the notification-area icon and its menu, watches the scanner
// every second, takes requests from later starts and opens the main window.
#pragma once

#include <functional>

#include "platform/ui/types.h"
#include "shell/startup.h"

namespace pm::shell {

inline constexpr uintptr_t kStatusTimer = 8596;
inline constexpr uintptr_t kButtonPollTimer = 4641;

// What the tray window needs of the main window, filled by the program.
struct MainWindowHooks {
    std::function<void(ui::Hwnd tray)> run; // runs the main window modally
    std::function<ui::Hwnd()> window;        // the open main window, or null
    std::function<bool()> everOpened;        // opened at least once in this process
    std::function<void()> saveAllJobs;
    std::function<void(uint8_t code)> dispatchButton; // a scanner button was pressed
};

// Creates the tray window and runs the message loop until it is destroyed (the TrayRunner of
// RunProgram). False when another instance holds the installation.
bool RunTrayWindow(ShellState& state, const MainWindowHooks& hooks);

ui::Hwnd TheTrayWindow();

} // namespace pm::shell
