// The resource library's one export and the look-ups behind its table. Everything it serves
// was generated at build time from resources/; nothing is read from disk at run time.
#include "pagemint/abi/resources.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "components/resources/resource_data.h"

namespace {

using quillon::TextEntry;

// A binary search, so the table has to be in ascending id order. It stops at the first id not
// below the one asked for, hence the equality test: with ids 10 and 20, asking for 15 lands on 20
// and gives null.
const TextEntry* findText(const TextEntry* table, unsigned count, uint32_t id) {
    const TextEntry* end = table + count;
    const TextEntry* it =
        std::lower_bound(table, end, id, [](const TextEntry& e, uint32_t v) { return e.id < v; });
    return it != end && it->id == id ? it : nullptr;
}

int32_t initialise(const PmVersion* version) {
    // Only the first version number is compared; a null version is refused.
    return version && version->v[0] == 1 ? 0 : -1;
}

// Returns the bytes copied, without the closing zero. A null buffer or a size of zero or less
// gives the full length instead, so a caller can measure first and allocate one byte more. An
// unknown id gives 0, as does an empty text.
int32_t loadString(uint32_t id, char* buffer, int32_t size) {
    const TextEntry* e = findText(quillon::kStrings, quillon::kStringCount, id);
    if (!e)
        return 0;
    int32_t length = static_cast<int32_t>(std::strlen(e->text));
    if (!buffer || size <= 0)
        return length;
    // One byte is kept for the closing zero. A two-byte UTF-8 character with size 2 starts at n =
    // 1, finds a continuation byte there and steps back to 0.
    int32_t n = std::min(length, size - 1);
    // never cut a character in two
    while (n > 0 && n < length && (static_cast<unsigned char>(e->text[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy(buffer, e->text, static_cast<size_t>(n));
    buffer[n] = '\0';
    return n;
}

const char* dialogTemplate(uint32_t id) {
    const TextEntry* e = findText(quillon::kDialogs, quillon::kDialogsCount, id);
    return e ? e->text : nullptr;
}

const char* menuTemplate(uint32_t id) {
    const TextEntry* e = findText(quillon::kMenus, quillon::kMenusCount, id);
    return e ? e->text : nullptr;
}

// The outputs are written only on a match. The returned bytes belong to the table.
const uint8_t* image(int32_t kind, uint32_t id, int32_t size, uint32_t* length, int32_t* width,
                     int32_t* height) {
    const quillon::ImageEntry* best = nullptr;
    for (unsigned i = 0; i < quillon::kImageCount; ++i) {
        const quillon::ImageEntry& e = quillon::kImages[i];
        if (e.kind != kind || e.id != id)
            continue;
        if (!best) {
            best = &e;
            continue;
        }
        int edge = std::max(e.width, e.height), bestEdge = std::max(best->width, best->height);
        // Equal distances go to the larger image: for size 40, edges 32 and 48 are both 8 away and
        // 48 wins. Equal edges keep the earlier entry.
        bool better =
            size <= 0 ? edge > bestEdge
                      : std::abs(edge - size) < std::abs(bestEdge - size) ||
                            (std::abs(edge - size) == std::abs(bestEdge - size) && edge > bestEdge);
        if (better)
            best = &e;
    }
    if (!best)
        return nullptr;
    if (length)
        *length = best->length;
    if (width)
        *width = best->width;
    if (height)
        *height = best->height;
    return best->png;
}

int32_t listIds(int32_t kind, uint32_t* ids, int32_t capacity) {
    uint32_t found[4096];
    int32_t n = 0;
    // Drops an id only when it equals the one just stored, and stores at most 4096.
    auto add = [&](uint32_t id) {
        if (n < 4096 && (n == 0 || found[n - 1] != id))
            found[n++] = id;
    };
    switch (kind) {
    case PM_RESOURCE_STRING:
        for (unsigned i = 0; i < quillon::kStringCount; ++i)
            add(quillon::kStrings[i].id);
        break;
    case PM_RESOURCE_DIALOG:
        for (unsigned i = 0; i < quillon::kDialogsCount; ++i)
            add(quillon::kDialogs[i].id);
        break;
    case PM_RESOURCE_MENU:
        for (unsigned i = 0; i < quillon::kMenusCount; ++i)
            add(quillon::kMenus[i].id);
        break;
    case PM_RESOURCE_ICON:
    case PM_RESOURCE_BITMAP: {
        for (unsigned i = 0; i < quillon::kImageCount; ++i)
            if (quillon::kImages[i].kind == kind)
                add(quillon::kImages[i].id);
        // Equal ids must be adjacent before unique can remove the repeats.
        std::sort(found, found + n);
        n = static_cast<int32_t>(std::unique(found, found + n) - found);
        break;
    }
    default:
        return 0;
    }
    // The full count is returned even when capacity is smaller, so passing null ids measures the
    // list.
    if (ids)
        std::copy(found, found + std::min(n, std::max(capacity, 0)), ids);
    return n;
}

// Filled by position: the order must follow the members of PmResourceApi.
const PmResourceApi kTable = {initialise, loadString, dialogTemplate, menuTemplate, image, listIds};

} // namespace

extern "C" __attribute__((visibility("default"))) const PmResourceApi* QuillonResources() {
    return &kTable;
}
