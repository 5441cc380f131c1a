// The scanner driver's table and the records it exchanges with the program.
//
// A driver library exports "SCANAPI_GetFunctionTable" (the advanced driver "Brivane.so" also
// exports "Brivane_GetFunctionTable"); initialise takes the version 1, 0, 0, 2.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

struct PmVersion;

// Driver results (0 is success). The program shows a message for the first four.
enum : int32_t {
    PM_SCAN_NOT_READY = -100,   // scanner not ready or off line
    PM_SCAN_BUSY = -99,         // scanner busy or not answering
    PM_SCAN_NO_MEMORY = -92,    // not enough memory for the page
    PM_SCAN_IO_ERROR = -90,     // transfer failed
    PM_SCAN_BAD_ARGUMENT = -1,
    PM_SCAN_CANCELLED = 9,      // the progress callback asked to stop
};

// Per-source information; only the named fields are read by the program.
struct PmScanSourceInfo {
    uint32_t size;            // 0
    uint32_t flags;           // 4
    uint32_t inputBitDepth;   // 8: bits per channel the sensor delivers (8 to 16)
    uint32_t reserved12;      // 12
    uint32_t sensorKind;      // 16: 0 to 3, picks the grey conversion method
    uint32_t reserved20[4];   // 20-35
    uint32_t lowestDpi;       // 36
    uint32_t reserved40;      // 40
    uint32_t highestDpi;      // 44
    uint32_t reserved48[9];   // 48-83
    double maxWidthInches;    // 84 (unaligned on purpose: the record is packed)
    double maxHeightInches;   // 92
} __attribute__((packed));
static_assert(offsetof(PmScanSourceInfo, inputBitDepth) == 8);
static_assert(offsetof(PmScanSourceInfo, sensorKind) == 16);
static_assert(offsetof(PmScanSourceInfo, lowestDpi) == 36);
static_assert(offsetof(PmScanSourceInfo, highestDpi) == 44);
static_assert(offsetof(PmScanSourceInfo, maxWidthInches) == 84);
static_assert(offsetof(PmScanSourceInfo, maxHeightInches) == 92);

// Owned by the driver; one pointer per source: 0 reflective, 1 positive film, 2 negative film,
// 3 automatic feeder, 4 sheet feed. Null where the scanner lacks the source.
struct PmScannerInfo {
    PmScanSourceInfo* sources[5];
};

// Scan parameter record: packed, zero-filled before use.
struct PmScanParams {
    uint32_t zero0;
    uint32_t zero4;
    uint32_t colourMode;    // 8: 0 black and white, 1 grey, 2 colour
    uint16_t bitsPerPixel;  // 12: 1 for black and white, 8 for grey and colour (per channel)
    uint32_t xdpi;          // 14
    uint32_t ydpi;          // 18
    double left;            // 22, inches from the glass's top-left corner
    double top;             // 30
    double width;           // 38
    double height;          // 46
    uint32_t one;           // 54: 1
    uint8_t two;            // 58: 2
    uint32_t zero59;        // 59
} __attribute__((packed));
static_assert(sizeof(PmScanParams) == 63);
static_assert(offsetof(PmScanParams, xdpi) == 14);
static_assert(offsetof(PmScanParams, left) == 22);
static_assert(offsetof(PmScanParams, height) == 46);
static_assert(offsetof(PmScanParams, two) == 58);

// Scanner progress callback: event 0 warming up (value unused), 1 scanning (value counts down
// to 0), 2 finished. It returns 0 to go on and 9 to stop the scan.
typedef int32_t (*PmScannerProgressFn)(int32_t event, int32_t value);

enum : uint32_t {
    PM_SCAN_FLAGS_PAGE = 0x4F,
    PM_SCAN_FLAGS_PREVIEW = 0x44F,
};

// Scan control record, zero-filled before use.
struct PmScanControl {
    PmScanParams* params;          // 0
    uint32_t flags;                // 8: PM_SCAN_FLAGS_PAGE or PM_SCAN_FLAGS_PREVIEW
    uint32_t zero12;               // 12
    PmScannerProgressFn progress;  // 16
    // 24: tone table for the scanner or null: 2^inputBitDepth entries per channel mapping the
    // sensor's levels (0 .. 2^depth - 1) to levels of the same range; grey one channel, colour
    // red, green and blue one after another. The driver keeps the top 8 bits of the result.
    const uint16_t* toneTable;
    uint32_t zero32;               // 32
    uint32_t sensorKind;           // 36: black and white and grey pages only
};
static_assert(offsetof(PmScanControl, flags) == 8);
static_assert(offsetof(PmScanControl, progress) == 16);
static_assert(offsetof(PmScanControl, toneTable) == 24);
static_assert(offsetof(PmScanControl, sensorKind) == 36);

// Filled by the frame-size operation.
struct PmImageSize {
    uint32_t pixelsPerLine;
    uint32_t bytesPerLine; // a multiple of 4, as the image rows
    uint32_t lines;
};

// Button callback of the advanced driver: event kind 2 is a press; returns 2.
typedef int32_t (*PmButtonCallbackFn)(int32_t eventKind, int32_t buttonCode);

// The read operation fills `destination` with whole lines in the layout of the image rows:
// each line `bytesPerLine` bytes (colour B, G, R; black and white 1 bit per pixel, bit 7
// leftmost, 1 white), and the lines of one call stored bottom-up, the first line scanned at
// the highest address. The program places each block below the previous one in a bottom-up
// image, so the page comes out upright.
struct ScannerApi {
    int32_t (*initialise)(const PmVersion* version);                      // 0
    int32_t (*release)();                                                 // 1
    void* slot2;                                                          // 2
    int32_t (*information)(PmScannerInfo** info);                         // 3
    void* slot4;                                                          // 4
    int32_t (*frameSize)(const PmScanParams* params, PmImageSize* size);  // 5
    int32_t (*start)(const PmScanControl* control);                       // 6
    int32_t (*read)(uint8_t* destination, uint32_t byteCount, uint32_t* lines); // 7
    int32_t (*end)();                                                     // 8
    int32_t (*pollButton)(uint32_t* code);                                // 9
    int32_t (*status)();                                                  // 10
    void* slot11;                                                         // 11
    int32_t (*lamp)(uint32_t lampId, uint32_t state);                     // 12
    void* slots13[17];                                                    // 13-29
    int32_t (*buttonCallback)(PmButtonCallbackFn callback, int32_t zero, int32_t enable); // 30
};
static_assert(offsetof(ScannerApi, frameSize) == 5 * sizeof(void*));
static_assert(offsetof(ScannerApi, status) == 10 * sizeof(void*));
static_assert(offsetof(ScannerApi, lamp) == 12 * sizeof(void*));
static_assert(offsetof(ScannerApi, buttonCallback) == 30 * sizeof(void*));
typedef const ScannerApi* (*ScannerGetTableFn)();

} // extern "C"
