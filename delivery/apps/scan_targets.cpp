// The Scan job's applications.
//
// Programs get their files in an argument vector, one file per process, so a file name with
// blanks, quotes, "$(...)" or a leading '-' reaches the program as one plain argument (our
// names are absolute paths, so a leading '-' of the prefix never leads the argument).
#include "delivery/apps/scan_targets.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "pagemint/abi/shortcut.h"
#include "platform/core/library.h"
#include "platform/core/process.h"
#include "platform/core/registry.h"
#include "platform/core/system.h"
#include "settings/settings_root.h"
#include "shell/startup.h"

namespace pm::delivery {

namespace {

// Finds the programs a Scan job can send its files to, and starts them. Targets 0 to 3 are looked
// up in the machine registry, with the result kept in one shared record; targets 4 to 8 are the
// user's slots, read afresh from the settings. The path and flag getters return what the last
// search left, so a Find call has to come before them. LaunchScanFiles follows that order: it
// searches again, reads the path, then starts one process or opens one document per file.
constexpr const char* kAppPaths = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

// The paths are indexed by target number. Each search overwrites its own entry and flags, so they
// describe the latest search and not the current state of the disk.
struct Known {
    std::array<std::string, 4> paths;
    bool pageManagerViaScanToOcr = false;
    bool desktopDefault = false;
};
Known& known() {
    static Known k;
    return k;
}

// Follows symbolic links, so a link to a regular file counts. Folders, dangling links and an empty
// path do not.
bool IsFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A machine value, expanded when of the expandable type; nullopt when the key or value is
// missing.
std::optional<std::string> MachineValue(const std::string& keyPath, const char* name) {
    reg::Key key = reg::Key::open(reg::Root::LocalMachine, keyPath, reg::Access::Read);
    if (!key)
        return std::nullopt;
    reg::Type type = reg::Type::None;
    uint32_t size = 0;
    // This first query fetches only the type, which decides about expansion, and tells a missing
    // value from one that cannot be read as a string: the latter gives an empty string, not
    // nullopt. FindIf42le depends on that difference.
    if (key.queryValue(name, &type, nullptr, &size) != reg::Ok)
        return std::nullopt;
    std::string value = key.readString(name, 1024).value_or("");
    return type == reg::Type::ExpandString ? sys::expandEnvironment(value) : value;
}

// The path is stored even when no file is there, so a filled path does not prove that the program
// exists; the return value does.
bool Keep(int target, const std::string& path) {
    known().paths[target] = path;
    return IsFile(path);
}

} // namespace

bool FindPageManager() {
    // Reset on every search, as an earlier one may have set it.
    known().pageManagerViaScanToOcr = false;
    reg::Key viaScan = reg::Key::open(
        reg::Root::LocalMachine, std::string(kAppPaths) + "NsScanToOcr.exe", reg::Access::Read);
    std::optional<std::string> folder;
    // The mere presence of the key decides where the folder is read. If the key exists but has no
    // "path" value, the search ends without a program and does not try the other key.
    if (viaScan) {
        known().pageManagerViaScanToOcr = true;
        folder = MachineValue(std::string(kAppPaths) + "NsScanToOcr.exe", "path");
    } else {
        folder = MachineValue("SOFTWARE\\NewSoft\\Presto! PageManager\\6.07.00", "path");
    }
    return Keep(0, folder ? *folder + "/Prestopm.exe" : std::string());
}

bool FindIf42le() {
    const std::optional<std::string> path = MachineValue(std::string(kAppPaths) + "If42le.exe", "");
    // Linux's own way where the installation names no program: the desktop's default
    // application for each file's type.
    known().desktopDefault = !path;
    if (!path) {
        // Clears what an earlier search may have stored, so an empty path goes together with the
        // desktop default. The target then counts as found if an opener is on the path or
        // PAGEMINT_OPENER is set. A registered path whose file is missing does not fall back to
        // this.
        known().paths[1].clear();
        return OnPath("xdg-open") || std::getenv("PAGEMINT_OPENER");
    }
    return Keep(1, *path);
}

bool FindIedit() {
    return Keep(2, MachineValue(std::string(kAppPaths) + "Iedit.exe", "").value_or(""));
}

bool FindPex() {
    return Keep(3, MachineValue(std::string(kAppPaths) + "PEX.Exe", "").value_or(""));
}

bool FindKnownTarget(int target) {
    switch (target) {
    case 0:
        return FindPageManager();
    case 1:
        return FindIf42le();
    case 2:
        return FindIedit();
    case 3:
        return FindPex();
    default:
        return false;
    }
}

// Out-of-range targets get a reference to a static empty string, so the result can be held safely
// by reference. A later search can change the string behind it.
const std::string& KnownTargetPath(int target) {
    static const std::string none;
    return target >= 0 && target < 4 ? known().paths[target] : none;
}

bool If42leIsDesktopDefault() {
    return known().desktopDefault;
}

bool PageManagerViaScanToOcr() {
    return known().pageManagerViaScanToOcr;
}

namespace {

// The argument vector that opens `file` with the desktop entry `entry`; empty when the
// shortcut library or the entry cannot give one.
std::vector<std::string> DesktopCommand(const std::string& entry, const std::string& file) {
    LoadedLibrary library;
    if (!library.load(shell::TheShellState().programFolder + "Mirrin.so"))
        return {};
    auto command = library.function<PmDesktopCommandFn>("korvaneGetDesktopCommand");
    std::vector<std::string> argv;
    // Without captures the lambda converts to the plain function pointer the library expects; the
    // vector travels through the context pointer, and each word is copied on arrival.
    auto collect = [](void* context, const char* word) {
        static_cast<std::vector<std::string>*>(context)->push_back(word);
    };
    // On failure the words gathered so far are dropped, so the caller sees either a complete
    // command or an empty one.
    if (!command || command(entry.c_str(), file.c_str(), collect, &argv) == 0)
        return {};
    return argv;
}

} // namespace

// Slot 2 gives APP2, APP2exe, APP2Path and APP2Entry. Both places that clear a slot delete by this
// list, so a value added to the slots belongs here as well.
std::array<std::string, 4> AppSlotValueNames(int slot) {
    const std::string base = "APP" + std::to_string(slot);
    return {base, base + "exe", base + "Path", base + "Entry"};
}

// Missing settings or a missing key give five empty slots instead of an error. A slot can have a
// name and still not be present, when its path is no longer a regular file.
AppSlots ReadAppSlots() {
    AppSlots slots;
    SettingsRoot& root = TheSettingsRoot();
    if (!root)
        return slots;
    reg::Key key = root.productKey().openSubKey("Scan", reg::Access::Read);
    if (!key)
        return slots;
    for (int slot = 0; slot < 5; ++slot) {
        const std::string base = "APP" + std::to_string(slot);
        AppSlot& s = slots[slot];
        s.name = key.readString(base, 1024).value_or("");
        s.exeName = key.readString(base + "exe", 1024).value_or("");
        s.path = key.readString(base + "Path", 1024).value_or("");
        s.entry = key.readString(base + "Entry", 1024).value_or("");
        s.present = !s.name.empty() && IsFile(s.path);
    }
    return slots;
}

// More than a query: it deletes slots whose program is gone and copies the remaining texts into
// the job info. The known programs are searched only when no user slot is present.
bool ScanAppsAvailable() {
    AppSlots slots = ReadAppSlots();
    ScanApplicationTexts& texts = TheJobInfo().applications;
    bool anyPresent = false;
    reg::Key key;
    for (int slot = 0; slot < 5; ++slot) {
        AppSlot& s = slots[slot];
        if (!s.name.empty() && !s.present) {
            // The program was uninstalled: the slot goes.
            if (!key)
                key = TheSettingsRoot().productKey().openSubKey("Scan", reg::Access::ReadWrite);
            for (const std::string& value : AppSlotValueNames(slot))
                key.deleteValue(value);
            // Emptied before the copies below, so the job info loses the deleted program's texts
            // too.
            s = {};
        }
        CopyText(texts.names[slot], s.name);
        CopyText(texts.exeNames[slot], s.exeName);
        CopyText(texts.paths[slot], s.path);
        anyPresent = anyPresent || s.present;
    }
    if (anyPresent)
        return true;
    for (int target = 0; target < 4; ++target)
        if (FindKnownTarget(target))
            return true;
    return false;
}

void LaunchScanFiles(const JobInfo& info, const std::vector<std::string>& files) {
    const uint32_t target = info.scan.target;
    std::string program, entry;
    bool desktopDefault = false;
    if (target < 4) {
        // Searching again here refreshes the path and the flag read just below, and stops the
        // launch if the program has gone since it was chosen.
        if (!FindKnownTarget(static_cast<int>(target)))
            return;
        program = KnownTargetPath(static_cast<int>(target));
        desktopDefault = target == 1 && If42leIsDesktopDefault();
    } else if (target <= 8) {
        const AppSlot slot = ReadAppSlots()[target - 4];
        if (!slot.present)
            return;
        program = slot.path;
        // A vanished desktop entry is no obstacle: the entry stays empty and the program is
        // started by its path.
        if (IsFile(slot.entry))
            entry = slot.entry;
    }
    // The desktop default has no path of its own, so an empty program is accepted only with that
    // flag. Targets above 8 end here, as neither is set.
    if (program.empty() && !desktopDefault)
        return;
    for (size_t i = 0; i < files.size(); ++i) {
        // Spaces the launches half a second apart and blocks the calling thread meanwhile; three
        // files cost one second, a single file nothing.
        if (i > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (desktopDefault) {
            openDocument(files[i]);
            continue;
        }
        std::vector<std::string> argv;
        if (!entry.empty())
            argv = DesktopCommand(entry, files[i]);
        // Reached without an entry or when the entry gave no command; the file is then the
        // program's single argument.
        if (argv.empty())
            argv = {program, files[i]};
        Process::start(argv);
    }
}

} // namespace pm::delivery
