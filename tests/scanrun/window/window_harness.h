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

#include "platform/ui/types.h"

namespace pm::windowtest {

namespace fs = std::filesystem;

class WindowDriver {
  public:
    ui::Hwnd main() const;
    ui::Hwnd item(int id) const;
    ui::Hwnd panel(int jobType) const;
    // Sends a command as the control would and returns once the window handled it.
    void command(int id, uint32_t code = 0) const;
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

    // Runs the program with the window and `script` in a child; true when every
    // expectation held and the window closed. Closes the window itself when the script
    // leaves it open (answering the question with OK).
    bool run(const std::function<void(WindowDriver&)>& script);

    // A stand-in program in binFolder that records its arguments.
    void addProgram(const std::string& name);
};

std::string ReadText(const fs::path& path);

// Every job offered, as on a machine with a printer, mail, an OCR engine and Sorell. Call it
// in the child before the window opens (a `beforeOpen`).
void OfferEveryJob();

} // namespace pm::windowtest
