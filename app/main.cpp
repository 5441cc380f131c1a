// Pagemint: a notification-area utility for book scanners.
#include <cstdio>
#include <cstdlib>

#include "app/main_window_hooks.h"
#include "platform/core/system.h"
#include "platform/ui/resources.h"
#include "platform/ui/window.h"
#include "shell/command_line.h"
#include "shell/startup.h"
#include "shell/tray_window.h"

int main(int argc, char** argv) {
    // Set before any other work, so that the whole start-up already runs with it.
    pm::sys::keepFreedMemory();
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    // Qt reads QT_QPA_PLATFORM as it starts, so the fallback must be in the environment before
    // ui::initialise. A platform the user has set wins even when there is no display.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !platform) {
        std::fprintf(stderr, "pagemint: no display, running offscreen\n");
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    pm::ui::initialise(argc, argv);
    std::string commandLine = pm::shell::JoinArguments(argc, argv);
    int code = pm::shell::RunProgram(commandLine, [](pm::shell::ShellState& state) {
        pm::ui::useResourceLibrary(state.resourceApi);
        bool ran = pm::shell::RunTrayWindow(state, pm::app::MainWindowHooks());
        // The pointer came from the state this callback only borrows, so it is cleared before
        // returning.
        pm::ui::useResourceLibrary(nullptr);
        return ran;
    });
    pm::ui::shutdown();
    return code;
}
