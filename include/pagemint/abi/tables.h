// The function tables that component libraries hand the program.
//
// A table is an array of operation pointers named by position (slot 0 first). Each library
// exports one extern "C" function without arguments that returns its table; the table stays
// valid while the library is loaded. Slots the program never calls are null.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pagemint/abi/image.h"
#include "pagemint/abi/records.h"
#include "pagemint/abi/scanner.h"

extern "C" {

typedef void* PmSlot;

// ---- image library: export "IL_GetFunctionTable", version 2, 1, 0, 1 ----------------------
// An operation returning a new image releases its input when the input's flags hold
// PM_IMAGE_RELEASE_INPUT and the operation succeeded; after a failure the caller still owns it.
// Angles (slot 13, and the skew KARST detects) are degrees, positive turning the picture
// clockwise as seen on screen; rotating by a detected skew angle straightens the page.
struct ImageLibApi {
    int32_t (*initialise)(const PmVersion* version);                        // 0
    void (*shutDown)();                                                     // 1
    PmSlot slot2;                                                           // 2
    PmImage* (*createImage)(int32_t zero, int32_t type, int32_t zero2, int32_t pixelsPerLine,
                            int32_t bytesPerLine, int32_t lines, int32_t xdpi, int32_t ydpi,
                            int32_t one, int32_t one2, uint32_t optionMask, int32_t zero3); // 3
    PmSlot slot4;                                                           // 4
    int32_t (*fileInfo)(const char* path, int32_t* format, int32_t one, PmFileInfo* info); // 5
    int32_t (*loadImage)(PmImage** image, const char* path, int32_t* format, int32_t one,
                         uint32_t optionMask, int32_t zero, PmProgressFn progress,
                         void* context);                                    // 6
    void (*releaseImage)(PmImage* image);                                   // 7
    int32_t (*saveImage)(const char* path, int32_t format, const PmSaveOptions* options,
                         PmImage* image, PmProgressFn progress, void* context); // 8
    PmSlot slot9;                                                           // 9
    PmImage* (*copyImage)(PmImage* image, const PmRect* rect, int32_t, int32_t, int32_t); // 10
    PmImage* (*scaleImage)(PmImage* image, int32_t width, int32_t height, int32_t, int32_t,
                           int32_t);                                        // 11
    PmImage* (*convertImage)(PmImage* image, int32_t targetType, const PmConvertOptions* options,
                             int32_t, int32_t, int32_t);                    // 12
    PmImage* (*rotateImage)(PmImage* image, double degrees, const PmFillColour* fill, int32_t,
                            PmProgressFn progress, void* context);          // 13
    PmSlot slot14;                                                          // 14
    PmImage* (*applyGamma)(PmImage* image, const PmGammaRecord* gamma, int32_t, int32_t,
                           int32_t);                                        // 15
    PmSlot slot16, slot17, slot18;                                          // 16-18
    int32_t (*adjustSaturation)(PmImage** input, PmImage** output, int32_t, int32_t amount,
                                int32_t secondAmount, int32_t, int32_t, int32_t); // 19
    PmSlot slot20;                                                          // 20
    PmImage* (*filterImage)(PmImage* image, const PmFilterRecord* filter, int32_t,
                            PmProgressFn progress, void* context);          // 21
    PmSlot slot22, slot23;                                                  // 22-23
    int32_t (*analyseLevels)(PmLevelsRecord* levels, PmImage* image, int32_t highlightRatio,
                             int32_t shadowRatio);                          // 24
    int32_t (*composeToneTables)(PmToneTable* target, const PmToneTable* after); // 25
    PmImage* (*applyToneTable)(PmImage* image, const PmToneTable* table, int32_t,
                               PmProgressFn progress, void* context);       // 26
    int32_t (*brightnessTable)(const PmBrightnessRecord* brightness, PmToneTable* table); // 27
    int32_t (*contrastTable)(const PmBrightnessRecord* contrast, PmToneTable* table);     // 28
    int32_t (*gammaTable)(const PmGammaRecord* gamma, PmToneTable* table);               // 29
    int32_t (*levelsTable)(const PmLevelsRecord* levels, PmToneTable* table);            // 30
    PmSlot slot31[10];                                                      // 31-40
    PmImage* (*resampleImage)(PmImage* image, int32_t xdpi, int32_t ydpi, int32_t, int32_t,
                              int32_t);                                     // 41
    // This program's own: gives back the blocks kept for the next images (see
    // releaseKeptMemory of KarstApi); the library stays ready. Null in an older library.
    void (*releaseKeptMemory)();                                            // 42
};
static_assert(offsetof(ImageLibApi, createImage) == 3 * sizeof(void*));
static_assert(offsetof(ImageLibApi, releaseImage) == 7 * sizeof(void*));
static_assert(offsetof(ImageLibApi, copyImage) == 10 * sizeof(void*));
static_assert(offsetof(ImageLibApi, applyGamma) == 15 * sizeof(void*));
static_assert(offsetof(ImageLibApi, adjustSaturation) == 19 * sizeof(void*));
static_assert(offsetof(ImageLibApi, filterImage) == 21 * sizeof(void*));
static_assert(offsetof(ImageLibApi, analyseLevels) == 24 * sizeof(void*));
static_assert(offsetof(ImageLibApi, levelsTable) == 30 * sizeof(void*));
static_assert(offsetof(ImageLibApi, resampleImage) == 41 * sizeof(void*));
static_assert(offsetof(ImageLibApi, releaseKeptMemory) == 42 * sizeof(void*));
typedef const ImageLibApi* (*ImageLibGetTableFn)();

// Result codes of the image library (0 is success).
enum : int32_t {
    PM_IL_ERROR = -1,         // bad argument or unsupported data
    PM_IL_NO_MEMORY = -2,
    PM_IL_CANNOT_WRITE = -3,  // the user is told: the file could not be written
    PM_IL_CANNOT_READ = -4,   // missing, unreadable or corrupt file
    PM_IL_CANCELLED = -5,
};

// ---- KARST library: "KARST.so" in the program folder, export "KARST_GetFunctionTable",
// version 1, 1, 0, 0 ---------------------------------------------------------------------
struct KarstApi {
    int32_t (*initialise)(const PmVersion* version);                        // 0
    void (*shutDown)();                                                     // 1
    PmSlot slot2, slot3;                                                    // 2-3
    PmImage* (*descreen)(PmImage* image, const PmDescreenRecord* record, int32_t,
                         PmProgressFn progress, void* context);             // 4
    PmSlot slot5, slot6, slot7, slot8;                                      // 5-8
    PmImage* (*saturation)(PmImage* image, const PmSaturationRecord* record, int32_t,
                           int32_t);                                        // 9
    PmSlot slot10, slot11, slot12, slot13, slot14;                          // 10-14
    // 0 when the image was analysed: count 1 and a malloc'ed result, or count 0 and null when
    // no page was found (bare lid, or a page below the minimum size). A page filling the whole
    // image is found as the whole image. Negative for bad arguments (PM_IL_ERROR) or short
    // memory (PM_IL_NO_MEMORY).
    int32_t (*detectPage)(PmImage* image, const PmDetectionRecord* record, uint32_t* count,
                          PmDetectResult** result);                         // 15
    // This program's own: gives back the large blocks of released images the library keeps
    // for the next page, when a run ended; the library stays ready. Null in an older library.
    void (*releaseKeptMemory)();                                            // 16
};
static_assert(offsetof(KarstApi, descreen) == 4 * sizeof(void*));
static_assert(offsetof(KarstApi, saturation) == 9 * sizeof(void*));
static_assert(offsetof(KarstApi, detectPage) == 15 * sizeof(void*));
static_assert(offsetof(KarstApi, releaseKeptMemory) == 16 * sizeof(void*));
typedef const KarstApi* (*KarstGetTableFn)();

// ---- common service library: export "CommonService", version 0, 9, 1, 0 -----------------
struct CommonApi {
    PmSlot slot0, slot1;                                                    // 0-1
    int32_t (*initialise)(const PmVersion* version);                        // 2
    PmSlot slot3[14];                                                       // 3-16
    int32_t (*releaseBlock)(PmMemoryBlock* block);                          // 17
    PmSlot slot18, slot19, slot20;                                          // 18-20
    // Names the per-user settings root for the installation of `karstPath`: fills `keyPath`
    // (1024 bytes) and returns an open machine key of that path (a pm_reg_key handle), or
    // null. The caller closes it.
    void* (*openSettingsRoot)(int32_t zero, const char* karstPath, char* keyPath); // 21
    PmSlot slot22, slot23, slot24, slot25;                                  // 22-25
    // Reads `key` of `section` in the INI file `file` into `buffer` (`size` bytes with the
    // terminator; `defaultText` when missing); returns the length copied.
    uint32_t (*readIniText)(const char* file, const char* section, const char* key,
                            const char* defaultText, char* buffer, uint32_t size); // 26
};
static_assert(offsetof(CommonApi, initialise) == 2 * sizeof(void*));
static_assert(offsetof(CommonApi, releaseBlock) == 17 * sizeof(void*));
static_assert(offsetof(CommonApi, openSettingsRoot) == 21 * sizeof(void*));
static_assert(offsetof(CommonApi, readIniText) == 26 * sizeof(void*));
typedef const CommonApi* (*CommonGetTableFn)();

} // extern "C"
