// The probes of the external OCR programs. Every key is in the machine hive; the 64-bit
// registry view and the plain view are one and the same here, so the version classes differ
// only in which keys they read (doc/porting.md).
#include "ocr/discovery.h"

#include <sys/stat.h>

#include "ocr/tesseract_languages.h"
#include "platform/core/registry.h"
#include "platform/core/system.h"
#include "settings/program_settings.h"

namespace pm::ocr {

namespace {

// Upper bound handed to the registry text reads here; the Readiris and FineReader 7 probes pass
// 260 instead.
constexpr uint32_t kPathBytes = 1024;

// The probes only ask whether the class is Other, so New and Nt take the same path through the
// keys.
enum class VersionClass { New, Nt, Other };

// Sorts by major and minor: 5.2, 6.0 and 6.1 are New, 5.0 and 5.1 are Nt, and all else, such as
// 6.2 or 10.0, is Other.
VersionClass TheVersionClass() {
    const sys::WindowsVersion v = sys::windowsVersion();
    if ((v.major == 5 && v.minor == 2) || (v.major == 6 && v.minor <= 1))
        return VersionClass::New;
    if (v.major == 5 && v.minor <= 1)
        return VersionClass::Nt;
    return VersionClass::Other;
}

// `OpenFile` with OF_EXIST: a file that can be opened.
bool FileExists(const std::string& path) {
    // The kind of entry is tested but the file is not opened: a directory fails, while a file
    // without read permission still passes.
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
// The attribute query: anything of that name.
bool AttributesExist(const std::string& path) {
    // Unlike FileExists this accepts a directory too, so a hit does not prove that the path is a
    // program.
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

// A text value, expanded when it is expandable, with one leading and one trailing double
// quote removed. Nothing when it cannot be read.
std::optional<std::string> ReadPath(const reg::Key& key, std::string_view name,
                                    uint32_t maxBytes = kPathBytes) {
    reg::Type type = reg::Type::None;
    uint32_t size = 0;
    // With no buffer this call fetches the type, which readString does not return and the
    // expansion below depends on.
    if (key.queryValue(name, &type, nullptr, &size) != reg::Ok)
        return std::nullopt;
    std::optional<std::string> text = key.readString(name, maxBytes);
    if (!text)
        return std::nullopt;
    if (type == reg::Type::ExpandString)
        *text = sys::expandEnvironment(*text);
    if (!text->empty() && text->front() == '"')
        text->erase(0, 1);
    // Emptiness is tested again because a value of a single quote is already empty by now, and
    // back() on an empty string is undefined.
    if (!text->empty() && text->back() == '"')
        text->pop_back();
    return text;
}

reg::Key OpenMachine(std::string_view path) {
    return reg::Key::open(reg::Root::LocalMachine, path, reg::Access::Read);
}

// Cuts a path after its last separator and appends `program`.
std::string Beside(const std::string& path, const char* program) {
    const size_t slash = path.find_last_of("/\\");
    // "C:\Sprint\engine.dll" with "Sprint.exe" gives "C:\Sprint\Sprint.exe"; a path with no
    // separator gives the bare program name.
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + program;
}

// One installer record: `component` names the registry key, `packedProduct` the value in it that
// holds an installed file's path, and `program` the executable expected beside that file.
struct Component {
    const char* component;
    const char* packedProduct;
    const char* program;
    bool triedInOther; // FineReader's record is not looked for in the older layout
};
constexpr Component kFineReader = {"0F0DA9E40A9E50E4BA507330FBBDE678",
                                   "0000009F810000000000709475387300", "FineCmd.exe", false};
constexpr Component kSprint6 = {"08D4B1B7F4CF168459D9450C8F593273",
                                "00006FCA9B229EC4896DC2FC53B9CA70", "Sprint.exe", true};
constexpr Component kSprintBasic = {"04728183A26832148BC149781C09251F",
                                    "0296961D4979CBB4A803A78867D35E2A", "Sprint.exe", true};

// Finds a program through its installer record and leaves its path in the shared discovery state.
// The path is stored before it is checked, so the return value, not a filled path, tells whether
// the program exists.
bool ComponentProbe(const Component& c) {
    OcrDiscovery& d = TheOcrDiscovery();
    const VersionClass vc = TheVersionClass();
    if (vc == VersionClass::Other && !c.triedInOther)
        return false;
    const std::string key =
        vc == VersionClass::Other
            ? std::string("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\Components\\") +
                  c.component
            : std::string("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\"
                          "S-1-5-18\\Components\\") +
                  c.component;
    reg::Key k = OpenMachine(key);
    if (!k)
        return false;
    std::optional<std::string> path = k.readString(c.packedProduct, kPathBytes);
    if (!path)
        return false;
    d.abbyyEnginePath = Beside(*path, c.program);
    return AttributesExist(d.abbyyEnginePath);
}

// Sets exactly one of the two flags; a file whose version cannot be read counts as Standard.
void SetSprint6Flags(const std::string& path) {
    OcrDiscovery& d = TheOcrDiscovery();
    d.sprintPlusFound = IsSprintPlusBuild(path);
    d.sprintStandardFound = !d.sprintPlusFound;
}

// Looks for Sprint 6.0 and decides between Plus and Standard. Class Other goes by the component
// record and the file version, the other classes by the uninstall entry and the product's own Plus
// key.
bool UninstallKeyProbe() {
    OcrDiscovery& d = TheOcrDiscovery();
    if (TheVersionClass() == VersionClass::Other) {
        if (!ComponentProbe(kSprint6))
            return false;
        SetSprint6Flags(d.abbyyEnginePath);
        return true;
    }
    reg::Key k = OpenMachine("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                             "{ACF60000-22B9-4CE9-98D6-2CCF359BAC07}");
    if (!k)
        return false;
    std::optional<std::string> folder = k.readString("InstallLocation", kPathBytes);
    if (!folder)
        return false;
    // No separator is added: a location without its trailing one names no program.
    d.abbyyEnginePath = *folder + "Sprint.exe";
    if (!AttributesExist(d.abbyyEnginePath))
        return false;
    // Read only after the program was found, so a failed probe leaves the edition flags alone.
    // Without this key the edition is Standard.
    reg::Key plus = OpenMachine("SOFTWARE\\ABBYY\\Sprint\\6.00\\Plus");
    if (!plus) {
        d.sprintPlusFound = false;
        d.sprintStandardFound = true;
    } else if (uint32_t installed = 0; plus.readDword("Installed", installed) == reg::Ok) {
        // Only the number 1 means Plus; 0 or 2 means Standard.
        d.sprintPlusFound = installed == 1;
        d.sprintStandardFound = !d.sprintPlusFound;
    }
    return true;
}

} // namespace

// Built on the first call and handed out by reference; hold it as a reference, since a copy would
// miss what later probes write.
OcrDiscovery& TheOcrDiscovery() {
    static OcrDiscovery discovery;
    return discovery;
}

// The third part of the version is ignored: 6.0.5.1703 matches, 6.0.5.1702 does not.
bool IsSprintPlusBuild(const std::string& path) {
    const sys::FileVersion v = sys::fileVersion(path);
    return v.found && v.major == 6 && v.revision == 1703;
}

// Tries the products in a fixed order and stops at the first hit, because they all share the one
// abbyyEnginePath.
bool FindAbbyyEngine() {
    OcrDiscovery& d = TheOcrDiscovery();
    d.fineCmdFound = false;
    if (ComponentProbe(kFineReader)) {
        d.fineCmdFound = true;
    } else if (UninstallKeyProbe()) {
    } else if (ComponentProbe(kSprint6)) {
        // Of use to New and Nt when the uninstall entry led nowhere; for Other, UninstallKeyProbe
        // has already tried this same component.
        SetSprint6Flags(d.abbyyEnginePath);
    } else if (ComponentProbe(kSprintBasic)) {
        d.sprintBasicFound = true;
    }
    if (!d.sprintBasicFound && !d.sprintPlusFound && !d.sprintStandardFound && !d.fineCmdFound) {
        d.abbyyFound = false;
        return false;
    }
    // The short form is made last, once a probe has settled the path; the version check before it
    // used the path as found.
    d.abbyyEnginePath = sys::shortPath(d.abbyyEnginePath);
    d.abbyyFound = true;
    return true;
}

// The probe has to run before the flags are read, and && keeps that order. Standard or Basic
// Sprint alone gives false.
bool AbbyyCanWritePdf() {
    return FindAbbyyEngine() &&
           (TheOcrDiscovery().sprintPlusFound || TheOcrDiscovery().fineCmdFound);
}

bool FindReadiris() {
    reg::Key k = OpenMachine("Software\\I.R.I.S.\\Readiris\\11.0");
    // 10.0 is tried only when the 11.0 key cannot be opened; an 11.0 key without a usable path
    // does not fall back.
    if (!k)
        k = OpenMachine("Software\\I.R.I.S.\\Readiris\\10.0");
    if (!k)
        return false;
    std::optional<std::string> folder = k.readString("Path", 260);
    return folder && FileExists(*folder + "/readiris.exe");
}

bool FindMaxReader() {
    OcrDiscovery& d = TheOcrDiscovery();
    if (!sys::userIsPrivileged())
        return false;
    if (TheProgramSettings().bigChinaEdition == 0) {
        d.maxReaderFound = false;
        return false;
    }
    // This one choice fixes the program name, the App Paths key and the vendor flag, so the three
    // must stay in step.
    d.maxReaderUsesPccr = sys::userDefaultLangId() != 0x0804;
    const char* program = d.maxReaderUsesPccr ? "/PCCR40.exe" : "/PsCR40.exe";
    const char* appPaths =
        d.maxReaderUsesPccr ? "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\PCCR.exe"
                            : "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\PSCR40.exe";
    bool& vendorFlag = d.maxReaderUsesPccr ? d.pccrFromVendorKey : d.pscrFromVendorKey;
    if (reg::Key vendor = OpenMachine("Software\\NewSoft\\Applications\\MaxReader")) {
        // "Path1" wins over "Path"; either is a folder, and `program` brings its own leading
        // slash.
        std::optional<std::string> path = ReadPath(vendor, "Path1");
        if (!path)
            path = ReadPath(vendor, "Path");
        if (path)
            d.maxReaderPath = *path + program;
        if (!d.maxReaderPath.empty() && FileExists(d.maxReaderPath))
            vendorFlag = true;
    } else {
        // The empty name reads the key's default value, which under App Paths is the program's
        // full path, so nothing is appended.
        if (reg::Key k = OpenMachine(appPaths))
            if (std::optional<std::string> path = ReadPath(k, ""))
                d.maxReaderPath = *path;
        vendorFlag = false;
    }
    // Checks the file for both branches, since the App Paths branch stores its path untested.
    d.maxReaderFound = !d.maxReaderPath.empty() && FileExists(d.maxReaderPath);
    return d.maxReaderFound;
}

bool TavrinInstalled() {
    if (TheProgramSettings().fourCountryEdition != 1)
        return false;
    reg::Key k =
        OpenMachine("Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Tavrin 6.exe");
    if (!k)
        return false;
    std::optional<std::string> path = ReadPath(k, "");
    if (!path || !FileExists(*path))
        return false;
    // Written only on success; RunHanEngine starts the program from this path.
    TheOcrDiscovery().hanEnginePath = sys::shortPath(*path);
    return true;
}

namespace {
// A key left behind by a removed program does not count: the file it names must still exist.
bool AppPathInstalled(const char* key) {
    reg::Key k = OpenMachine(key);
    if (!k)
        return false;
    std::optional<std::string> path = ReadPath(k, "");
    return path && FileExists(*path);
}
} // namespace

bool IsWordInstalled() {
    return AppPathInstalled("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Winword.exe");
}

bool IsExcelInstalled() {
    return AppPathInstalled("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\excel.EXE");
}

bool TesseractAvailable() {
    return !InstalledLanguages().empty();
}

// Stops at the first hit, so the probes after it do not run and their discovery fields are not
// refreshed.
bool AnyOcrEngineInstalled() {
    return FindAbbyyEngine() || FindMaxReader() || FindReadiris() || TavrinInstalled() ||
           TesseractAvailable();
}

FineReader7& TheFineReader7() {
    static FineReader7 state;
    return state;
}

// Fills the path that RunFineReaderBatch starts.
void ProbeFineReader7() {
    FineReader7& f = TheFineReader7();
    if (reg::Key k = OpenMachine(
            "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\FineReader.exe")) {
        if (std::optional<std::string> path = ReadPath(k, "Path", 260)) {
            // "C:\FR7\" becomes "C:\FR7\FineOCR.EXE": whatever follows the last separator is
            // replaced.
            f.programPath = Beside(*path, "FineOCR.EXE");
            if (FileExists(f.programPath)) {
                const sys::FileVersion v = sys::fileVersion(f.programPath);
                f.present = v.major == 7 && v.minor == 0;
            }
        }
    } else if (reg::Key sprint = OpenMachine(
                   "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Sprint.exe")) {
        // Reached only when the FineReader key cannot be opened. It records the path alone and
        // does not touch `present`.
        if (std::optional<std::string> path = ReadPath(sprint, "", 260))
            f.programPath = *path;
    }
}

} // namespace pm::ocr
