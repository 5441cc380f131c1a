#include "shell/startup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/core/ini.h"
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
    static LoadedLibrary library;
    return library;
}

std::string truncated(std::string text, size_t maxBytes) {
    if (text.size() > maxBytes) text.resize(maxBytes);
    return text;
}

// Step 2: the command line against a running instance. Returns true when this start ends.
bool applyCommandLine(ShellState& state) {
    const auto& key = state.instanceClassName;
    switch (state.command.kind) {
    case CommandKind::Empty:
        if (!instance::instanceRunning(key)) return false;
        instance::postToInstance(key, {kWmActivateApp, 1, 0});
        Trace("running instance brought to the top");
        return true;
    case CommandKind::Quit:
        if (instance::instanceRunning(key)) {
            instance::postToInstance(key, {kWmUser, 3, 0});
            Trace("running instance asked to quit");
        }
        return true;
    case CommandKind::UiOpen:
        if (instance::instanceRunning(key)) {
            instance::postToInstance(key, {kWmUser, 1, 0});
            Trace("running instance asked to open");
            return true;
        }
        state.uiRequested = true;
        return false;
    case CommandKind::Path:
        if (instance::instanceRunning(key)) {
            instance::postToInstance(key, {kWmUser, 2, 0});
            Trace("running instance given a path");
            return true;
        }
        state.openFilePath = truncated(state.command.path, 259);
        return false;
    case CommandKind::Other:
        return false;
    }
    return false;
}

void closeSettingsKey(void* key) {
    using CloseKey = void (*)(void*);
    auto close = TheLibraries().common.function<CloseKey>("CommonService_CloseKey");
    if (close) close(key);
}

void unloadAll() {
    if (TheLibraries().printer.loaded()) {
        UnloadPrinterLibrary();
        Trace("unloaded printer library");
    }
    if (TheLibraries().scanner.loaded()) {
        UnloadScannerDriver();
        Trace("unloaded scanner driver");
    }
    if (resourceLibrary().loaded()) {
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
    reg::Key machine = reg::Key::open(reg::Root::LocalMachine, kCommonFilesKey, reg::Access::Read);
    if (!machine) return Trace("no machine key"), false;
    char path[260];
    if (machine.readString("Common Library", path, sizeof path) != reg::Ok ||
        !LoadCommonLibrary(path))
        return Trace("common library failed"), false;
    Trace("loaded common library");
    if (machine.readString("Image Library", path, sizeof path) != reg::Ok ||
        !LoadImageLibrary(path))
        return Trace("image library failed"), false;
    Trace("loaded image library");

    state.uiTextFile = state.programFolder + "UI/String.ini";
    SetUiTextFile(state.uiTextFile);
    if (!resourceLibrary().load(state.programFolder + "quillonrsc.so"))
        return Trace("resource library failed"), false;
    auto getResources = resourceLibrary().function<PmResourceGetTableFn>("QuillonResources");
    const PmVersion resourceVersion{{1, 0, 0, 0}};
    state.resourceApi = getResources ? getResources() : nullptr;
    if (!state.resourceApi || !state.resourceApi->initialise ||
        state.resourceApi->initialise(&resourceVersion) != 0) {
        state.resourceApi = nullptr;
        resourceLibrary().unload();
        return Trace("resource library failed"), false;
    }
    Trace("loaded resource library");
    state.karstPath = state.programFolder + "KARST.so";
    if (!LoadKarst(state.karstPath)) return Trace("KARST library failed"), false;
    Trace("loaded KARST library");

    // Step 5: the settings root the installation names; a new user gets the machine's tree.
    char keyPath[1024] = {};
    void* rootKey = TheLibraries().commonApi->openSettingsRoot
                        ? TheLibraries().commonApi->openSettingsRoot(0, state.karstPath.c_str(),
                                                                     keyPath)
                        : nullptr;
    if (!rootKey) return Trace("no settings root"), false;
    closeSettingsKey(rootKey);
    state.settingsPath = keyPath;
    switch (EnsureUserSettingsTree(state.settingsPath)) {
    case SettingsCopy::New:
        Trace("copied machine settings for a new user");
        break;
    case SettingsCopy::Completed:
        Trace("completed user settings from the machine");
        break;
    case SettingsCopy::Failed:
        Trace("settings copy incomplete");
        break;
    case SettingsCopy::AlreadyComplete:
        break;
    }

    // Steps 6 and 7: the user root and the product key stay open until exit.
    if (!TheSettingsRoot().open(state.settingsPath)) return Trace("no user root"), false;
    state.languages = ReadLanguageTable(state.programFolder + "Language.ini");
    ReadStartupSettings(state.languages.defaultIndex);
    Trace("read start-up settings");

    // Step 8: a driver that loads without a scanner does not stop the program.
    if (!LoadScannerDriver(TheProgramSettings().driverPathname))
        return Trace("scanner driver failed"), false;
    Trace(TheLibraries().scannerReady ? "loaded scanner driver, scanner ready"
                                      : "loaded scanner driver, scanner not ready");

    machine.close();
    // The glass size replaces the stored right and bottom of the crop frame.
    if (const PmScannerInfo* info = TheLibraries().scannerInfo; info && info->sources[0]) {
        TheProgramSettings().glassWidth =
            static_cast<int32_t>(info->sources[0]->maxWidthInches * 1000.0);
        TheProgramSettings().glassHeight =
            static_cast<int32_t>(info->sources[0]->maxHeightInches * 1000.0);
    }
    LoadProgramSettings();
    ReadButtonTable();
    if (TheLibraries().scannerReady) ShowBookFunctionLamp();

    LoadAppList();
    {
        char tool[500] = {};
        TheSettingsRoot().productKey().readString("Explorer Tool", tool, sizeof tool);
        state.explorerTool = ResolveRegisteredProgram(tool);
    }

    BroadcastInstanceMessage(1);
    state.startBroadcastPosted = true;
    auto& info = TheJobInfo();
    info.scanMode = static_cast<uint16_t>(ColorMode::Color);
    info.currentJob.mode = static_cast<int32_t>(ColorMode::Color);
    if (TheLibraries().scannerReady) SetLamps();
    Trace("start-up complete");
    return true;
}

} // namespace

ShellState& TheShellState() {
    static ShellState state;
    return state;
}

void Trace(const std::string& line) {
    const char* file = std::getenv("PAGEMINT_TRACE");
    if (!file || !*file) return;
    int fd = ::open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    std::string text = line + "\n";
    [[maybe_unused]] auto written = ::write(fd, text.data(), text.size());
    ::close(fd);
}

void BroadcastInstanceMessage(int64_t wParam, int64_t lParam) {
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
    state.instanceClassName = truncated(std::string("Korvane Lumafolio-") + module, 99);
    state.instanceMessageName = state.programFolder;
    state.broadcastMailbox = instance::joinBroadcast(state.instanceMessageName);

    // Step 2.
    state.command = ParseCommandLine(commandLine);
    if (applyCommandLine(state)) return 0;

    if (startUp(state)) {
        // Steps 12 and 13.
        if (!runTray(state)) Trace("no tray window: another instance runs");
        Trace("message loop ended");
    }

    // Shut-down.
    if (TheSettingsRoot()) {
        TheSettingsRoot().close();
        Trace("closed settings root");
    }
    UnloadAppList();
    unloadAll();
    if (state.startBroadcastPosted) {
        BroadcastInstanceMessage(2);
        Trace("exit broadcast");
    }
    state.broadcastMailbox.reset();
    return 0;
}

} // namespace pm::shell
