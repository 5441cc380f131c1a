/*
 * Forks a child for each run and lets the parent judge it by its exit status. In the child the
 * main thread runs the program's start-up and message loop, while a second thread runs the test's
 * script. Waiting conditions are evaluated on the user-interface thread as long as its loop lives,
 * and on the script thread once uiLoopEnded is set. The constructor must have built the private
 * installation folder, and prepareChild must have pointed the environment at it, before the
 * program starts. A scanner gate can replace one entry of the scanner table to hold a worker at a
 * chosen call.
 */
#include "window_harness.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/main_window_hooks.h"
#include "components/scanner/common/control_folder.h"
#include "delivery/jobs/install.h"
#include "ocr/ocr_dispatch.h"
#include "panels/job_panels.h"
#include "platform/core/instance.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/resources.h"
#include "platform/ui/testing.h"
#include "platform/ui/tray.h"
#include "platform/ui/window.h"
#include "scanrun/state/run_state.h"
#include "scanrun/window/main_window_panels.h"
#include "scanrun/window/main_window_state.h"
#include "shell/libraries.h"
#include "shell/startup.h"
#include "shell/tray_window.h"

namespace pm::windowtest {

using namespace pm::ui;

namespace {

// Hang guards only: a run under ThreadSanitizer on a loaded machine is ten times slower.
constexpr int kChildTimeoutSeconds = 600;
// Also bounds the closing loop at the end of a run. At 300 seconds it is half the child's alarm,
// so a single stuck page is reported as a failed expectation before the alarm ends the process.
constexpr int kPageTimeoutMs = 300000;
// How long one look waits for the user-interface thread before it looks again.
constexpr int kCheckPatienceMs = 2000;

// The child's user-interface thread left its message loop (the window or the program ended)
// and waits for the script: it answers no more, and nothing changes the state under a look.
std::atomic<bool> uiLoopEnded{false};

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// replaced again: "a" to "aa" turns "aba" into "aabaa". `from` must not be empty, as an empty
// string is found at every position.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
}

void Setenv(const char* name, const std::string& value) {
    setenv(name, value.c_str(), 1);
}

} // namespace

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// ---- driver ---------------------------------------------------------------------------------

Hwnd WindowDriver::main() const {
    return scanrun::TheMainWindow().hwnd();
}
Hwnd WindowDriver::item(int id) const {
    return getDlgItem(main(), id);
}
Hwnd WindowDriver::panel(int jobType) const {
    return scanrun::TheMainWindow().panel(jobType);
}

// The enabled state is tested at each level, and the main window is tested before the walk stops
// there, so a disabled main window locks its controls too. A null handle counts as unreachable.
bool WindowDriver::reachable(Hwnd control) const {
    if (!control || !isWindowVisible(control))
        return false;
    for (Hwnd at = control; at; at = parentOf(at)) {
        if (!isWindowEnabled(at))
            return false;
        if (at == main())
            break;
    }
    return true;
}

// Packed as Win32 does it: the id in the low word of wParam, the notification code in the high
// word, the control's handle in lParam.
void WindowDriver::send(int id, uint32_t code) const {
    sendMessage(main(), WM_COMMAND, makeWParam(static_cast<uint32_t>(id), code),
                toLParam(item(id)));
}

bool WindowDriver::tryCommand(int id, uint32_t code) const {
    // The Escape key reaches the window as long as it is shown.
    if (id == IDCANCEL ? !isWindowVisible(main()) : !reachable(item(id)))
        return false;
    send(id, code);
    return true;
}

void WindowDriver::command(int id, uint32_t code) const {
    if (!tryCommand(id, code))
        ADD_FAILURE() << "control " << id << " is hidden or disabled: a user cannot operate it";
}

bool WindowDriver::waitFor(const std::function<bool()>& done, int timeoutMs) const {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Read where the program's threads hand their state over, never beside them.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        // With 5000 ms left one look waits 2000, with 700 left it waits 700. The lower bound of 1
        // gives even a timeout of 0 one real look.
        const int64_t patience = std::clamp<int64_t>(left.count(), 1, kCheckPatienceMs);
        // Once the loop has ended nobody would answer checkOnUi, so the condition runs right here
        // on the script thread.
        if (uiLoopEnded ? done() : ui::testing::checkOnUi(done, static_cast<int>(patience)))
            return true;
        // Tested after the look, so a condition that comes true during the last one still counts.
        if (Clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// A scan whose thread has not yet set ScanBusy counts as idle here, so this alone does not prove
// that a scan just commanded has finished.
bool WindowDriver::waitIdle() const {
    return waitFor([] { return !ScanBusy; }, 60000);
}

bool WindowDriver::waitFirstPreview() const {
    return waitFor(
        [this] {
            // ScanBusy alone would not do, since it is also false before the first preview starts;
            // hence the timer must be gone and a picture must be there as well.
            return main() && !timerPeriod(main(), 39014) && !ScanBusy &&
                   static_cast<bool>(scanrun::ThePreviewImages().shown);
        },
        60000);
}

bool WindowDriver::scanPage(int button) const {
    if (!waitIdle())
        return false;
    // Both counts are taken while idle and before the command; read later, they could already
    // include the new page and the wait would run into its timeout. Growth of either one is
    // enough: with 2 pages before, 3 pages and no scan running end the wait.
    const int before = RunPageCount;
    const uint16_t outputBefore = TheJobInfo().outputCount;
    command(button);
    // The thread sets ScanBusy as it starts; a page is kept once the count has grown.
    return waitFor(
        [&] {
            return !ScanBusy && (RunPageCount > before || TheJobInfo().outputCount > outputBefore);
        },
        kPageTimeoutMs);
}

// Queue the answer before the command that raises the box: `command` returns only after the window
// has handled it, which is too late to answer.
void WindowDriver::answer(int result) const {
    ui::testing::queueMessageBoxAnswer(result);
}

// ---- run ------------------------------------------------------------------------------------

WindowRun::WindowRun(const std::string& name) {
    // The process id keeps test processes running side by side apart; remove_all clears what an
    // earlier process with the same id may have left.
    folder = fs::path(::testing::TempDir()) / ("window-" + name + "-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    // The installation is linked, not copied. machine.reg is left out because it is rewritten
    // below with this folder's path, and writing through a link would change the shared
    // installation.
    for (const auto& entry : fs::directory_iterator(PM_PROGRAM_DIR)) {
        if (entry.path().filename() == "machine.reg")
            continue;
        fs::create_symlink(entry.path(), folder / entry.path().filename());
    }
    std::string machine = ReadText(fs::path(PM_PROGRAM_DIR) / "machine.reg");
    ReplaceAll(machine, PM_PROGRAM_DIR, folder.string());
    std::ofstream(folder / "machine.reg") << machine;
    userHive = folder / "user.reg";
    home = folder / "home";
    binFolder = folder / "bin";
    fs::create_directories(home / "Documents");
    fs::create_directories(binFolder);
    fs::permissions(folder, fs::perms::owner_all);
    // The runtime folder (instance sockets) apart: the program folder's own "pagemint"
    // executable would stand where the instance folder goes.
    fs::create_directories(folder / "run");
    // The XDG base directory specification wants the runtime directory accessible to its owner
    // alone, mode 0700.
    fs::permissions(folder / "run", fs::perms::owner_all);
}

// The error_code form keeps a failed removal from throwing out of the destructor. remove_all
// deletes the links themselves, not the program files they point to.
WindowRun::~WindowRun() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

void WindowRun::addProgram(const std::string& name) {
    const fs::path program = binFolder / name;
    std::ofstream(program) << "#!/bin/sh\necho \"$@\" >> \"" << (folder / (name + ".log")).string()
                           << "\"\n";
    fs::permissions(program, fs::perms::owner_all);
}

void WindowRun::prepareChild() {
    // Set in the child because fork does not pass on a pending alarm. SIGALRM ends the process by
    // default, and awaitChild reports that as a death by signal.
    alarm(kChildTimeoutSeconds);
    // A child that a sanitizer ends keeps the failures printed before it.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string dir = folder.string() + "/";
    Setenv("PAGEMINT_PROGRAM_DIR", dir);
    Setenv("PAGEMINT_MACHINE_HIVE", (folder / "machine.reg").string());
    Setenv("PAGEMINT_USER_HIVE", userHive.string());
    Setenv("PAGEMINT_VSCAN_CONTROL", (folder / "scanner.control").string());
    Setenv("HOME", home.string());
    Setenv("XDG_CONFIG_HOME", (home / ".config").string());
    Setenv("XDG_RUNTIME_DIR", (folder / "run").string());
    Setenv("TMPDIR", folder.string());
    Setenv("QT_QPA_PLATFORM", "offscreen");
    // Only the stand-ins: what the machine itself has installed (an e-mail
    // program, say) must not change what the window offers.
    Setenv("PATH", binFolder.string());
    // Applied last, so a test can override the defaults above, PATH included.
    for (const auto& [name, value] : environment)
        Setenv(name.c_str(), value);
    // The environment must be complete by now: Qt picks its platform from QT_QPA_PLATFORM when the
    // application object is made.
    ui::initialise();
    ui::testing::setScripted(true);
}

// The script works on the child's copy of memory: variables it sets in the test stay unchanged in
// the parent, and only the verdict comes back.
bool WindowRun::run(const std::function<void(WindowDriver&)>& script) {
    const pid_t child = fork();
    if (child == 0) {
        runChild("", [&](shell::ShellState&) {
            panels::InstallJobPanels();
            delivery::InstallDeliveries();
            ocr::InstallOcrDelivery();
            if (beforeOpen)
                beforeOpen();
            bool ran = true;
            for (int opening = 0; opening < openings; ++opening) {
                std::atomic<bool> scriptDone{false};
                // Reset before the script thread starts; left true from the previous opening, it
                // would let conditions run beside the live loop.
                uiLoopEnded = false;
                std::thread driverThread([&] {
                    WindowDriver driver;
                    driver.folder = folder;
                    driver.opening = opening;
                    // A failed ASSERT in the script only returns from the script, so the closing
                    // loop below still runs.
                    if (driver.waitFor([&] { return scanrun::TheMainWindow().open.load(); }))
                        script(driver);
                    else
                        ADD_FAILURE() << "the main window did not open";
                    // Close what the script left open, once nothing runs: Escape during a
                    // scan or preview (the first one may start just now) only stops it. The
                    // flag is read here too, as the thread stops answering once the window
                    // closed.
                    const auto end = std::chrono::steady_clock::now() +
                                     std::chrono::milliseconds(kPageTimeoutMs);
                    // One Escape may not be enough, as it only leaves the zoom when a page is
                    // zoomed; the loop repeats it until the window has closed or the time is up.
                    while (scanrun::TheMainWindow().open &&
                           std::chrono::steady_clock::now() < end) {
                        ui::testing::checkOnUi(
                            [&] {
                                // Tested again on the user-interface thread, because the window
                                // may have closed or a scan started since the loop's own check.
                                if (scanrun::TheMainWindow().open && !ScanBusy) {
                                    driver.answer(IDOK);
                                    driver.send(IDCANCEL);
                                }
                                return true;
                            },
                            kCheckPatienceMs);
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    }
                    EXPECT_FALSE(scanrun::TheMainWindow().open) << "the window did not close";
                    scriptDone = true;
                });
                const intptr_t result = scanrun::RunMainWindow(Hwnd{});
                // Must come before the join: the script thread may still be waiting for answers
                // that this thread no longer gives.
                uiLoopEnded = true;
                EXPECT_EQ(result, 0) << "the window ended with " << result;
                // The script thread uses locals of this opening by reference, so it has to end
                // before they go out of scope and before scriptDone is read.
                driverThread.join();
                ran = ran && scriptDone;
            }
            return ran;
        });
    }
    return awaitChild(child);
}

void WindowRun::runChild(const std::string& commandLine,
                         const std::function<bool(shell::ShellState&)>& userInterface) {
    prepareChild();
    bool ran = false;
    const int code = shell::RunProgram(commandLine, [&](shell::ShellState& state) {
        useResourceLibrary(state.resourceApi);
        ran = userInterface(state);
        // As the program's own quit: no worker outlives the libraries, unloaded next.
        scanrun::StopScanWorkers();
        useResourceLibrary(nullptr);
        return ran;
    });
    // Stays false when start-up ends before it reaches the user interface, so that case fails as
    // well.
    EXPECT_TRUE(ran);
    EXPECT_EQ(code, 0);
    if (afterClose)
        afterClose();
    ui::shutdown();
    // _exit does not flush stdio buffers, so failure messages would be lost without this.
    std::fflush(stdout);
    // Leaves without destructors or exit handlers: the child must neither remove the folder
    // through its copy of WindowRun nor go on with the parent's remaining tests.
    _exit(::testing::Test::HasFailure() ? 1 : 0);
}

bool WindowRun::awaitChild(pid_t child) const {
    int status = 0;
    waitpid(child, &status, 0);
    // Here a normal exit, even with code 0, is a failure: the script never reached its kill.
    if (expectKilled)
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    if (WIFSIGNALED(status))
        ADD_FAILURE() << "the program died of signal " << WTERMSIG(status);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ---- scanner gate -----------------------------------------------------------------------------

namespace {

// A single shared object, because the table holds plain function pointers that carry no context.
// Hence only one ScannerGate may live at a time.
struct Gate {
    std::atomic<bool> waiting{false}, open{true};
    const ScannerApi* real = nullptr;
    ScannerApi table{};
    void wait() {
        while (!open) {
            waiting = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
} gate;

int32_t GatedStatus() {
    gate.wait();
    // Goes through the library's own table; the patched copy would lead straight back here.
    return gate.real->status();
}

int32_t GatedRead(uint8_t* destination, uint32_t byteCount, uint32_t* lines) {
    gate.wait();
    return gate.real->read(destination, byteCount, lines);
}

} // namespace

ScannerGate::ScannerGate(Operation op) {
    gate.real = shell::TheLibraries().scannerApi;
    // The whole table is copied, so every operation except the chosen one goes straight to the
    // library.
    gate.table = *gate.real;
    if (op == Status)
        gate.table.status = &GatedStatus;
    else
        gate.table.read = &GatedRead;
    gate.waiting = false;
    // Closed before the patched table is put in place, so no call can slip through an open gate.
    gate.open = false;
    shell::TheLibraries().scannerApi = &gate.table;
}

ScannerGate::~ScannerGate() {
    // Comes first, as a worker held in Gate::wait would otherwise go on polling without end.
    release();
    // A worker may still be inside the gate's functions; they reach the library through
    // `gate.real`, which stays valid.
    shell::TheLibraries().scannerApi = gate.real;
}

// Stays true after the release, until the next gate is made: it tells that a call has arrived, not
// that one is still held.
bool ScannerGate::waiting() const {
    return gate.waiting;
}

void ScannerGate::release() {
    gate.open = true;
}

bool WindowRun::runProgram(const std::string& commandLine,
                           const std::function<void(ProgramDriver&)>& script) {
    const pid_t child = fork();
    if (child == 0) {
        runChild(commandLine, [&](shell::ShellState& state) {
            if (beforeOpen)
                beforeOpen();
            uiLoopEnded = false;
            std::thread driverThread([&] {
                ProgramDriver driver;
                driver.folder = folder;
                driver.controlFolder = folder / "scanner.control";
                if (driver.waitTray())
                    script(driver);
                else
                    ADD_FAILURE() << "the tray window did not come up";
                // A script that stopped early leaves the program running: end it.
                if (Hwnd tray = shell::TheTrayWindow())
                    postMessage(tray, WM_USER, 3);
            });
            const bool ran = shell::RunTrayWindow(state, app::MainWindowHooks());
            uiLoopEnded = true;
            EXPECT_TRUE(ran);
            driverThread.join();
            return ran;
        });
    }
    return awaitChild(child);
}

// ---- the program's driver ---------------------------------------------------------------------

Hwnd ProgramDriver::tray() const {
    return shell::TheTrayWindow();
}

void ProgramDriver::post(uint32_t message, uintptr_t wParam, intptr_t lParam) const {
    postMessage(tray(), message, wParam, lParam);
}

void ProgramDriver::scanner(const std::string& line) const {
    EXPECT_TRUE(scanner::appendControlLine(controlFolder.string(), line)) << line;
}

namespace {
// Gives the rest of the first line that is `name` alone or `name` and a space: for "lamps", the
// line "lamps 3 1" gives "3 1", while "lamps-old 3" does not match. A missing file, a missing line
// and a line without a value all give an empty string.
std::string StateLine(const fs::path& folder, const std::string& name) {
    const auto text = scanner::readSmallFile((folder / scanner::kStateFile).string(), 4096);
    if (!text)
        return {};
    std::istringstream in(*text);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(name + " ", 0) == 0 || line == name)
            return line.size() > name.size() ? line.substr(name.size() + 1) : std::string();
    return {};
}
} // namespace

std::vector<int> ProgramDriver::lamps() const {
    std::vector<int> lit;
    std::istringstream in(StateLine(controlFolder, "lamps"));
    for (int id; in >> id;)
        lit.push_back(id);
    // Sorted so that a test can compare the list whatever the order in the file: "3 1" becomes 1,
    // 3.
    std::sort(lit.begin(), lit.end());
    return lit;
}

int ProgramDriver::scannerState(const std::string& name) const {
    const std::string value = StateLine(controlFolder, name);
    // A line without a value gives -1 too, and text that is not a number gives 0.
    return value.empty() ? -1 : std::atoi(value.c_str());
}

bool ProgramDriver::waitTray() const {
    return waitFor([this] { return tray() && trayIcon(tray(), 0).has_value(); }, 60000);
}

void ProgramDriver::quitFromSecondStart() const {
    instance::postToInstance(shell::TheShellState().instanceClassName, {WM_USER, 3, 0});
}

std::string ProgramDriver::tip() const {
    const auto icon = trayIcon(tray(), 0);
    return icon ? icon->tip : std::string();
}

// False also when there is no icon at all, so false alone does not show that the scanner is on
// line.
bool ProgramDriver::iconOffline() const {
    const auto icon = trayIcon(tray(), 0);
    return icon && icon->icon.path == shell::TheShellState().trayIconOff;
}

void OfferEveryJob() {
    auto hooks = scanrun::TheJobPanelHooks();
    // The earlier query is kept by value and called inside the new one, so fields not forced below
    // keep their real answers. It must be taken before the hook is replaced, or the new query
    // would call itself.
    auto query = hooks.availability;
    hooks.availability = [query] {
        scanrun::JobAvailability a = query();
        a.printer = a.mail = a.anyOcrEngine = a.sorellProgram = true;
        return a;
    };
    scanrun::SetJobPanelHooks(hooks);
}

} // namespace pm::windowtest
