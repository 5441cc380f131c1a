// The libraries the program reaches its scanner and its image processing through, each
// loaded by path at start-up and handing back one function table (see LoadCommonLibrary and
// its siblings). Released at exit in reverse order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pagemint/abi/printer.h"
#include "pagemint/abi/scanner.h"
#include "pagemint/abi/tables.h"
#include "platform/core/library.h"

namespace pm::shell {

// An entry of the application list ("Current AP", "App%d").
struct AppListEntry {
    int kind = 0;            // 0 program, 1 image plug-in, 2 OCR plug-in
    std::string name;        // up to 151 characters
    std::string programPath; // kind 0
    LoadedLibrary library;   // kinds 1 and 2
    void* const* table = nullptr;
    AppListEntry() = default;
    AppListEntry(AppListEntry&&) = default;
    AppListEntry& operator=(AppListEntry&&) = default;
    std::vector<uint8_t> data; // 3520 bytes the plug-in fills
};

struct Libraries {
    LoadedLibrary common, image, karst, scanner, printer, copy;
    const CommonApi* commonApi = nullptr;
    const ImageLibApi* imageApi = nullptr;
    const KarstApi* karstApi = nullptr;
    const ScannerApi* scannerApi = nullptr;
    const PrinterApi* printerApi = nullptr;
    const CopyUtilityApi* copyApi = nullptr;
    PmPrinterList* printerList = nullptr; // count, selected index, the printers
    PmPrinterChoice printerChoice{};      // the printer chosen last, for the next list
    PmPageInfo pageInfo{};                // of the selected printer, for COPY scans and prints

    bool advancedDriver = false;   // the driver's file name is exactly "Brivane.so"
    bool scannerReady = false;     // the driver's last initialise returned 0
    bool driverStarted = false;    // it returned 0 at least once
    bool printerAvailable = false; // the COPY table and the printer library both loaded
    PmScannerInfo* scannerInfo = nullptr;

    std::vector<AppListEntry> appList; // at most 20
    std::vector<LoadedLibrary> declinedPlugins;
    int currentApp = -1;
};

Libraries& TheLibraries();

// Version records each table is initialised with.
inline constexpr PmVersion kCommonVersion{{0, 9, 1, 0}};
inline constexpr PmVersion kImageVersion{{2, 1, 0, 1}};
inline constexpr PmVersion kKarstVersion{{1, 1, 0, 0}};
inline constexpr PmVersion kScannerVersion{{1, 0, 0, 2}};

// The driver file that gets the advanced export and the button callback.
inline constexpr const char* kAdvancedDriverName = "Brivane.so";

bool LoadCommonLibrary(const std::string& path);
bool LoadImageLibrary(const std::string& path);
bool LoadKarst(const std::string& path);
// False only when the library, its export or its table is missing; a driver whose scanner is
// not ready still loads (scannerReady tells).
bool LoadScannerDriver(const std::string& path);
void UnloadScannerDriver();
void UnloadKarst();
void UnloadImageLibrary();
void UnloadCommonLibrary();
// Asks the image library and KARST to give back the memory they keep for the next page, when
// a run ended; both stay loaded and ready.
void ReleaseKeptMemory();

// Initialises the driver again and refreshes scannerReady, driverStarted and scannerInfo.
// Returns the driver's result.
int32_t InitialiseScanner();

// `LoadPrinterLibrary`: "Quorel.so" of the program folder, its printer list (null: no CUPS
// server or no printer) and the choice remembered. False, with the library unloaded, on any
// failure.
bool LoadPrinterLibrary();
// `LoadCopyLibrary`: the library named by "COPY Library" of the product key, then the printer
// library; sets and returns `printerAvailable`.
bool LoadCopyLibrary();
// Frees the printer list and the page information and unloads the printer library.
void UnloadPrinterLibrary();
// The selected printer's entry, or null.
const PmPrinterEntry* SelectedPrinter();
// Selects printer `index` of the list and asks the library for its page information.
void SelectPrinter(int index);

// Reads "Current AP" and "App1", "App2", ... (until one is missing) from the product key,
// keeping the program entries that exist and the plug-ins that initialise; at most 20.
void LoadAppList();
// Releases every plug-in and empties the list.
void UnloadAppList();

// True when `path` ends in the advanced driver's file name, compared case-sensitively.
bool IsAdvancedDriver(const std::string& path);

} // namespace pm::shell
