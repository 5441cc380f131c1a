/*
 * Loads the program's libraries, starts them and lets them go again, with handles, function tables
 * and state flags in one shared Libraries object. Each load fetches a table through a named export
 * and then calls the table's initialise, where 0 means success. The common, image and Karst
 * libraries are unloaded again if that fails, while a scanner driver stays loaded so that
 * initialising can be repeated. The unload functions for the scanner, Karst and image libraries do
 * nothing when their library is not loaded.
 */
#include "shell/libraries.h"

namespace pm::shell {

Libraries& TheLibraries() {
    static Libraries libraries;
    return libraries;
}

namespace {

// Loads `path`, calls the export and returns the table, or null with the library unloaded.
template <class Table> const Table* loadTable(LoadedLibrary& library, const std::string& path,
                                              const char* exportName) {
    if (!library.load(path)) return nullptr;
    using GetTable = const Table* (*)();
    // A missing export and an export that returns null end the same way: the library is unloaded
    // and the caller gets null.
    auto get = library.function<GetTable>(exportName);
    const Table* table = get ? get() : nullptr;
    if (!table) library.unload();
    return table;
}

} // namespace

bool LoadCommonLibrary(const std::string& path) {
    auto& libs = TheLibraries();
    libs.commonApi = loadTable<CommonApi>(libs.common, path, "CommonService");
    if (libs.commonApi && libs.commonApi->initialise &&
        libs.commonApi->initialise(&kCommonVersion) == 0)
        return true;
    // Reached when the table is missing, has no initialise or refuses the version. The pointer is
    // cleared so that later null checks see no library.
    libs.commonApi = nullptr;
    libs.common.unload();
    return false;
}

bool LoadImageLibrary(const std::string& path) {
    auto& libs = TheLibraries();
    libs.imageApi = loadTable<ImageLibApi>(libs.image, path, "IL_GetFunctionTable");
    if (libs.imageApi && libs.imageApi->initialise &&
        libs.imageApi->initialise(&kImageVersion) == 0)
        return true;
    libs.imageApi = nullptr;
    libs.image.unload();
    return false;
}

bool LoadKarst(const std::string& path) {
    auto& libs = TheLibraries();
    libs.karstApi = loadTable<KarstApi>(libs.karst, path, "KARST_GetFunctionTable");
    if (libs.karstApi && libs.karstApi->initialise &&
        libs.karstApi->initialise(&kKarstVersion) == 0)
        return true;
    libs.karstApi = nullptr;
    libs.karst.unload();
    return false;
}

bool IsAdvancedDriver(const std::string& path) {
    auto slash = path.find_last_of('/');
    // Compares the file name alone, case included; a path without a slash is compared whole.
    return path.substr(slash == std::string::npos ? 0 : slash + 1) == kAdvancedDriverName;
}

int32_t InitialiseScanner() {
    auto& libs = TheLibraries();
    if (!libs.scannerApi || !libs.scannerApi->initialise) return PM_SCAN_NOT_READY;
    int32_t result = libs.scannerApi->initialise(&kScannerVersion);
    // Follows the latest attempt, so a failed repeat clears it. driverStarted below is only ever
    // set here and keeps its value through such a failure.
    libs.scannerReady = result == 0;
    if (libs.scannerReady) {
        libs.driverStarted = true;
        if (libs.scannerApi->information) libs.scannerApi->information(&libs.scannerInfo);
    }
    return result;
}

bool LoadScannerDriver(const std::string& path) {
    auto& libs = TheLibraries();
    // Decided before loading, because the two kinds of driver export their table under different
    // names.
    libs.advancedDriver = IsAdvancedDriver(path);
    libs.scannerApi = loadTable<ScannerApi>(
        libs.scanner, path,
        libs.advancedDriver ? "Brivane_GetFunctionTable" : "SCANAPI_GetFunctionTable");
    if (!libs.scannerApi) return false;
    libs.scannerReady = libs.driverStarted = false;
    libs.scannerInfo = nullptr;
    // The result is ignored on purpose of the return value: true means the driver is loaded, and
    // scannerReady tells whether the scanner answered.
    InitialiseScanner();
    return true;
}

void UnloadScannerDriver() {
    auto& libs = TheLibraries();
    if (!libs.scanner.loaded()) return;
    // Called whether or not the scanner was ready, and before the unload, since the function lives
    // in the library.
    if (libs.scannerApi && libs.scannerApi->release) libs.scannerApi->release();
    libs.scannerApi = nullptr;
    libs.scannerInfo = nullptr;
    libs.scannerReady = false;
    libs.scanner.unload();
}

void UnloadKarst() {
    auto& libs = TheLibraries();
    if (!libs.karst.loaded()) return;
    // A table without a shut-down operation stays loaded: it never said it can let go.
    if (libs.karstApi && libs.karstApi->shutDown) {
        libs.karstApi->shutDown();
        libs.karstApi = nullptr;
        libs.karst.unload();
    }
}

void UnloadImageLibrary() {
    auto& libs = TheLibraries();
    if (!libs.image.loaded()) return;
    // The same rule as for Karst: without a shut-down operation both the library and its table
    // stay in place.
    if (libs.imageApi && libs.imageApi->shutDown) {
        libs.imageApi->shutDown();
        libs.imageApi = nullptr;
        libs.image.unload();
    }
}

void ReleaseKeptMemory() {
    auto& libs = TheLibraries();
    if (libs.karstApi && libs.karstApi->releaseKeptMemory) libs.karstApi->releaseKeptMemory();
    if (libs.imageApi && libs.imageApi->releaseKeptMemory) libs.imageApi->releaseKeptMemory();
}

void UnloadCommonLibrary() {
    auto& libs = TheLibraries();
    // Unlike the other libraries, this one is unloaded without a closing call to its table.
    libs.commonApi = nullptr;
    libs.common.unload();
}

} // namespace pm::shell
