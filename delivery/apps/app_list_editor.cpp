// The application list editor. Every change goes to the registry at once, as the list box
// shows it; the Scan job's target is repaired when the editor closes.
#include "delivery/apps/app_list_editor.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "delivery/apps/scan_targets.h"
#include "pagemint/abi/shortcut.h"
#include "platform/core/library.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/resources.h"
#include "platform/ui/shell_dialogs.h"
#include "platform/ui/window.h"
#include "settings/settings_root.h"
#include "shell/startup.h"
#include "shell/startup_values.h"

namespace pm::delivery {

using namespace pm::ui;

namespace {

// Keeps up to five user programs in numbered registry slots, with one dialog to add and remove
// them and a second one to rename them. The list box is filled from the slots and then changed
// alongside them; button handlers find a program again by its listed name, since the box holds no
// slot numbers. Scan targets 0 to 3 stand for known programs and 4 to 8 for slots 0 to 4, so a
// changed slot can leave the target pointing at nothing. Closing the editor therefore repairs the
// target first and then calls the caller's refill function.
constexpr uint32_t kEditorTemplate = 301, kRenameTemplate = 304;
constexpr int kAppList = 1307, kAdd = 1308, kRemove = 4065, kRename = 4060;
constexpr int kNameEdit = 4063, kProgramText = 1057, kRenameOk = 4064;
constexpr int kStrBadName = 82;
// Slots run from 0 to 4 and map to Scan targets 4 to 8. scan_targets.cpp has the same bounds as
// plain literals 5 and 8, so both files must change together.
constexpr int kMaxApps = 5;

// Reading opens the subkey and leaves the registry as it is; any other access creates it when
// missing, so the first program can be stored. Without a settings root the key is empty, and
// callers test for that.
reg::Key ScanKey(reg::Access access) {
    SettingsRoot& root = TheSettingsRoot();
    if (!root)
        return {};
    return access == reg::Access::Read ? root.productKey().openSubKey("Scan", access)
                                       : root.productKey().createSubKey("Scan", access);
}

std::string Base(int slot) {
    return "APP" + std::to_string(slot);
}

// Passing no buffer asks just whether the value exists. A slot whose name value is present but
// empty therefore counts as used here, though the list box leaves it out.
bool HasName(const reg::Key& key, int slot) {
    reg::Type type;
    uint32_t size = 0;
    return key && key.queryValue(Base(slot), &type, nullptr, &size) == reg::Ok;
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Slots without a name are skipped, so with gaps a row number is not a slot number. The first row
// ends up selected, or none when the list is empty.
void FillAppListBox(Hwnd list) {
    listReset(list);
    for (const AppSlot& slot : ReadAppSlots())
        if (!slot.name.empty())
            listAdd(list, slot.name);
    listSelect(list, listCount(list) > 0 ? 0 : -1);
}

// Counts the registry slots, not the list rows, so it has to run after the registry change it
// should reflect.
void EnableByCount(Hwnd dialog) {
    const int count = CountApps();
    enableItem(dialog, kAdd, count < kMaxApps);
    enableItem(dialog, kRename, count > 0);
}

// ---- rename ----------------------------------------------------------------------------

struct RenameState {
    int slot = -1;
    std::string name; // the last valid name
};
// One static state is shared by all messages of the rename dialog, which works because a single
// rename dialog runs at a time. WM_INITDIALOG resets it.
RenameState& renaming() {
    static RenameState state;
    return state;
}

// A slot of -1 means that the dialog found no slot with the given name, so nothing is written.
void WriteName(int slot, const std::string& name) {
    if (slot < 0)
        return;
    reg::Key key = ScanKey(reg::Access::ReadWrite);
    if (key)
        key.writeString(Base(slot), name);
}

// Each edit updates the state's name, and closing the dialog writes that name to the slot found at
// the start. The registry is not touched while the user types.
LRESULT RenameProc(Hwnd dialog, uint32_t message, WPARAM wParam, LPARAM lParam) {
    RenameState& state = renaming();
    switch (message) {
    case WM_INITDIALOG: {
        // lParam points to the caller's own string, which stays alive because the dialog is modal.
        // It is used during initialization and not kept.
        const std::string* name = reinterpret_cast<const std::string*>(lParam);
        state = {};
        const AppSlots slots = ReadAppSlots();
        for (int slot = 0; slot < kMaxApps; ++slot)
            if (slots[slot].name == *name) {
                // The first slot with this name wins when two share it. The state must be set
                // before the edit box is filled below, since the box takes its text from it.
                state = {slot, *name};
                setItemText(dialog, kProgramText, slots[slot].exeName);
                break;
            }
        setItemText(dialog, kNameEdit, state.name);
        setWindowText(dialog, shell::ProductCaption());
        return 1;
    }
    case WM_COMMAND:
        switch (loWord(wParam)) {
        case kNameEdit: {
            if (hiWord(wParam) != EN_CHANGE)
                return 1;
            Hwnd edit = getDlgItem(dialog, kNameEdit);
            std::string text = windowText(edit);
            if (text.size() > 100)
                text.resize(100);
            // An empty box leaves the last valid name in place, so clearing the field and closing
            // the dialog does not store an empty name.
            if (text.empty())
                return 1;
            const size_t bad = text.find_first_of("\\/:*?\"<>|");
            if (bad != std::string::npos) {
                // Cut at the first character a file name cannot hold; an empty rest keeps
                // the last valid name.
                messageBeep();
                // For example, "Foo:Bar" has its first bad character at 3 and becomes "Foo";
                // "/Foo" is cut to nothing, so the previous name returns to the box.
                text.resize(bad);
                if (!text.empty())
                    state.name = text;
                setWindowText(edit, state.name);
                messageBox(dialog, loadString(kStrBadName), shell::ProductCaption(),
                           MB_ICONEXCLAMATION);
            } else {
                state.name = text;
            }
            // Measured again because the box may have been given new text above; the caret goes to
            // its end so that typing continues there.
            const int end = static_cast<int>(windowText(edit).size());
            setEditSelection(edit, end, end);
            return 1;
        }
        // Both ways out store the last valid name; they differ only in the dialog's result.
        case kRenameOk:
        case IDCANCEL:
            WriteName(state.slot, state.name);
            endDialog(dialog, loWord(wParam) == kRenameOk ? 1 : 0);
            return 1;
        default:
            return 0;
        }
    default:
        return 0;
    }
}

// ---- the editor ------------------------------------------------------------------------

std::function<void()>& refill() {
    static std::function<void()> f;
    return f;
}

void Add(Hwnd dialog) {
    // Tested before the file dialog opens, so the user is not asked to pick a program that has no
    // slot to go to.
    if (CountApps() >= kMaxApps)
        return;
    const std::optional<PickedProgram> picked = PickShortcut(dialog);
    if (!picked || !AddApp(*picked))
        return;
    listAdd(getDlgItem(dialog, kAppList), picked->name);
    EnableByCount(dialog);
}

void Remove(Hwnd dialog) {
    Hwnd list = getDlgItem(dialog, kAppList);
    const int index = listSelection(list);
    if (index < 0)
        return;
    // The name must be read before the row is deleted, because it is the key by which RemoveApp
    // finds the slot.
    const std::string name = listText(list, index);
    listDelete(list, index);
    RemoveApp(name);
    EnableByCount(dialog);
    // The job's target pointed at this entry: the first known program takes over.
    JobSettings& scan = TheJobInfo().scan;
    if (scan.target == static_cast<uint32_t>(index) + 4) {
        for (int target = 0; target < 4; ++target)
            if (FindKnownTarget(target)) {
                scan.target = static_cast<uint32_t>(target);
                break;
            }
        if (refill())
            refill()();
    }
}

LRESULT EditorProc(Hwnd dialog, uint32_t message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        FillAppListBox(getDlgItem(dialog, kAppList));
        EnableByCount(dialog);
        setWindowText(dialog, shell::ProductCaption());
        return 1;
    case WM_COMMAND:
        switch (loWord(wParam)) {
        case kAdd:
            Add(dialog);
            return 1;
        case kRemove:
            Remove(dialog);
            return 1;
        case kRename: {
            Hwnd list = getDlgItem(dialog, kAppList);
            const int index = listSelection(list);
            if (index >= 0) {
                const std::string name = listText(list, index);
                // The dialog receives the address of the local name, which is valid until this
                // modal call returns. Refilling afterwards shows the stored name and moves the
                // selection back to the first row.
                dialogBox(kRenameTemplate, dialog, RenameProc, reinterpret_cast<LPARAM>(&name));
                FillAppListBox(list);
            }
            return 1;
        }
        case IDOK:
        case IDCANCEL:
            // The repair has to come before the refill, so that the refilled target list is built
            // from a settled target. Closing by cancel does the same, as the changes are already
            // in the registry.
            RepairScanTarget();
            if (refill())
                refill()();
            endDialog(dialog, loWord(wParam) == IDOK ? 1 : 0);
            return 1;
        default:
            return 0;
        }
    default:
        return 0;
    }
}

} // namespace

int CountApps() {
    reg::Key key = ScanKey(reg::Access::Read);
    int count = 0;
    for (int slot = 0; slot < kMaxApps; ++slot)
        count += HasName(key, slot) ? 1 : 0;
    return count;
}

namespace {

// Where the picker opens: the applications folder of the user's own data folder, else of the
// first system data folder that has one (XDG base directories), as desktop menus look.
std::string EntryFolder() {
    const char* home = std::getenv("HOME");
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    // The user's folder goes first in one colon-separated list, so it wins over the system
    // folders. With no environment set beyond HOME=/home/u, the list is
    // /home/u/.local/share:/usr/local/share:/usr/share.
    std::string bases = dataHome && *dataHome ? dataHome
                        : home                ? std::string(home) + "/.local/share"
                                              : std::string();
    bases += ':';
    bases += dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share";
    size_t from = 0;
    while (from < bases.size()) {
        const size_t end = std::min(bases.find(':', from), bases.size());
        const std::string folder = bases.substr(from, end - from) + "/applications";
        // An empty element, such as the one left when neither XDG_DATA_HOME nor HOME is set, is
        // skipped; otherwise it would turn into "/applications" at the root.
        if (end > from && IsFolder(folder))
            return folder;
        from = end + 1;
    }
    return "/usr/share/applications";
}

} // namespace

std::optional<PickedProgram> PickShortcut(Hwnd owner) {
    const std::optional<std::string> file =
        openFileDialog(owner, shell::ProductCaption(), EntryFolder(),
                       {"Programs and shortcuts (*.desktop *.lnk)", "All files (*)"});
    if (!file)
        return std::nullopt;
    // The library has to stay loaded while its function is called. The result is copied into
    // strings of its own before this local goes away.
    LoadedLibrary library;
    if (!library.load(shell::TheShellState().programFolder + "Mirrin.so"))
        return std::nullopt;
    auto read = library.function<PmShortcutInfoFn>("korvaneGetShortcutInfo");
    PmShortcutRecord record{};
    // The path must fit the record's fixed buffer with its terminating zero: a path exactly as
    // long as the buffer is refused, and the copy below takes size plus one bytes.
    if (!read || file->size() >= sizeof record.shortcutPath)
        return std::nullopt;
    std::memcpy(record.shortcutPath, file->c_str(), file->size() + 1);
    if (read(&record) == 0 || !record.targetPath[0])
        return std::nullopt;
    // The length test keeps the pointer from starting before the string. A shell link yields no
    // entry, so its program is later started by path alone.
    const bool shellLink =
        file->size() >= 4 && strcasecmp(file->c_str() + file->size() - 4, ".lnk") == 0;
    return PickedProgram{record.targetPath, record.displayName, shellLink ? "" : *file};
}

bool AddApp(const PickedProgram& program) {
    reg::Key key = ScanKey(reg::Access::ReadWrite);
    if (!key)
        return false;
    // Takes the lowest gap: with slots 0 and 2 in use, the new program goes to slot 1.
    for (int slot = 0; slot < kMaxApps; ++slot) {
        if (HasName(key, slot))
            continue;
        const size_t slash = program.path.find_last_of('/');
        key.writeString(Base(slot), program.name);
        // A path like "/opt/tool/bin/tool" gives "tool"; a path without a slash is stored whole.
        key.writeString(Base(slot) + "exe",
                        slash == std::string::npos ? program.path : program.path.substr(slash + 1));
        key.writeString(Base(slot) + "Path", program.path);
        if (!program.entry.empty())
            key.writeString(Base(slot) + "Entry", program.entry);
        return true;
    }
    return false;
}

// Deletes all the values that AppSlotValueNames lists, the optional entry included, so that a
// later program in this slot does not inherit them. The name must not be empty, since unused slots
// read as empty names and would match.
int RemoveApp(const std::string& name) {
    reg::Key key = ScanKey(reg::Access::ReadWrite);
    const AppSlots slots = ReadAppSlots();
    for (int slot = 0; slot < kMaxApps; ++slot)
        if (key && slots[slot].name == name) {
            for (const std::string& value : AppSlotValueNames(slot))
                key.deleteValue(value);
            return slot;
        }
    return -1;
}

void RepairScanTarget() {
    JobSettings& scan = TheJobInfo().scan;
    const AppSlots slots = ReadAppSlots();
    // Looks through targets 0 to 3 in order, leaving out the one already known to be missing; a
    // skip of -1 leaves out none.
    auto firstKnown = [](int skip) {
        for (int target = 0; target < 4; ++target)
            if (target != skip && FindKnownTarget(target))
                return target;
        return -1;
    };
    const uint32_t target = scan.target;
    if (target < 4) {
        if (FindKnownTarget(static_cast<int>(target)))
            return;
        if (const int other = firstKnown(static_cast<int>(target)); other >= 0) {
            scan.target = static_cast<uint32_t>(other);
            return;
        }
        // Searches from slot 4 down and asks for a name only, not for an existing program file. If
        // no slot has a name either, the target stays as it was.
        for (int slot = kMaxApps - 1; slot >= 0; --slot)
            if (!slots[slot].name.empty()) {
                scan.target = static_cast<uint32_t>(slot) + 4;
                return;
            }
    } else if (target <= 8 && !slots[target - 4].present) {
        for (int slot = 0; slot < kMaxApps; ++slot)
            if (slots[slot].present) {
                scan.target = static_cast<uint32_t>(slot) + 4;
                return;
            }
        if (const int known = firstKnown(-1); known >= 0)
            scan.target = static_cast<uint32_t>(known);
    }
}

void RunAppListEditor(Hwnd owner, const std::function<void()>& refillTargets) {
    // Set before the dialog starts, because its handlers call it, and cleared once the modal call
    // returns so that the caller's function is not kept beyond the editor.
    refill() = refillTargets;
    dialogBox(kEditorTemplate, owner, EditorProc);
    refill() = nullptr;
}

} // namespace pm::delivery
