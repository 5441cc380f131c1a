// Records passed between the program and its component libraries.
//
// Each record is declared once, here, and both sides include it. Pointer fields are 64 bits
// and naturally aligned; the order of the fields is the one the libraries were designed with.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pagemint/abi/image.h"

extern "C" {

// Four 16-bit numbers handed to every table's initialise operation.
struct PmVersion {
    uint16_t v[4];
};

// Long operations call this between steps; a non-zero result cancels the operation, which
// then returns no image (or an error code).
typedef int32_t (*PmProgressFn)(uint32_t total, uint32_t done, void* context);

// A block returned by a library and released through the common library's slot 17.
struct PmMemoryBlock {
    uint32_t kind; // 2
    uint32_t word;
    void* pointer;
};
static_assert(sizeof(PmMemoryBlock) == 16);

// ---- tone -----------------------------------------------------------------------------

// A tone table maps input levels to output levels. One channel (colourFlag 0) holds `entries`
// values; three channels hold red, then green, then blue, `entries` values each. Output values
// lie in 0 .. entries - 1. The entries are allocated with malloc by the library that fills the
// table (when `table` is null) and released through the common library.
struct PmToneTable {
    uint32_t colourFlag; // 0 one channel, 1 three channels
    uint32_t entries;    // 256, or 2^bitDepth for a table sent to the scanner
    uint32_t word;
    uint32_t reserved;
    uint16_t* table;
};
static_assert(offsetof(PmToneTable, table) == 16);

struct PmBrightnessRecord { // also the contrast record: red, green, blue, master
    int32_t red, green, blue, master;
};

struct PmGammaRecord { // 1.0 leaves a channel unchanged
    double red, green, blue, master;
};

struct PmLevelsTriple {
    int32_t highlight, midpoint, shadow;
};
struct PmLevelsRecord {
    PmLevelsTriple red, green, blue, master;
};
static_assert(sizeof(PmLevelsRecord) == 48);

// ---- image library arguments ------------------------------------------------------------

enum PmFileFormat : int32_t {
    PM_FORMAT_DETECT = -1,
    PM_FORMAT_BMP = 0,
    PM_FORMAT_JPEG = 1,
    PM_FORMAT_TIFF = 2,
    PM_FORMAT_PNG = 3,
};

struct PmSaveOptions {
    int32_t zero;
    int32_t quality; // -1 library default; JPEG 1..100; TIFF 0 uncompressed, else compressed
};

struct PmFileInfo {
    int32_t format; // PmFileFormat found
    int32_t type;   // PmImageType the file loads as
    int32_t width;
    int32_t height;
    int32_t xdpi;
    int32_t ydpi;
    int32_t bitsPerPixel;
    int32_t pages;
    int64_t fileSize;
};

struct PmRect { // pixels, right and bottom exclusive
    int32_t left, top, right, bottom;
};

// Grey conversion methods (slot 12, target type 3): 0 red channel, 1 green channel, 2 blue
// channel, 3 luminance. Black and white (target type 0): the pixel is white when its grey
// value is at least the threshold; the grey value comes from the same method.
struct PmConvertOptions {
    uint32_t mask;
    uint32_t reserved;
    const int32_t* methodThreshold; // two values: method, threshold
};

struct PmFillColour {
    uint8_t red, green, blue;
    uint8_t extra[3];
};

// ---- KARST arguments ---------------------------------------------------------------------

// One background colour range of the scanner lid.
struct PmBackgroundEntry {
    uint8_t minimum[3]; // red, green, blue (or one grey value three times)
    uint8_t zero1[3];
    uint8_t maximum[3];
    uint8_t zero2[3];
};
static_assert(sizeof(PmBackgroundEntry) == 12);

struct PmBackgroundList {
    uint32_t count; // at most 5
    PmBackgroundEntry entries[5];
};
static_assert(sizeof(PmBackgroundList) == 64);

struct PmDetectionRecord {
    uint32_t size; // sizeof(PmDetectionRecord)
    uint32_t transparency;
    uint32_t transparencyShiftX;
    uint32_t secondTransparencyShiftX;
    uint32_t transparencyShiftY;
    uint32_t secondTransparencyShiftY;
    uint32_t transparencyRatioHighlight;
    uint32_t transparencyRatioShadow;
    uint32_t transparencyShiftHighlight;
    uint32_t transparencyShiftShadow;
    PmBackgroundList* background;
    uint32_t minWidth;  // "Min. Width", pixels of the analysed image
    uint32_t minHeight; // "Min. Height"
    uint32_t zero;
    uint32_t deskew; // 1: measure the skew angle
    uint32_t one;    // 1
    uint32_t shiftStdDevX;
    uint32_t shiftStdDevY;
    double keepCropStdDevR;
    double keepCropStdDevG;
    double keepCropStdDevB;
    uint32_t crop;    // 1: find the page rectangle
    uint32_t further; // 0
};
static_assert(offsetof(PmDetectionRecord, background) == 40);
static_assert(offsetof(PmDetectionRecord, keepCropStdDevR) == 80);
static_assert(sizeof(PmDetectionRecord) == 112);

// What detection returns (one per page found; the program reads the first).
// The rectangle is the page's axis-aligned bounding box, right and bottom exclusive. The angle
// is in the image library's sense: rotate (slot 13) turns the picture clockwise on screen for
// a positive angle, so a page whose top edge rises to the right comes back with a positive
// angle and a page whose top edge falls to the right with a negative one.
// After the angle the block carries what detection learnt of the glass, for the turn that
// follows: the paper's and the lid's colour (red, green, blue; one grey value three times for
// grey images), flags, and the page itself as a turned rectangle (its centre and its upright
// size, in pixels of the analysed image; where a side lies beyond the image the rectangle ends
// where the page's visible part does). A caller that reads only the first 24 bytes sees the
// classic block.
enum : uint32_t {
    PM_DETECT_FILLS_FRAME = 1, // no page side inside the image: the page covers all of it
    PM_DETECT_LID_SEEN = 2,    // `lid` was measured on the glass
};
struct PmDetectResult {
    int32_t left, top, right, bottom; // pixels of the analysed image
    double angle;                     // degrees; rotating the image by it straightens the page
    uint8_t paper[3];
    uint8_t lid[3];
    uint16_t reserved;
    uint32_t flags; // PM_DETECT_*
    uint32_t reserved2;
    double centreX, centreY; // the page's centre
    double width, height;    // the page upright
};
static_assert(offsetof(PmDetectResult, angle) == 16);
static_assert(sizeof(PmDetectResult) == 72);

// A convolution kernel. A 3 x 3 kernel uses the first three places of the first three rows.
struct PmFilterRecord {
    uint32_t size5x5; // 0 for 3 x 3, 1 for 5 x 5
    int32_t scale;    // the sum is divided by it (0 counts as 1)
    int32_t coefficients[5][5];
};
static_assert(sizeof(PmFilterRecord) == 108);

struct PmDescreenRecord {
    PmFilterRecord* filter;
    uint32_t outputWidth;  // pixels per line at the output resolution
    uint32_t outputHeight; // lines
    uint32_t outputXdpi;
    uint32_t outputYdpi;
    uint32_t applyUnsharp;
};
static_assert(sizeof(PmDescreenRecord) == 32);

struct PmSaturationRecord { // first: amount as a factor offset (0.2 = 20 % more), rest 0
    double values[4];
};

} // extern "C"
