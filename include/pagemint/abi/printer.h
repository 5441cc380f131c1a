// The printer library's records and table ("Quorel.so", export "Printer_Interface"), and the
// COPY library's export ("Utility_Interface"). The program and the library both include this
// header, so the layouts cannot drift apart.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pagemint/abi/image.h"

extern "C" {

// One printer: its name (the CUPS destination, "name/instance" for an instance), its driver
// (make and model) and its port (the device URI). The texts belong to the list.
struct PmPrinterEntry {
    const char* name;
    const char* driver;
    const char* port;
};

// The printer list of slot 0: the count, the selected index, then one entry per printer.
struct PmPrinterList {
    int32_t count;
    int32_t selected;
    PmPrinterEntry entries[]; // count entries
};
static_assert(offsetof(PmPrinterList, entries) == 8);

// The printer the user chose last, handed back to slot 0 (which selects it in the list) and
// slot 1. An empty name means none: the list selects the CUPS default printer.
struct PmPrinterChoice {
    char name[256];
};

// The page-information record of a printer (slot 2): printable width and height of its default
// paper in 1/300 inch. `settings` is the printer's options block that slot 2 attaches; the
// program hands it back through slot 3 before it asks for another printer.
struct PmPageInfo {
    uint32_t word;
    int32_t printableWidth;
    int32_t printableHeight;
    int32_t reserved[4];
    void* settings; // the eighth field
};
static_assert(offsetof(PmPageInfo, settings) == 32);

// Print record flags.
enum : uint32_t {
    PM_PRINT_BASE = 0x12000,
    PM_PRINT_FIT = 0x2,     // fit the image to the printable area ("FitIn" on)
    PM_PRINT_SCALE = 0x10,  // print at the image's size times 100 / scale ("FitIn" off)
    PM_PRINT_CENTER = 0x100 // centre the image on the paper, else at the top left corner
};

// The print record of slots 5 to 7 (80 bytes on the 32-bit layout; the fields keep their order
// with pointers 64 bits wide).
struct PmPrintRecord {
    const char* documentName; // "COPY Document file"
    int32_t zero4, zero8;
    int32_t width, height; // the image in pixels
    int32_t zero20[4];
    int32_t copies;
    int32_t scale;  // percent: "Scale" with "FitIn" off, else 100
    uint32_t flags; // PM_PRINT_*
    PmImage* image; // image library handle
    int32_t zero56;
    const char* const* printerTexts; // name, driver, port of the selected printer
    PmPageInfo* pageInfo;
    // Filled by the library: its job (slots 5 to 7) and, when a job was refused, why.
    void* job;
    char failure[256];
};
static_assert(offsetof(PmPrintRecord, copies) == 40);
static_assert(offsetof(PmPrintRecord, flags) == 48);
static_assert(offsetof(PmPrintRecord, image) == 56);
static_assert(offsetof(PmPrintRecord, printerTexts) == 72);

struct PrinterApi {
    PmPrinterList* (*printerList)(const PmPrinterChoice* choice, int32_t zero); // 0
    void (*remember)(const PmPrinterChoice* choice);                            // 1
    int32_t (*pageInfo)(const PmPrinterEntry* printer, PmPageInfo* info);       // 2
    void (*releasePageInfo)(PmPageInfo* info);                                  // 3
    int32_t (*setUp)(const PmPrinterEntry* printer, PmPageInfo* info);          // 4
    int32_t (*startJob)(PmPrintRecord* record);  // 5: non-zero when the job was created
    int32_t (*printPage)(PmPrintRecord* record); // 6: 0 when the page was sent
    // 7: success 1 closes the job and follows it until CUPS accepted it (result 0) or refused
    // it (non-zero, `failure` says why); success 0 cancels it.
    int32_t (*finishJob)(PmPrintRecord* record, int32_t success);
    void (*freeList)(PmPrinterList* list); // 8: the list of slot 0
};
static_assert(offsetof(PrinterApi, startJob) == 5 * sizeof(void*));
static_assert(offsetof(PrinterApi, freeList) == 8 * sizeof(void*));
typedef const PrinterApi* (*PrinterGetTableFn)();

// The printer options dialog's data ("Printer_Options" export of the printer library): for a
// few CUPS job options, the values the queue supports (CUPS keywords, as cupsCopyDestInfo
// gives them) and which one is this user's default. `count` 0: the queue does not offer it.
enum { PM_OPTION_VALUES = 24, PM_OPTION_TEXT = 64 };
struct PmOptionChoices {
    int32_t count;
    int32_t current; // index of the default, -1 when none of the values
    char values[PM_OPTION_VALUES][PM_OPTION_TEXT];
};
struct PmPrinterOptions {
    PmOptionChoices media;     // "media": PWG media names
    PmOptionChoices sides;     // "sides": one-sided, two-sided-long-edge ...
    PmOptionChoices colorMode; // "print-color-mode": color, monochrome ...
    int32_t copiesMax;         // the upper bound of copies-supported (1 when unknown)
};
struct PrinterOptionsApi {
    // 0 when `options` was filled for `printer` (an entry of the current list).
    int32_t (*read)(const PmPrinterEntry* printer, PmPrinterOptions* options);
    // Keeps each offered option's `current` value as the user's default for `printer`
    // (CUPS's lpoptions), so every later job and page query uses it; 0 when saved.
    int32_t (*save)(const PmPrinterEntry* printer, const PmPrinterOptions* options);
};
typedef const PrinterOptionsApi* (*PrinterOptionsGetTableFn)();

// The COPY library's table: nothing of it is called, its presence enables the COPY job.
struct CopyUtilityApi {
    const char* name;
};
typedef const CopyUtilityApi* (*CopyUtilityGetTableFn)();

} // extern "C"
