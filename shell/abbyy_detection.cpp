/*
 * Finds an installed ABBYY program through the machine's registry. FineReader's key is tried
 * first, and Sprint's is read only when that one does not open. DetectAbbyy returns its result by
 * value and does not touch the shared object behind TheAbbyyInstallation, so a caller that wants
 * the result kept has to assign it there.
 */
#include "shell/abbyy_detection.h"

#include <sys/stat.h>

#include <cstdio>

#include "platform/core/registry.h"
#include "platform/core/system.h"

namespace pm::shell {

namespace {

constexpr const char* kFineReaderKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\FineReader.exe";
constexpr const char* kSprintKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Sprint.exe";

// A text value of up to 260 bytes, expanded when it is of the expandable kind.
std::string readPath(const reg::Key& key, const char* name) {
    char text[260] = {};
    reg::Type type = reg::Type::String;
    // One byte is held back, so the zeroed buffer still ends the text if the stored value has no
    // terminator.
    uint32_t size = sizeof text - 1;
    if (key.queryValue(name, &type, text, &size) != reg::Ok ||
        (type != reg::Type::String && type != reg::Type::ExpandString))
        return {};
    std::string path(text);
    return type == reg::Type::ExpandString ? sys::expandEnvironment(path) : path;
}

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

AbbyyInstallation DetectAbbyy() {
    AbbyyInstallation found;
    if (reg::Key fineReader =
            reg::Key::open(reg::Root::LocalMachine, kFineReaderKey, reg::Access::Read)) {
        std::string folder = readPath(fineReader, "Path");
        const size_t slash = folder.find_last_of('/');
        // Cuts after the last '/', so "/apps/fr/;" becomes "/apps/fr/". Without a slash the folder
        // is empty and the path is the bare file name.
        folder.resize(slash == std::string::npos ? 0 : slash + 1);
        found.programPath = folder + "FineOCR.EXE";
        // programPath stays set when the file is absent; only the version check is skipped.
        if (fileExists(found.programPath)) {
            const sys::FileVersion version = sys::fileVersion(found.programPath);
            char text[32];
            std::snprintf(text, sizeof text, "%d.%d", version.major, version.minor);
            found.fineReader7Present = std::string(text) == "7.0";
        }
        return found;
    }
    if (reg::Key sprint = reg::Key::open(reg::Root::LocalMachine, kSprintKey, reg::Access::Read))
        found.programPath = readPath(sprint, "");
    return found;
}

AbbyyInstallation& TheAbbyyInstallation() {
    static AbbyyInstallation installation;
    return installation;
}

} // namespace pm::shell
