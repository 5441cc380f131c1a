// MaxReader and Readiris: the two engines that Windows drives through something other than a
// plain command line. MaxReader is a window program that the Windows design watches for its
// main window to come and go; here it is a process, started with the same words as its
// arguments and waited for until it ends. Readiris's automation object is a component
// registered by class id in the machine hive (doc/porting.md), sent one script command per
// call.
#include <chrono>
#include <thread>

#include <unistd.h>

#include "delivery/naming/output_name.h"
#include "ocr/discovery.h"
#include "ocr/engine_drivers.h"
#include "ocr/engine_drivers_internal.h"
#include "ocr/ocr_outputs.h"
#include "platform/core/library.h"
#include "platform/core/process.h"
#include "platform/core/registry.h"
#include "platform/core/system.h"
#include "scanrun/state/page_list.h"
#include "settings/program_settings.h"
#include "shell/startup.h"

namespace pm::ocr {

namespace {

using OpenFn = void* (*)(const char*, int);
using CountFn = void (*)(void*, int);
using NameFn = void (*)(void*, const char*);
using CloseFn = void (*)(void*);

// NewSoft's page-list library, loaded for one program run.
struct PageListLibrary {
    LoadedLibrary library;
    OpenFn open = nullptr;
    CountFn count = nullptr;
    NameFn name = nullptr;
    CloseFn close = nullptr;

    bool load() {
        if (!library.load(shell::TheShellState().programFolder + "pmdata.so"))
            return false;
        open = library.function<OpenFn>("openPMData");
        count = library.function<CountFn>("writePMData_count");
        name = library.function<NameFn>("writePMData_fileName");
        close = library.function<CloseFn>("closePMData");
        return open && count && name && close;
    }
    void write(const std::string& path, const std::vector<std::string>& pages) {
        void* handle = open(path.c_str(), 1);
        count(handle, static_cast<int>(pages.size()));
        for (const std::string& page : pages)
            name(handle, page.c_str());
        close(handle);
    }
};

struct MaxReaderType {
    const char* extension;
    const char* fileType;
};
constexpr MaxReaderType kMaxReaderTypes[] = {{"doc", "DOC"}, {"rtf", "RTF"}, {"xls", "XLS"}};

} // namespace

bool RunMaxReader(JobInfo& info, int, bool vendorKey) {
    JobSettings& job = info.currentJob;
    const std::string program = TheOcrDiscovery().maxReaderPath;
    if (job.outPutType > 2)
        return FailWith(program, "the output format is not one it can write.");
    const MaxReaderType type = kMaxReaderTypes[job.outPutType];
    const std::string folder = sys::shortPath(job.filePath);
    const std::string dataFile = std::string(job.filePath) + "MR33.rd";
    OcrOutputs outputs(info, folder, type.extension);
    auto run = [&](const std::vector<std::string>& pages, size_t first) {
        PageListLibrary pmdata;
        std::vector<std::string> argv = {program};
        std::string output;
        const bool loaded = pmdata.load();
        if (loaded) {
            output = outputs.next();
            pmdata.write(dataFile, pages);
            if (vendorKey)
                argv.insert(argv.end(), {"/target=SAVED", std::string("/filetype=") + type.fileType,
                                         "/filename=" + output, "/r", sys::shortPath(dataFile)});
            else
                argv.insert(argv.end(), {"/target=saved", std::string("/filetype=") + type.fileType,
                                         "/r", sys::shortPath(dataFile)});
        }
        // Found through App Paths, MaxReader is given no output name: it keeps its result.
        const bool ok = RunChecked(argv, static_cast<int>(pages.size()), vendorKey ? output : "");
        if (ok)
            Pause(3000);
        if (loaded)
            ::unlink(dataFile.c_str());
        if (!ok)
            return false;
        if (!loaded)
            return FailWith(program, "NewSoft's page-list library pmdata.so is missing, so "
                                     "MaxReader was given no pages.");
        if (vendorKey) // otherwise MaxReader named its result itself
            outputs.record(first);
        DeleteAll(pages);
        return true;
    };
    return OneOrEachPage(info, run);
}

bool RunPsCr(JobInfo& info, int) {
    JobSettings& job = info.currentJob;
    const std::string program = TheOcrDiscovery().maxReaderPath;
    if (job.outPutType > 2)
        return FailWith(program, "the output format is not one it can write.");
    const MaxReaderType type = kMaxReaderTypes[job.outPutType];
    const std::string folder = sys::shortPath(job.filePath);
    OcrOutputs outputs(info, folder, type.extension);
    auto run = [&](const std::vector<std::string>& pages, size_t first) {
        const std::string output = outputs.next();
        std::vector<std::string> argv = {program, "/target=SAVED",
                                         std::string("/filetype=") + type.fileType,
                                         "/filename=" + output};
        argv.insert(argv.end(), pages.begin(), pages.end());
        if (!RunChecked(argv, static_cast<int>(pages.size()), output))
            return false;
        outputs.record(first);
        DeleteAll(pages);
        return true;
    };
    return OneOrEachPage(info, run);
}

} // namespace pm::ocr
