// scannerctl: presses the virtual scanner's buttons, switches it on and off line, plants
// faults and shows its lamps, through the driver's control folder.
#include "components/scanner/common/control_folder.h"
#include "components/scanner/common/control_protocol.h"
#include "components/scanner/common/driver_settings.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace pm::scanner;

// The closing lines name the folder's sources in the order controlFolder tries them; change both
// together.
constexpr const char* kUsage =
    "usage: scannerctl [--control FOLDER | --ini FILE] COMMAND\n"
    "  press CODE                 press the button with code CODE (1-255)\n"
    "  offline | online           unplug the scanner or plug it in again\n"
    "  fail OP CODE [TIMES [AFTER]]\n"
    "                             the next TIMES calls of OP (init info frame start read\n"
    "                             end poll status lamp), after AFTER good ones, return CODE\n"
    "  clear                      forget pending presses and faults\n"
    "  lamps                      print the lit lamps\n"
    "  state                      print the state the driver published\n"
    "The folder is --control, else $PAGEMINT_VSCAN_CONTROL, else Control= of --ini (or\n"
    "$PAGEMINT_VSCAN_INI), else the user's runtime folder.\n";

// Exit status 2 marks a command line that was not accepted; main returns 1 when reading the state
// or writing the command fails.
int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

// The first source that gives a folder wins, so PAGEMINT_VSCAN_CONTROL beats even an explicit
// --ini. An empty --control or Control= counts as absent and the search goes on.
std::string controlFolder(const std::string& option, const std::string& ini) {
    if (!option.empty())
        return option;
    if (auto env = environmentValue("PAGEMINT_VSCAN_CONTROL"))
        return *env;
    std::string iniPath = ini.empty() ? environmentValue("PAGEMINT_VSCAN_INI").value_or("") : ini;
    if (!iniPath.empty()) {
        auto control = readIniValue(iniPath, "VirtualScanner", "Control");
        if (control && !control->empty()) {
            // A Control= value is resolved against the ini file's own folder: conf/scan.ini hands
            // over "conf", a bare scan.ini hands over ".".
            size_t slash = iniPath.rfind('/');
            return resolveBeside(slash == std::string::npos ? "." : iniPath.substr(0, slash),
                                 *control);
        }
    }
    return defaultControlFolder();
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string folderOption, iniOption;
    // Options are taken only ahead of the command, and a repeated one keeps its last value. From
    // the first other word on, everything belongs to the command.
    while (args.size() >= 2 && (args[0] == "--control" || args[0] == "--ini")) {
        (args[0] == "--control" ? folderOption : iniOption) = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty())
        return usage();
    const std::string folder = controlFolder(folderOption, iniOption);

    if (args[0] == "lamps" || args[0] == "state") {
        if (args.size() != 1)
            return usage();
        auto text = readSmallFile(folder + "/" + kStateFile, 64 * 1024);
        if (!text) {
            std::fprintf(stderr, "scannerctl: the driver has published no state in %s\n",
                         folder.c_str());
            return 1;
        }
        if (args[0] == "state") {
            std::fputs(text->c_str(), stdout);
            return 0;
        }
        std::string line;
        // to_string writes the lamp as a number, where appending the uint8_t itself would add a
        // character. Lamps 1 and 3 give "1 3"; no lit lamp gives an empty line.
        for (uint8_t lamp : parseDeviceState(*text).lampsOn)
            line += (line.empty() ? "" : " ") + std::to_string(lamp);
        std::puts(line.c_str());
        return 0;
    }

    std::string line;
    for (const std::string& word : args)
        line += (line.empty() ? "" : " ") + word;
    // Parsing serves only as a check before anything reaches the folder. What gets written is the
    // joined text, so the words press and 5 go out as "press 5".
    if (!parseControlLine(line))
        return usage();
    if (!appendControlLine(folder, line)) {
        std::fprintf(stderr, "scannerctl: cannot write to %s: %s\n", folder.c_str(),
                     std::strerror(errno));
        return 1;
    }
    // Success means the line was appended, not that the driver has acted on it.
    return 0;
}
