// How the tray window reaches the main window: filled by the program from scanrun/.
#pragma once

#include "shell/tray_window.h"

namespace pm::app {

pm::shell::MainWindowHooks MainWindowHooks();

} // namespace pm::app
