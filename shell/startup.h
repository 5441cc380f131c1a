// Start-up and shut-down of the program: the single instance, the libraries, the settings
// root, the values read at start-up, and the order everything is released in.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "pagemint/abi/resources.h"
#include "platform/core/instance.h"
#include "shell/command_line.h"
#include "shell/startup_values.h"

namespace pm::shell {

// What start-up found, kept for the life of the process.
struct ShellState {
    std::string programFolder;       // ends in '/'
    std::string instanceClassName;   // "Korvane Lumafolio-<module>"
    std::string instanceMessageName; // the program folder: the broadcast group
    std::string trayIconOn, trayIconOff;
    std::string uiTextFile;
    std::string karstPath;
    const PmResourceApi* resourceApi = nullptr; // the resource library's table
    std::string settingsPath;        // the settings root's key path
    Command command;
    std::string openFilePath;        // a path from the command line
    bool uiRequested = false;        // "/UI:Open"
    bool startBroadcastPosted = false;
    LanguageTable languages;
    ExternalTool explorerTool;
    std::unique_ptr<instance::Mailbox> instanceMailbox;  // requests from later starts
    std::unique_ptr<instance::Mailbox> broadcastMailbox; // the program folder's broadcasts
};

ShellState& TheShellState();

// Appends a line to the file named by PAGEMINT_TRACE (nothing without it): start-up and
// shut-down say what they did, so a test can check the order.
void Trace(const std::string& line);

// The tray window: creates it and runs the message loop until it is destroyed. Returns false
// when it could not be created (the loop is then skipped).
using TrayRunner = std::function<bool(ShellState&)>;

// Runs the program from its command line to its end. Returns 0, or 1 when a request for the
// running instance was not taken.
int RunProgram(const std::string& commandLine, const TrayRunner& runTray);

// Broadcasts the program folder's instance message.
void BroadcastInstanceMessage(int64_t wParam, int64_t lParam = 0);

} // namespace pm::shell
