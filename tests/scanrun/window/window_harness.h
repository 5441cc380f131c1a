// Runs the real program's start-up, the main window and its panels in a child process, on
// the build's default installation with the virtual scanner and hives of its own, while a
// script drives the window from a second thread through the control model. Message boxes
// and the folder browser take scripted answers.
//
// Each run is a fresh process, so the process-wide state (the settings record, the run
// state, the window's "opened before") starts as the program's does. A failed expectation
// inside the child fails the run.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "platform/ui/types.h"

namespace pm::shell {
struct ShellState;
}

namespace pm::windowtest {

namespace fs = std::filesystem;

class WindowDriver {
  public:
    ui::Hwnd main() const;
    ui::Hwnd item(int id) const;
    ui::Hwnd panel(int jobType) const;
    // The user operates control `id`: sends its command as the control would and returns
    // once the window handled it. A control that is hidden or disabled (itself or through its
    // panel or window) cannot be operated: the command is not sent and the test fails.
    // `command(IDCANCEL)` is the window's Escape key.
    void command(int id, uint32_t code = 0) const;
    // As `command`, but a locked control only gives false (to show that it is locked).
    bool tryCommand(int id, uint32_t code = 0) const;
    // The command as another part of the program sends it (the tray window's delete and
    // scan commands, a posted preview), whatever the control's state.
    void send(int id, uint32_t code = 0) const;
    // A person can reach the control: shown and enabled, with every parent.
    bool reachable(ui::Hwnd control) const;
    // Polls `done` until it holds or `timeoutMs` passes; false on timeout.
    bool waitFor(const std::function<bool()>& done, int timeoutMs = 30000) const;
    // The first preview (500 ms after opening) has been scanned and shown.
    bool waitFirstPreview() const;
    // A page scan with the colour, grey or black-and-white button; true when the run holds
    // one more page afterwards.
    bool scanPage(int button) const;
    // Waits until no scan or preview runs.
    bool waitIdle() const;
    // Answers the next message boxes.
    void answer(int result) const;
    fs::path folder; // the installation's folder
    int opening = 0; // which opening of the window the script drives (from 0)
};

// The program's own tray window, driven from the script thread.
class ProgramDriver : public WindowDriver {
  public:
    ui::Hwnd tray() const;
    void post(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0) const;
    // A line to the virtual scanner's control folder, as scannerctl writes it.
    void scanner(const std::string& line) const;
    // The lamps that are lit, from the scanner's state file.
    std::vector<int> lamps() const;
    // A count of the scanner's state file ("buttons-pending", ...), -1 when absent.
    int scannerState(const std::string& name) const;
    // The tray window has been created and its loop runs.
    bool waitTray() const;
    // What a second start with "/q" does.
    void quitFromSecondStart() const;
    // The tray icon's tip and whether it shows the off-line icon.
    std::string tip() const;
    bool iconOffline() const;
    fs::path controlFolder;
};

struct WindowRun {
    fs::path folder; // installation folder with its own machine and user hives
    fs::path userHive;
    fs::path home;      // HOME of the child: documents, working folders
    fs::path binFolder; // the only folder on PATH (stand-in programs)

    explicit WindowRun(const std::string& name);
    ~WindowRun(); // removes the folder
    WindowRun(const WindowRun&) = delete;
    WindowRun& operator=(const WindowRun&) = delete;

    // Further environment of the child.
    std::vector<std::pair<std::string, std::string>> environment;

    // Runs in the child after start-up, before the window opens (settings may be changed
    // here; the user hive is open).
    std::function<void()> beforeOpen;
    // Runs in the child after the window closed and the program shut down.
    std::function<void()> afterClose;
    // How often the window opens in the one process (the script runs for each opening), as
    // the tray window opens it again after it was closed.
    int openings = 1;
    // The script ends the program with SIGKILL (kill -9) on purpose: that death is the
    // expected end of the run.
    bool expectKilled = false;

    // Runs the program with the window and `script` in a child; true when every
    // expectation held and the window closed. Closes the window itself when the script
    // leaves it open (answering the question with OK).
    bool run(const std::function<void(WindowDriver&)>& script);

    // Runs the program itself (start-up, the tray window with the program's hooks to the
    // main window, the message loop, shut-down) with `commandLine` while `script` drives it;
    // true when every expectation held and the child ended with exit code 0.
    bool runProgram(const std::string& commandLine,
                    const std::function<void(ProgramDriver&)>& script);

    // A stand-in program in binFolder that records its arguments.
    void addProgram(const std::string& name);

  private:
    // In the child: the environment of the installation, the window layer, scripted boxes.
    void prepareChild();
    // In the child: the program's start-up with `userInterface` in place of its tray window,
    // then the end of the program's quit (the scan workers stopped before the libraries
    // go), `afterClose`, and the process's end with the verdict of its expectations.
    [[noreturn]] void runChild(const std::string& commandLine,
                               const std::function<bool(shell::ShellState&)>& userInterface);
    // In the parent: the child's end as the run's result.
    bool awaitChild(pid_t child) const;
};

std::string ReadText(const fs::path& path);

// A scanner that takes its time over one operation, as a real one waking up or reading a long
// page does: while the gate lives, every call of the operation waits until `release`. Made and
// ended in the child (the script), around the scanner library's own table.
class ScannerGate {
  public:
    enum Operation { Status, Read };
    explicit ScannerGate(Operation op);
    ~ScannerGate(); // releases and puts the library's table back
    ScannerGate(const ScannerGate&) = delete;
    ScannerGate& operator=(const ScannerGate&) = delete;
    bool waiting() const; // a call waits at the gate
    void release();
};

// Every job offered, as on a machine with a printer, mail, an OCR engine and Sorell. Call it
// in the child before the window opens (a `beforeOpen`).
void OfferEveryJob();

} // namespace pm::windowtest
