#include "panels/job_availability.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "panels/ocr_presence.h"
#include "settings/settings_root.h"
#include "shell/libraries.h"

namespace pm::panels {

namespace {

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A program name looked up in PATH as the process starter does.
bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (!path)
        return false;
    std::string folders = path;
    size_t start = 0;
    while (start <= folders.size()) {
        const size_t end = std::min(folders.find(':', start), folders.size());
        std::string folder = folders.substr(start, end - start);
        if (folder.empty())
            folder = ".";
        const std::string candidate = folder + "/" + program;
        if (IsRegularFile(candidate) && ::access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

bool PrinterAvailable() {
    return shell::TheLibraries().printerAvailable;
}

std::vector<std::string> PrinterNames() {
    std::vector<std::string> names;
    if (const PmPrinterList* list = shell::TheLibraries().printerList)
        for (int i = 0; i < list->count; ++i)
            names.emplace_back(list->entries[i].name);
    return names;
}

bool MailAvailable() {
    return OnPath("xdg-email");
}

bool FindSorellProgram() {
    return false;
}

std::vector<ScanApplication> ScanApplications() {
    std::vector<ScanApplication> apps;
    SettingsRoot& root = TheSettingsRoot();
    if (!root)
        return apps;
    reg::Key key = root.productKey().openSubKey("Scan", reg::Access::Read);
    if (!key)
        return apps;
    for (int slot = 0; slot < 5; ++slot) {
        const std::string base = "APP" + std::to_string(slot);
        auto name = key.readString(base, 1024);
        auto path = key.readString(base + "Path", 1024);
        if (name && !name->empty() && path && IsRegularFile(*path))
            apps.push_back({slot, *name, *path});
    }
    return apps;
}

bool ScanAppsAvailable() {
    return !ScanApplications().empty();
}

scanrun::JobAvailability QueryJobAvailability() {
    scanrun::JobAvailability a;
    a.printer = PrinterAvailable();
    a.mail = MailAvailable();
    a.anyOcrEngine = AnyOcrEngineInstalled();
    a.sorellProgram = FindSorellProgram();
    a.scanApps = ScanAppsAvailable();
    a.readiris = FindReadiris();
    a.abbyyEngine = FindAbbyyEngine();
    a.abbyyPdf = AbbyyCanWritePdf();
    a.sprintBasic = SprintBasicFound();
    a.tavrin = TavrinInstalled();
    a.tesseract = TesseractAvailable();
    return a;
}

} // namespace pm::panels
