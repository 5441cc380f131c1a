// The resource library: the program's strings, dialog templates, menus, icons and bitmaps.
//
// "quillonrsc.so" in the program folder, export "QuillonResources", version 1, 0, 0, 0. The
// library holds only data built from the text sources in resources/; every pointer it hands
// out stays valid while it is loaded. Templates and menus are texts in the template format
// (components/resources/README.md); images are PNG files.
#pragma once

#include <cstdint>

#include "pagemint/abi/records.h"

extern "C" {

enum PmResourceKind : int32_t {
    PM_RESOURCE_STRING = 0,
    PM_RESOURCE_DIALOG = 1,
    PM_RESOURCE_MENU = 2,
    PM_RESOURCE_ICON = 3,
    PM_RESOURCE_BITMAP = 4,
};

struct PmResourceApi {
    // 0 when the library serves `version` (the major number must match).
    int32_t (*initialise)(const PmVersion* version);
    // The standard string loader: copies string `id` into `buffer` of `size` bytes, cut at a
    // character boundary to fit and terminated; returns the bytes copied without the
    // terminator, 0 when there is no such string. With size 0, returns the full length.
    int32_t (*loadString)(uint32_t id, char* buffer, int32_t size);
    // The text of dialog template or menu `id`, terminated; null when missing.
    const char* (*dialogTemplate)(uint32_t id);
    const char* (*menuTemplate)(uint32_t id);
    // PNG bytes of icon or bitmap `id`. Icons come in several sizes: the one whose edge is
    // nearest to `size` (the largest for 0); `*width` and `*height` tell what was found.
    const uint8_t* (*image)(int32_t kind, uint32_t id, int32_t size, uint32_t* length,
                            int32_t* width, int32_t* height);
    // The ids of one kind in ascending order: fills up to `capacity`, returns how many exist.
    int32_t (*listIds)(int32_t kind, uint32_t* ids, int32_t capacity);
};

typedef const PmResourceApi* (*PmResourceGetTableFn)();

} // extern "C"
