// An automation object (the component object library's stand-in): a class id registered in
// the machine hive under "CLSID\{class id}\InprocServer32", whose default value names a
// shared object with these three exports.
#pragma once

#include <cstdint>

extern "C" {

// Creates an object of class `clsid` for interface `iid` (both "{...}"); null when it cannot.
typedef void* (*PmCreateObjectFn)(const char* clsid, const char* iid);
// The interface's first method past the automation base: one command text (UTF-8). The
// result is the object's; callers of the Readiris script do not examine it.
typedef int32_t (*PmInvokeFn)(void* object, const char* command);
typedef void (*PmReleaseObjectFn)(void* object);

} // extern "C"
