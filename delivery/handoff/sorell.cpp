// Sorell takes over the pages through an option file; the program only writes the file and
// starts Sorell, and never deletes the pages itself (the file asks Sorell to).
//
// Sorell is started with an argument vector: the program and the option file's path as one
// argument, so a folder with blanks or quotes cannot split or change the command. There is no
// wait for Sorell to become idle: a Linux process has no input-idle state to wait for, and
// Sorell reads the option file when it is ready.
#include "delivery/handoff/sorell.h"

#include <sys/stat.h>

#include "platform/core/file_util.h"
#include "platform/core/ini_document.h"
#include "platform/core/process.h"
#include "platform/core/registry.h"
#include "platform/core/system.h"
#include "scanrun/state/page_list.h"
#include "scanrun/state/run_state.h"
#include "settings/program_settings.h"

namespace pm::delivery {

namespace {

std::string& SorellPath() {
    static std::string path;
    return path;
}

bool IsFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The default value of a machine key, expanded when it is of the expandable type.
std::string MachineDefaultValue(const std::string& keyPath) {
    reg::Key key = reg::Key::open(reg::Root::LocalMachine, keyPath, reg::Access::Read);
    if (!key)
        return {};
    reg::Type type = reg::Type::None;
    uint32_t size = 0;
    if (key.queryValue("", &type, nullptr, &size) != reg::Ok)
        return {};
    std::string value = key.readString("", 1024).value_or("");
    return type == reg::Type::ExpandString ? sys::expandEnvironment(value) : value;
}

} // namespace

bool FindSorellProgram() {
    SorellPath().clear();
    const std::string path = MachineDefaultValue(TheProgramSettings().sorellRegedit);
    if (!IsFile(path))
        return false;
    SorellPath() = sys::shortPath(path);
    return true;
}

const std::string& SorellProgramPath() {
    return SorellPath();
}

std::string WriteSorellOptionFile(const JobInfo& info, const std::string& folder) {
    const std::string file = sys::makeTempFile(folder, "Image");
    if (file.empty())
        return {};
    ini::Document options;
    options.set("Operation", "DeleteSource", "1");
    options.set("Source", "count", std::to_string(info.outputCount));
    const std::vector<std::string> pages = PageFiles(info);
    for (size_t i = 0; i < pages.size(); ++i)
        if (!options.set("Source", std::to_string(i + 1), "1,0," + pages[i]))
            return {};
    if (file::replaceAtomically(file, options.text(), 0600) != 0)
        return {};
    return file;
}

bool RunSorellJob(JobInfo& info) {
    const std::string options = WriteSorellOptionFile(info, TempFolder);
    if (options.empty())
        return false;
    if (!SorellPath().empty())
        Process::start({SorellPath(), options});
    // The pages now belong to Sorell; the page list lets go of them without deleting.
    EmptyPageList(info);
    RunPageCount = 0;
    return true;
}

} // namespace pm::delivery
