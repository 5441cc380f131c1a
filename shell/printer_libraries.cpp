// The printer library and the COPY library. Both are the CUPS component on Linux; the COPY
// library's path comes from the product key, so an installation without it offers no COPY job.
#include <sys/stat.h>

#include "settings/job_info.h"
#include "settings/settings_root.h"
#include "shell/libraries.h"
#include "shell/startup.h"

namespace pm::shell {

namespace {

// An empty path, a missing entry and a folder all give false; stat follows symbolic links, so a
// link to a library counts as a file.
bool IsFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

void UnloadPrinterLibrary() {
    auto& libs = TheLibraries();
    if (libs.printerApi) {
        // The page information and the list go back through the table they came from, so both
        // calls must come before the library is unloaded.
        libs.printerApi->releasePageInfo(&libs.pageInfo);
        if (libs.printerList)
            libs.printerApi->freeList(libs.printerList);
    }
    // With the pointers cleared, a second call skips the release calls, and SelectedPrinter gives
    // null.
    libs.pageInfo = {};
    libs.printerList = nullptr;
    libs.printerApi = nullptr;
    libs.printer.unload();
}

bool LoadPrinterLibrary() {
    auto& libs = TheLibraries();
    // Starts from the unloaded state, so it may be called again. The unload leaves printerChoice
    // alone, which lets the new list open on the printer chosen before.
    UnloadPrinterLibrary();
    if (!libs.printer.load(TheShellState().programFolder + "Quorel.so"))
        return false;
    auto get = libs.printer.function<PrinterGetTableFn>("Printer_Interface");
    libs.printerApi = get ? get() : nullptr;
    // An empty name means no printer was chosen yet; the library then gets null instead of a blank
    // choice.
    const PmPrinterChoice* choice = libs.printerChoice.name[0] ? &libs.printerChoice : nullptr;
    if (libs.printerApi)
        libs.printerList = libs.printerApi->printerList(choice, 0);
    // One test for three failures: no export, no table, or no list. No page information has been
    // asked for yet, so unloading is enough.
    if (!libs.printerList) {
        libs.printerApi = nullptr;
        libs.printer.unload();
        return false;
    }
    libs.printerApi->remember(&libs.printerChoice);
    // Needs printerApi and printerList in place. An index outside the list is ignored there and
    // leaves the page information empty.
    SelectPrinter(libs.printerList->selected);
    return true;
}

bool LoadCopyLibrary() {
    auto& libs = TheLibraries();
    // Cleared first, so each early return below reports that no printer is available.
    libs.printerAvailable = false;
    SettingsRoot& root = TheSettingsRoot();
    if (!root)
        return false;
    const std::string path = root.productKey().readString("COPY Library", 1024).value_or("");
    if (!IsFile(path) || !libs.copy.load(path))
        return false;
    auto get = libs.copy.function<CopyUtilityGetTableFn>("Utility_Interface");
    libs.copyApi = get ? get() : nullptr;
    // The COPY table is never released: it stays loaded until exit.
    if (libs.copyApi)
        libs.printerAvailable = LoadPrinterLibrary();
    return libs.printerAvailable;
}

const PmPrinterEntry* SelectedPrinter() {
    const PmPrinterList* list = TheLibraries().printerList;
    // The index is checked against the count, so a list with nothing selected, such as -1, gives
    // null and not an entry outside the array.
    if (!list || list->selected < 0 || list->selected >= list->count)
        return nullptr;
    return &list->entries[list->selected];
}

void SelectPrinter(int index) {
    auto& libs = TheLibraries();
    if (!libs.printerApi || !libs.printerList || index < 0 || index >= libs.printerList->count)
        return;
    libs.printerList->selected = index;
    // Keeps the remembered name in step with the selection, for the next LoadPrinterLibrary.
    pm::CopyText(libs.printerChoice.name, libs.printerList->entries[index].name);
    // The previous printer's information is released before the same record is filled again.
    libs.printerApi->releasePageInfo(&libs.pageInfo);
    libs.printerApi->pageInfo(&libs.printerList->entries[index], &libs.pageInfo);
}

} // namespace pm::shell
