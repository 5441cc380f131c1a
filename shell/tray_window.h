// The hidden tray window: owns the notification-area icon and its menu, watches the scanner
// every second, polls or receives its buttons, takes requests from later starts, follows the
// user's logon, drives the continuous-scan countdown and opens the main window.
#pragma once

#include <functional>

#include "platform/ui/types.h"
#include "shell/startup.h"

namespace pm::shell {

inline constexpr uintptr_t kStatusTimer = 8596;
inline constexpr uintptr_t kButtonPollTimer = 4641;
// The session-change message: wParam 1 or 3 connect, 2 or 4 disconnect.
inline constexpr uint32_t WM_WTSSESSION_CHANGE = 0x02B1;

// What the tray window needs of the main window and its run, filled by the program.
struct MainWindowHooks {
    std::function<void(ui::Hwnd tray)> run; // runs the main window modally
    std::function<ui::Hwnd()> window;       // the main window, or null
    std::function<bool()> open;             // `MainWindowOpen`
    std::function<bool()> everOpened;       // opened at least once in this process
    std::function<void()> saveAllJobs;
    std::function<ui::Hwnd()> scanSettingsDialog; // the open scan settings dialog, or null
    std::function<bool()> scanBusy;               // `ScanBusy`
    std::function<bool()> continueScanPending;    // `ContinueScanPending`
    std::function<int()> lastScanMode;            // the colour of the last run's scan
    std::function<int()> savedPageCount;          // grows with every page saved
    std::function<int()> pagesStarted;            // grows with every page scan started
    // Stops a running page or preview scan and waits for its thread.
    std::function<void()> stopWorkers;
};

// Creates the tray window and runs the message loop until it is destroyed (the TrayRunner of
// RunProgram); a page or preview scan still running then is stopped and its thread joined.
// False when another instance holds the installation.
bool RunTrayWindow(ShellState& state, const MainWindowHooks& hooks);

ui::Hwnd TheTrayWindow();
const MainWindowHooks& TheTrayHooks();

} // namespace pm::shell
