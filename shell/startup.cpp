/*
 * Runs the program from its command line to its exit. RunProgram first tries to hand the request
 * to an instance that is already running; otherwise startUp loads the libraries, opens the
 * settings and prepares the scanner, the tray runner takes over, and one shut-down path releases
 * whatever was loaded. The steps share ShellState and the library tables and depend on their
 * order: the common library's table finds the settings root, and the settings name the scanner
 * driver. A step that fails reports the problem and ends start-up, while unloadAll checks each
 * library and so copes with a partial start.
 */
#include "shell/startup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/core/ini.h"
#include "platform/core/problem_log.h"
#include "platform/core/registry.h"
#include "platform/core/system.h"
#include "settings/job_info.h"
#include "settings/program_settings.h"
#include "settings/settings_root.h"
#include "settings/settings_store.h"
#include "shell/buttons.h"
#include "shell/libraries.h"

namespace pm::shell {

namespace {

constexpr const char* kCommonFilesKey = "Software\\Tessary Corp\\Common Files";
constexpr uint32_t kWmUser = 0x0400;
constexpr uint32_t kWmActivateApp = 0x001C;

// The resource library stays loaded for the whole run: the window layer reads its strings,
// templates, menus and images through it.
LoadedLibrary& resourceLibrary() {
    // Built on the first call and shared by startUp, which loads it, and unloadAll, which releases
    // it.
    static LoadedLibrary library;
    return library;
}

std::string truncated(std::string text, size_t maxBytes) {
    // Counts bytes, not characters: a path of 300 bytes cut to 259 loses its last 41.
    if (text.size() > maxBytes) text.resize(maxBytes);
    return text;
}

// Hands a request to the running instance. Not taken, the user's request did not happen:
// this start says so and ends with 1, unless the instance ended meanwhile; then
// `startIfGone` lets this start take its place (false is returned).
bool handOver(const std::string& key, const instance::Message& message, const std::string& done,
              bool startIfGone, int& exitCode) {
    // The normal case: the message was taken, exitCode stays as it was and this start ends.
    if (instance::postToInstance(key, message)) {
        Trace(done);
        return true;
    }
    // Asked again because the instance may have ended between the caller's check and the post. For
    // a quit, startIfGone is false, so the result is true and this start ends too.
    if (!instance::instanceRunning(key))
        return !startIfGone; // it ended meanwhile: take its place, or a quit is done
    Trace("running instance did not take the request");
    sys::reportProblem("the running Pagemint did not take the request (" + done +
                       " failed); it may hang: end it (or log out) and start Pagemint again");
    exitCode = 1;
    return true;
}

// Step 2: the command line against a running instance. Returns true when this start ends.
bool applyCommandLine(ShellState& state, int& exitCode) {
    const auto& key = state.instanceClassName;
    switch (state.command.kind) {
    case CommandKind::Empty:
        // With no instance running, a start without arguments simply goes on to start the program.
        if (!instance::instanceRunning(key)) return false;
        return handOver(key, {kWmActivateApp, 1, 0}, "running instance brought to the top", true,
                        exitCode);
    case CommandKind::Quit:
        // Without a running instance there is nothing to quit, and the exit code stays 0. The
        // result of handOver is not needed, since a quit request ends this start either way; only
        // exitCode carries a failure.
        if (instance::instanceRunning(key))
            handOver(key, {kWmUser, 3, 0}, "running instance asked to quit", false, exitCode);
        return true;
    case CommandKind::UiOpen:
        if (instance::instanceRunning(key) &&
            handOver(key, {kWmUser, 1, 0}, "running instance asked to open", true, exitCode))
            return true;
        // Reached when no instance runs, or when it ended before taking the message; this start
        // then does the opening itself.
        state.uiRequested = true;
        return false;
    case CommandKind::Path:
        if (instance::instanceRunning(key) &&
            handOver(key, {kWmUser, 2, 0}, "running instance given a path", true, exitCode))
            return true;
        // The path is kept for this process only when no other instance took the request.
        state.openFilePath = truncated(state.command.path, 259);
        return false;
    case CommandKind::Other:
        return false;
    }
    return false;
}

// Start-up failures stay silent on the desktop; what failed, where and what to do goes to the
// error output and the journal, so "nothing happens" still leaves a word.
bool fail(const std::string& trace, const std::string& problem) {
    // Returns false in every case, so startUp can report and leave in one return statement.
    Trace(trace);
    sys::reportProblem("cannot start: " + problem);
    return false;
}

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

std::string hiveName(reg::Root root) {
    return reg::hivePath(root);
}

bool fileExists(const std::string& path) {
    struct stat st;
    // Any kind of entry counts here, even a folder; driverPathProblem makes the stricter test for
    // a regular file.
    return ::stat(path.c_str(), &st) == 0;
}

// Why a library named by `path` did not give its table.
std::string libraryProblem(const std::string& what, const std::string& path,
                           const LoadedLibrary& library) {
    std::string text = "the " + what + " " + quoted(path);
    // The tests go from the plainest cause to the last one left: no such file, then a loader
    // error, then a library that loaded but gave no usable table.
    if (!fileExists(path))
        return text + " does not exist";
    if (!library.error().empty())
        return text + " did not load (" + library.error() + ")";
    return text + " refused to start (version handshake)";
}

// "Driver Pathname" must name a library file by its full path: a relative one would be found
// from whatever folder the program was started in. Empty when the path may be loaded.
std::string driverPathProblem(const std::string& path) {
    // Must come first, because front() below is undefined on an empty string.
    if (path.empty())
        return "\"Driver Pathname\" is empty";
    const std::string named = "the scanner driver " + quoted(path);
    if (path.front() != '/')
        return named + " is not a full path";
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return named + " does not exist";
    // Refuses folders and devices; a symbolic link passes when its target is a regular file,
    // because stat follows it.
    if (!S_ISREG(st.st_mode))
        return named + " is not a file";
    return "";
}

bool holdsNulBytes(const std::string& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    // A file that cannot be opened counts as holding no NUL bytes, so the message then names only
    // the settings root.
    if (fd < 0)
        return false;
    char buffer[4096];
    bool found = false;
    // Reads block by block until a NUL turns up, the file ends or a read fails. found is tested
    // before the read, so nothing more is read after a hit.
    for (ssize_t n; !found && (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        found = std::memchr(buffer, '\0', size_t(n)) != nullptr;
    ::close(fd);
    return found;
}

std::string settingsRootProblem(const std::string& programFolder) {
    const std::string module = programFolder + "module.ini";
    std::string text = "the installation's settings root (\"Settings Root\" of [System] in " +
                       module + ") is not a key of " + hiveName(reg::Root::LocalMachine);
    // Adds the likely cause when the file was damaged or saved in an encoding with zero bytes,
    // such as UTF-16.
    if (holdsNulBytes(module))
        text += "; " + module + " holds NUL bytes and must be plain text";
    return text + "; reinstall Pagemint or mend that file";
}

void closeSettingsKey(void* key) {
    using CloseKey = void (*)(void*);
    // The close function is looked up by its export name in the common library, which must
    // therefore still be loaded. Without that export nothing is called.
    auto close = TheLibraries().common.function<CloseKey>("CommonService_CloseKey");
    if (close) close(key);
}

void unloadAll() {
    // Each part is released only if it is loaded, so this serves a complete run as well as a start
    // that stopped halfway. The printer library is not loaded by startUp, but may have been loaded
    // during the run. The common library, loaded first, goes last.
    if (TheLibraries().printer.loaded()) {
        UnloadPrinterLibrary();
        Trace("unloaded printer library");
    }
    if (TheLibraries().scanner.loaded()) {
        UnloadScannerDriver();
        Trace("unloaded scanner driver");
    }
    if (resourceLibrary().loaded()) {
        // The table belongs to the library, so the pointer is cleared before the library goes.
        TheShellState().resourceApi = nullptr;
        resourceLibrary().unload();
        Trace("unloaded resource library");
    }
    if (TheLibraries().karst.loaded()) {
        UnloadKarst();
        Trace("unloaded KARST library");
    }
    if (TheLibraries().image.loaded()) {
        UnloadImageLibrary();
        Trace("unloaded image library");
    }
    if (TheLibraries().common.loaded()) {
        UnloadCommonLibrary();
        Trace("unloaded common library");
    }
}

// Steps 3 to 11. False when start-up fails; what was loaded stays for unloadAll.
bool startUp(ShellState& state) {
    const std::string machineHive = hiveName(reg::Root::LocalMachine);
    // Opened read-only; it names the common and the image library, the two whose paths are not
    // built from the program folder.
    reg::Key machine = reg::Key::open(reg::Root::LocalMachine, kCommonFilesKey, reg::Access::Read);
    if (!machine)
        return fail("no machine key", std::string("the installation's settings ") + machineHive +
                                          " have no key \"" + kCommonFilesKey +
                                          "\"; reinstall Pagemint");
    // Used for both library paths in turn; the image library's path overwrites the common
    // library's once that one is loaded.
    char path[260];
    if (machine.readString("Common Library", path, sizeof path) != reg::Ok)
        return fail("common library failed",
                    "\"Common Library\" is missing in " + machineHive + "; reinstall Pagemint");
    if (!LoadCommonLibrary(path))
        return fail("common library failed",
                    libraryProblem("common library", path, TheLibraries().common) +
                        "; check \"Common Library\" in " + machineHive);
    Trace("loaded common library");
    if (machine.readString("Image Library", path, sizeof path) != reg::Ok)
        return fail("image library failed",
                    "\"Image Library\" is missing in " + machineHive + "; reinstall Pagemint");
    if (!LoadImageLibrary(path))
        return fail("image library failed",
                    libraryProblem("image library", path, TheLibraries().image) +
                        "; check \"Image Library\" in " + machineHive);
    Trace("loaded image library");

    // From here on LoadUiText reads this file. It also needs the common library's table, which is
    // loaded by now.
    state.uiTextFile = state.programFolder + "UI/String.ini";
    SetUiTextFile(state.uiTextFile);
    const std::string resourcePath = state.programFolder + "quillonrsc.so";
    if (!resourceLibrary().load(resourcePath))
        return fail("resource library failed",
                    libraryProblem("resource library", resourcePath, resourceLibrary()) +
                        "; reinstall Pagemint");
    auto getResources = resourceLibrary().function<PmResourceGetTableFn>("QuillonResources");
    const PmVersion resourceVersion{{1, 0, 0, 0}};
    state.resourceApi = getResources ? getResources() : nullptr;
    // The order of the tests matters: a null table or a table without initialise is caught before
    // the call. A result of 0 means the version was accepted.
    if (!state.resourceApi || !state.resourceApi->initialise ||
        state.resourceApi->initialise(&resourceVersion) != 0) {
        state.resourceApi = nullptr;
        // The text is put together before the unload, because libraryProblem reads the library
        // object.
        std::string problem = libraryProblem("resource library", resourcePath, resourceLibrary());
        resourceLibrary().unload();
        return fail("resource library failed", problem + "; reinstall Pagemint");
    }
    Trace("loaded resource library");
    // Kept in the state because the path is needed again below, when the settings root is opened.
    state.karstPath = state.programFolder + "KARST.so";
    if (!LoadKarst(state.karstPath))
        return fail("KARST library failed",
                    libraryProblem("KARST library", state.karstPath, TheLibraries().karst) +
                        "; reinstall Pagemint");
    Trace("loaded KARST library");

    // Step 5: the settings root the installation names; a new user gets the machine's tree.
    char keyPath[1024] = {};
    // A common library without this function is treated like a missing settings root. On success
    // the root's key path comes back in keyPath, and the returned key must be closed.
    void* rootKey = TheLibraries().commonApi->openSettingsRoot
                        ? TheLibraries().commonApi->openSettingsRoot(0, state.karstPath.c_str(),
                                                                     keyPath)
                        : nullptr;
    if (!rootKey)
        return fail("no settings root", settingsRootProblem(state.programFolder));
    // Only the path is needed from here on; the steps below open their own keys by it.
    closeSettingsKey(rootKey);
    state.settingsPath = keyPath;
    const std::string userHive = hiveName(reg::Root::CurrentUser);
    // No outcome ends start-up here. Even after a failed copy the program goes on, and opening the
    // user root below decides whether the settings are usable.
    switch (EnsureUserSettingsTree(state.settingsPath)) {
    case SettingsCopy::New:
        Trace("copied machine settings for a new user");
        break;
    case SettingsCopy::Completed:
        Trace("completed user settings from the machine");
        sys::reportProblem("your settings in " + userHive +
                           " were incomplete or damaged; what was missing was copied from " +
                           machineHive + " and your own values were kept");
        break;
    case SettingsCopy::Failed:
        Trace("settings copy incomplete");
        sys::reportProblem("your settings in " + userHive + " could not be completed from " +
                           machineHive + "; check that the file can be written");
        break;
    case SettingsCopy::AlreadyComplete:
        break;
    }

    // Steps 6 and 7: the user root and the product key stay open until exit.
    if (!TheSettingsRoot().open(state.settingsPath))
        return fail("no user root", "your settings in " + userHive + " have no key " +
                                        quoted(state.settingsPath + "\\Orvik Plus\\Pagemint") +
                                        "; move the file aside to start from the "
                                        "installation's settings");
    // The language table comes first because ReadStartupSettings takes its default index.
    state.languages = ReadLanguageTable(state.programFolder + "Language.ini");
    ReadStartupSettings(state.languages.defaultIndex);
    Trace("read start-up settings");

    // Step 8: a driver that loads without a scanner does not stop the program.
    const std::string driver = TheProgramSettings().driverPathname;
    const std::string driverAdvice =
        "; set \"Driver Pathname\" of " + quoted(state.settingsPath + "\\Orvik Plus\\Pagemint") +
        " in " + userHive + " to the full path of the scanner driver library";
    // Checked before the load, so that a bad path gets its own message and is never passed to the
    // loader.
    if (std::string problem = driverPathProblem(driver); !problem.empty())
        return fail("scanner driver failed", problem + driverAdvice);
    if (!LoadScannerDriver(driver))
        return fail("scanner driver failed",
                    libraryProblem("scanner driver", driver, TheLibraries().scanner) +
                        driverAdvice);
    // LoadScannerDriver succeeds even when no scanner answers, so readiness is read from the flag
    // and not from its result.
    Trace(TheLibraries().scannerReady ? "loaded scanner driver, scanner ready"
                                      : "loaded scanner driver, scanner not ready");

    machine.close();
    // The glass size replaces the stored right and bottom of the crop frame.
    if (const PmScannerInfo* info = TheLibraries().scannerInfo; info && info->sources[0]) {
        // Only the first source is read as the glass; without scanner information or a first
        // source the stored sizes stay as they are.
        const PmScanSourceInfo& glass = *info->sources[0];
        ProgramSettings& program = TheProgramSettings();
        // Inches become thousandths of an inch, with the rest cut off: 8.5 gives 8500 and 8.2677
        // gives 8267.
        program.glassWidth = static_cast<int32_t>(glass.maxWidthInches * 1000.0);
        program.glassHeight = static_cast<int32_t>(glass.maxHeightInches * 1000.0);
        // The range is taken only when it is positive and in order: 75 to 600 replaces the stored
        // values, while 0 to 600 or 600 to 300 leaves them.
        if (glass.lowestDpi > 0 && glass.highestDpi >= glass.lowestDpi) {
            program.lowestDpi = glass.lowestDpi;
            program.highestDpi = glass.highestDpi;
        }
        // Nothing to fix here, but every scan of such a glass fails: say so once.
        if (!(glass.maxWidthInches >= 1.0 && glass.maxHeightInches >= 1.0)) {
            // The negated comparison also brings a NaN size here. The output is cut to 63
            // characters, however large the reported numbers are.
            char size[64];
            std::snprintf(size, sizeof size, "%.3f x %.3f", glass.maxWidthInches,
                          glass.maxHeightInches);
            sys::reportProblem("the scanner " + quoted(driver) + " reports a glass of " + size +
                               " inches, too small for a page: scans and previews will fail; "
                               "check the scanner driver's settings");
        }
    }
    LoadProgramSettings();
    ReadButtonTable();
    if (TheLibraries().scannerReady) ShowBookFunctionLamp();

    LoadAppList();
    {
        // Zeroed, so it starts as an empty string. A value with fewer than four fields names no
        // program, and start-up goes on without the tool.
        char tool[500] = {};
        TheSettingsRoot().productKey().readString("Explorer Tool", tool, sizeof tool);
        state.explorerTool = ResolveRegisteredProgram(tool);
    }

    // 1 announces the start and 2 the exit. The flag records that the first was sent, so a start
    // that failed earlier sends no exit message.
    BroadcastInstanceMessage(1);
    state.startBroadcastPosted = true;
    auto& info = TheJobInfo();
    // The mode is set both for the job information and for its current job, so the two agree when
    // the first job starts.
    info.scanMode = static_cast<uint16_t>(ColorMode::Color);
    info.currentJob.mode = static_cast<int32_t>(ColorMode::Color);
    if (TheLibraries().scannerReady) SetLamps();
    Trace("start-up complete");
    return true;
}

} // namespace

ShellState& TheShellState() {
    // Created on the first call and kept until the process ends, so references to it stay valid
    // throughout the run.
    static ShellState state;
    return state;
}

void Trace(const std::string& line) {
    const char* file = std::getenv("PAGEMINT_TRACE");
    // An unset and an empty variable both turn tracing off.
    if (!file || !*file) return;
    // Opened and closed for every line, so lines already written survive a crash. Append mode adds
    // to what is there, and a new file is readable and writable by its owner only.
    int fd = ::open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    std::string text = line + "\n";
    // Line and newline go out in one write. The result is ignored on purpose: a trace that fails
    // must not disturb the program.
    [[maybe_unused]] auto written = ::write(fd, text.data(), text.size());
    ::close(fd);
}

void BroadcastInstanceMessage(int64_t wParam, int64_t lParam) {
    // The group name comes from ShellState, so RunProgram must have set instanceMessageName before
    // the first broadcast.
    instance::broadcast(TheShellState().instanceMessageName,
                        {static_cast<uint32_t>(0xC000), wParam, lParam});
}

int RunProgram(const std::string& commandLine, const TrayRunner& runTray) {
    ShellState& state = TheShellState();
    // Step 1.
    state.programFolder = sys::programFolder();
    state.trayIconOn = state.programFolder + "Scanner_On.ico";
    state.trayIconOff = state.programFolder + "Scanner_Off.ico";
    char module[100] = {};
    ini::getProfileString("System", "module", "", module, sizeof module,
                          state.programFolder + "module.ini");
    // This name is the key by which later starts find the running instance. The prefix takes 18 of
    // the 99 bytes, so at most 81 bytes of the module name count.
    state.instanceClassName = truncated(std::string("Korvane Lumafolio-") + module, 99);
    state.instanceMessageName = state.programFolder;
    // Joined before the start broadcast goes out and left only after the exit broadcast.
    state.broadcastMailbox = instance::joinBroadcast(state.instanceMessageName);

    // Step 2.
    state.command = ParseCommandLine(commandLine);
    // exitCode starts at 0 and becomes 1 only when a running instance did not take the request.
    // Returning here skips the shut-down below, as no library has been loaded yet.
    if (int exitCode = 0; applyCommandLine(state, exitCode))
        return exitCode;

    // A failed start skips the tray but still runs the whole shut-down below, and the result is 0
    // in that case too.
    if (startUp(state)) {
        // Steps 12 and 13.
        if (!runTray(state))
            Trace("no tray window");
        Trace("message loop ended");
    }

    // Shut-down.
    if (TheSettingsRoot()) {
        TheSettingsRoot().close();
        Trace("closed settings root");
    }
    // Plug-ins are released while the common and image libraries are still loaded.
    UnloadAppList();
    unloadAll();
    if (state.startBroadcastPosted) {
        BroadcastInstanceMessage(2);
        Trace("exit broadcast");
    }
    // Dropped last, after the exit broadcast.
    state.broadcastMailbox.reset();
    return 0;
}

} // namespace pm::shell
