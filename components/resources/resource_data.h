// The tables the resource generator writes (resource_data.cpp in the build folder), sorted
// by id.
#pragma once

#include <cstdint>

namespace quillon {

struct TextEntry {
    uint32_t id;
    const char* text;
};

struct ImageEntry {
    int32_t kind; // PM_RESOURCE_ICON or PM_RESOURCE_BITMAP
    uint32_t id;
    int32_t width;
    int32_t height;
    const unsigned char* png;
    uint32_t length;
};

extern const TextEntry kStrings[];
extern const unsigned kStringCount;
extern const TextEntry kDialogs[];
extern const unsigned kDialogsCount;
extern const TextEntry kMenus[];
extern const unsigned kMenusCount;
extern const ImageEntry kImages[];
extern const unsigned kImageCount;

} // namespace quillon
