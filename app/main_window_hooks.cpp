#include "app/main_window_hooks.h"

namespace pm::app {

pm::shell::MainWindowHooks MainWindowHooks() {
    pm::shell::MainWindowHooks hooks;
    return hooks;
}

} // namespace pm::app
