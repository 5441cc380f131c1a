// The shortcut library ("Mirrin.so", export "korvaneGetShortcutInfo"): reads the program and
// the display name out of a shortcut file.
#pragma once

#include <cstddef>

extern "C" {

// 780 bytes: the program fills `shortcutPath`; the library fills the other two.
struct PmShortcutRecord {
    char shortcutPath[260];
    char targetPath[260];
    char displayName[260];
};
static_assert(sizeof(PmShortcutRecord) == 780);

// Non-zero when the record was filled.
typedef int (*PmShortcutInfoFn)(PmShortcutRecord* record);

} // extern "C"
