// Facts about the system that the program asks the platform for. Each is documented in
// doc/porting.md; the ones tests must control are settable by environment.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pm::sys {

// The folder of the running executable, ending in '/'. PAGEMINT_PROGRAM_DIR overrides it.
std::string programFolder();

// $XDG_CONFIG_HOME, else ~/.config; and $XDG_CACHE_HOME, else ~/.cache. Both end in '/'.
std::string configFolder();
std::string cacheFolder();
std::string homeFolder(); // $HOME, else the password database; no trailing '/'

struct WindowsVersion {
    uint32_t major = 6;
    uint32_t minor = 1;
};
// The version the program's version rules see: 6.1 unless PAGEMINT_WINDOWS_VERSION holds
// "major.minor".
WindowsVersion windowsVersion();

struct FileVersion {
    bool found = false;
    uint16_t major = 0, minor = 0, build = 0, revision = 0;
};
// A file's version information: the line "FileVersion=a.b.c.d" of the text file
// "<path>.version" beside it. Without one (or without the file) found is false and all 0.
FileVersion fileVersion(const std::string& path);

// Paths have no short form here: the path itself.
std::string shortPath(const std::string& path);

// The user's documents folder: XDG_DOCUMENTS_DIR of user-dirs.dirs, else ~/Documents.
// No trailing '/'.
std::string documentsFolder();

// This process's private working folder for scanned pages: created on first use with mode
// 0700 as "$XDG_CACHE_HOME/pagemint/scan-<pid>-XXXXXX/", ending in '/'. Empty when it
// cannot be created. Empty folders of ended processes are removed when a new one is made.
std::string scanWorkingFolder();

// Creates an empty, new file "<folder><first 3 chars of prefix><4 hex digits>.tmp" (mode
// 0600) and returns its path; with `unique` non-zero that number is used and the file is not
// created. Empty on failure.
std::string makeTempFile(const std::string& folder, std::string_view prefix, uint32_t unique = 0);

// Milliseconds from the monotonic clock; the 32-bit one wraps after 49.7 days.
uint32_t tickCount();
uint64_t tickCount64();

// The user's default language identifier from the locale (LC_ALL, LC_MESSAGES, LANG):
// zh_CN gives 0x0804, de_DE 0x0407, en_US 0x0409. C, POSIX and unknown locales give 0x0409.
uint16_t userDefaultLangId();
uint16_t langIdForLocale(std::string_view locale);

// Whether the user counts as privileged (the Administrators or Power Users groups): root, or
// a member of the group "sudo", "wheel" or "admin". PAGEMINT_PRIVILEGED=1 or 0 overrides.
bool userIsPrivileged();

// Makes freed page-sized blocks stay in the process for the next step and the next page
// instead of going back to the kernel, while a run's pages are scanned. Called first at
// start-up, before any thread starts (all threads then share one heap), and again when a run
// starts.
void keepFreedMemory();

// Gives the freed memory kept for the pages back to the kernel when a run ended, and lets go
// of what is freed later: the program then waits in the tray for hours.
void returnFreedMemory();

// %NAME% replaced by the environment variable NAME; unknown names stay as they are.
std::string expandEnvironment(std::string_view text);

} // namespace pm::sys
