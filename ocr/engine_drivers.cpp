// The drivers of the external OCR programs. The Windows design builds each command line as
// one text; here the same words are handed over as an argument vector, so a path with blanks
// stays one argument and nothing in a path or name is ever read by a shell. A program that
// cannot be started, fails, hangs past its time limit or leaves no result keeps the pages it
// was given in the run, and the user is told what happened.
#include "ocr/engine_drivers.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <unistd.h>

#include "delivery/jobs/document_jobs.h"
#include "delivery/naming/output_name.h"
#include "ocr/abbyy_languages.h"
#include "ocr/discovery.h"
#include "ocr/engine_drivers_internal.h"
#include "ocr/ocr_outputs.h"
#include "platform/core/process.h"
#include "platform/core/system.h"
#include "platform/ui/resources.h"
#include "platform/ui/shell_dialogs.h"
#include "scanrun/state/page_list.h"
#include "scanrun/window/main_window_state.h"
#include "shell/startup.h"
#include "shell/startup_values.h"

namespace pm::ocr {

namespace {

constexpr int kStrEngineFailed = 622; // "%1" program, "%2" what happened: pages kept

std::string LastLines(const std::string& path, size_t lines) {
    std::ifstream in(path);
    std::vector<std::string> all;
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            all.push_back(line);
    std::string out;
    for (size_t i = all.size() > lines ? all.size() - lines : 0; i < all.size(); ++i)
        out += all[i] + "\n";
    return out;
}

// Tells the user why `program` did not deliver; the pages stay in the run.
void TellFailure(const std::string& program, const std::string& what) {
    // Without the resource text the reason still reaches the user.
    std::string text = ui::loadString(kStrEngineFailed);
    if (text.empty())
        text = "%1: %2";
    ui::messageBox(scanrun::TheMainWindow().hwnd(), ui::formatText(text, {program, what}),
                   shell::ProductCaption(), ui::MB_ICONEXCLAMATION);
}

// What went wrong with a run that should have left `output` ("" when the program keeps its
// result itself); empty when it went right.
std::string Verdict(const EngineRun& run, const std::string& output) {
    if (!run.started)
        return "it could not be started.\n" + run.errorTail;
    if (run.timedOut)
        return "it did not finish in time and was stopped.\n" + run.errorTail;
    if (run.exitCode != 0)
        return "it ended with exit code " + std::to_string(run.exitCode) + ".\n" + run.errorTail;
    if (!output.empty() && !Exists(output))
        return "it left no result (" + output + " is missing).\n" + run.errorTail;
    return {};
}

void KeepPages(JobInfo& info, const std::vector<std::string>& kept) {
    EmptyPageList(info);
    for (const std::string& page : kept)
        AppendPageFile(info, page);
}

std::string ProgramFolder() {
    return shell::TheShellState().programFolder;
}

} // namespace

bool Exists(const std::string& path) {
    return !path.empty() && ::access(path.c_str(), F_OK) == 0;
}

void Pause(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

bool FailWith(const std::string& program, const std::string& what) {
    TellFailure(program, what);
    return false;
}

bool RunChecked(const std::vector<std::string>& argv, int pages, const std::string& output) {
    const EngineRun run = RunEngine(argv, pages);
    const std::string verdict = Verdict(run, output);
    if (verdict.empty())
        return true;
    TellFailure(argv.empty() ? std::string() : argv[0], verdict);
    return false;
}

bool PerPage(JobInfo& info, const std::function<bool(const std::string&, size_t)>& deliverOne) {
    const std::vector<std::string> pages = PageFiles(info);
    for (size_t i = 0; i < pages.size(); ++i)
        if (!deliverOne(pages[i], i)) {
            KeepPages(info, std::vector<std::string>(pages.begin() + i, pages.end()));
            return false;
        }
    return Delivered(info);
}

void DeleteAll(const std::vector<std::string>& pages) {
    for (const std::string& page : pages)
        ::unlink(page.c_str());
}

bool Delivered(JobInfo& info) {
    EmptyPageList(info);
    return true;
}

bool OneOrEachPage(JobInfo& info,
                   const std::function<bool(const std::vector<std::string>&, size_t)>& run) {
    if (info.currentJob.allPageToOne)
        return run(PageFiles(info), 0) && Delivered(info);
    return PerPage(info, [&](const std::string& page, size_t i) { return run({page}, i); });
}

int TimeLimitSeconds(int pages) {
    // A page takes an OCR program seconds; ten minutes plus two a page leaves slow machines
    // room and still ends a program that waits for a dialog nobody sees.
    int base = 600, perPage = 120;
    if (const char* scale = std::getenv("PAGEMINT_OCR_TIME_LIMIT"))
        if (const int seconds = std::atoi(scale); seconds > 0)
            base = perPage = seconds;
    return base + perPage * std::max(pages, 1);
}

EngineRun RunEngine(const std::vector<std::string>& argv, int pages) {
    EngineRun run;
    const std::string errors = sys::makeTempFile(sys::scanWorkingFolder(), "ocr");
    std::string startError;
    Process process = Process::start(argv, {}, &startError, errors);
    if (!process) {
        run.errorTail = startError;
        ::unlink(errors.c_str());
        return run;
    }
    run.started = true;
    const std::optional<int> code = process.wait(std::chrono::seconds(TimeLimitSeconds(pages)));
    if (!code) {
        run.timedOut = true;
        process.kill();
        process.wait();
    } else {
        run.exitCode = *code;
    }
    run.errorTail = LastLines(errors, 5);
    ::unlink(errors.c_str());
    return run;
}

// ---- ABBYY ---------------------------------------------------------------------------------

namespace {

// The result's extension; null for an output type the command line cannot write.
const char* AbbyyExtension(const JobInfo& info) {
    constexpr const char* kOcrExtensions[] = {"txt", "rtf", "rtf", "xls", "PDF"};
    if (info.purpose == static_cast<uint16_t>(JobType::Pdf))
        return "PDF";
    return info.currentJob.outPutType <= 4 ? kOcrExtensions[info.currentJob.outPutType] : nullptr;
}

// One run of the ABBYY command line on one input holding `pages` pages; `pageIndex` is the
// index in the run of its first page.
bool RunAbbyyOnFile(JobInfo& info, OcrOutputs& outputs, const std::string& input, size_t pageIndex,
                    int pages) {
    JobSettings& job = info.currentJob;
    const OcrDiscovery& d = TheOcrDiscovery();
    const std::string program = sys::shortPath(d.abbyyEnginePath);
    const std::string source = job.allPageToOne ? sys::shortPath(input) : input;
    const std::string output = outputs.next();
    const std::vector<std::string> argv =
        d.fineCmdFound
            ? std::vector<std::string>{program,
                                       source,
                                       "/fastmode",
                                       "/lang",
                                       FineReaderKeyword(info.abbyyOcrLanguage),
                                       "/out",
                                       output}
            : std::vector<std::string>{
                  program, "/out", output, "/lang", SprintKeyword(info.abbyyOcrLanguage), source};
    if (!RunChecked(argv, pages, output))
        return false;
    outputs.record(pageIndex);
    ::unlink(input.c_str());
    return true;
}

} // namespace

bool RunAbbyyCommandLine(JobInfo& info, int tiffLevel) {
    JobSettings& job = info.currentJob;
    const char* extension = AbbyyExtension(info);
    if (!extension) {
        TellFailure(sys::shortPath(TheOcrDiscovery().abbyyEnginePath),
                    "the output format is not one it can write.");
        return false;
    }
    CopyText(job.filePath, sys::shortPath(job.filePath));
    OcrOutputs outputs(info, job.filePath, extension);
    if (!job.allPageToOne)
        return PerPage(info, [&](const std::string& page, size_t i) {
            return RunAbbyyOnFile(info, outputs, page, i, 1);
        });
    // One document: the TIFF writer joins the pages into one uncompressed TIFF in the working
    // folder (it tells the user when it cannot); the pages stay until ABBYY has delivered.
    const std::vector<std::string> pages = PageFiles(info);
    delivery::DocumentRequest request;
    request.kind = delivery::DocumentKind::Tiff;
    request.allInOne = true;
    request.folder = sys::scanWorkingFolder();
    request.tiffMode = 0;
    request.tiffQuality = tiffLevel * 10;
    request.handedOn = true;
    const delivery::DocumentResult joined = delivery::DeliverDocuments(info, request);
    if (!joined.complete || joined.names.size() != 1)
        return false;
    const std::string& tiff = joined.names.front();
    if (!RunAbbyyOnFile(info, outputs, tiff, 0, static_cast<int>(pages.size()))) {
        ::unlink(tiff.c_str());
        return false;
    }
    DeleteAll(pages);
    return Delivered(info);
}

bool RunSprintBasic(JobInfo& info) {
    JobSettings& job = info.currentJob;
    const std::string program = TheOcrDiscovery().abbyyEnginePath;
    const std::string folder = sys::shortPath(job.filePath);
    if (job.outPutType > 3) {
        // This Sprint edition has no searchable-PDF command.
        TellFailure(program, "this edition cannot write a searchable PDF.");
        return false;
    }
    const bool toExcel = job.outPutType == 3;
    const char* extension = job.outPutType == 0 ? "txt" : "rtf";
    OcrOutputs outputs(info, folder, extension);
    auto run = [&](const std::vector<std::string>& pages, size_t first) {
        std::string output;
        std::vector<std::string> argv = {program};
        if (toExcel) {
            argv.insert(argv.end(), {"/send", "MSExcel"});
        } else {
            output = outputs.next();
            argv.insert(argv.end(), {"/out", output});
        }
        argv.insert(argv.end(), pages.begin(), pages.end());
        if (!RunChecked(argv, static_cast<int>(pages.size()), output))
            return false;
        if (!toExcel) // Excel keeps its sheet itself: no file of ours to delete later
            outputs.record(first);
        DeleteAll(pages);
        return true;
    };
    return OneOrEachPage(info, run);
}

bool RunFineReaderBatch(JobInfo& info) {
    JobSettings& job = info.currentJob;
    const std::string program = TheFineReader7().programPath;
    const std::string options = ProgramFolder() + "batch.fbt";
    if (job.outPutType > 1) {
        TellFailure(program, "the output format is not one it can write.");
        return false;
    }
    const char* target = job.outPutType == 0 ? "Acrobat" : "MSWord";
    // Acrobat or Word keeps the result: no file of ours for the delete command.
    NoteOcrOutputs(delivery::NumberTable::Ocr, false);
    auto run = [&](const std::vector<std::string>& pages, size_t) {
        Pause(500);
        std::vector<std::string> argv = {program};
        argv.insert(argv.end(), pages.begin(), pages.end());
        argv.insert(argv.end(), {"/lang", "German", "/send", target, "/OptionsFile", options});
        // The result goes to Acrobat or Word, not into a file of ours.
        if (!RunChecked(argv, static_cast<int>(pages.size()), {}))
            return false;
        DeleteAll(pages);
        return true;
    };
    return OneOrEachPage(info, run);
}

// ---- Han engine ----------------------------------------------------------------------------

bool RunHanEngine(JobInfo& info, JobType jobType) {
    JobSettings& job = info.currentJob;
    const std::string program = TheOcrDiscovery().hanEnginePath;
    constexpr const char* kOcrFormats[] = {"doc", "rtf", "txt", "pdf"};
    constexpr const char* kLanguages[] = {"schinese", "tchinese", "japanese", "korean"};
    const bool pdfJob = jobType == JobType::Pdf;
    if (!pdfJob && job.outPutType > 3) {
        TellFailure(program, "the output format is not one it can write.");
        return false;
    }
    const char* format = pdfJob ? "pdf" : kOcrFormats[job.outPutType];
    const std::string listFile = sys::scanWorkingFolder() + "OCR.txt";
    OcrOutputs outputs(info, job.filePath, format);
    auto command = [&](const std::string& output, const std::string& input) {
        std::vector<std::string> argv = {program, "-O" + output, std::string("-F") + format};
        if (pdfJob)
            argv.push_back("-Q" + std::to_string(info.hanPdfq * 10));
        argv.push_back("-I" + input);
        argv.push_back(std::string("-L") +
                       kLanguages[info.hanOcrLanguage < 4 ? info.hanOcrLanguage : 0]);
        if (job.pageOrientation != 5)
            argv.push_back("-cnotori+notskew");
        return argv;
    };
    if (job.allPageToOne) {
        const std::vector<std::string> pages = PageFiles(info);
        const std::string output = outputs.next();
        {
            std::ofstream list(listFile, std::ios::binary | std::ios::trunc);
            for (const std::string& page : pages)
                list << page << "\r\n";
        }
        const bool ok =
            RunChecked(command(output, listFile), static_cast<int>(pages.size()), output);
        Pause(500);
        if (!ok)
            return false;
        outputs.record(0);
        DeleteAll(pages);
        return Delivered(info);
    }
    return PerPage(info, [&](const std::string& page, size_t i) {
        const std::string output = outputs.next();
        const bool ok = RunChecked(command(output, page), 1, output);
        Pause(500);
        if (ok) {
            outputs.record(i);
            ::unlink(page.c_str());
        }
        return ok;
    });
}

} // namespace pm::ocr
