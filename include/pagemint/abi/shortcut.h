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

// "korvaneGetDesktopCommand": the argument vector that opens `file` (null: none) with the
// desktop entry `shortcutPath`: its Exec line split by the entry's quoting rules, the program
// found through PATH, the field codes expanded for that one file (%f %F %u %U the file, %i
// "--icon" and the Icon, %c the Name, %k the entry's path), the file appended when the line
// takes none. Each word goes to `emit` in order; non-zero when a command was given. Not for
// shell links, whose target takes the file as its one argument.
typedef void (*PmCommandWordFn)(void* context, const char* word);
typedef int (*PmDesktopCommandFn)(const char* shortcutPath, const char* file, PmCommandWordFn emit,
                                  void* context);

} // extern "C"
