// Readiris: the script of bracketed commands sent to its automation object, one per call.
#include <cstdio>

#include "delivery/mail/send_mail.h"
#include "delivery/naming/output_name.h"
#include "ocr/engine_drivers.h"
#include "ocr/engine_drivers_internal.h"
#include "ocr/ocr_outputs.h"
#include "pagemint/abi/automation.h"
#include "platform/core/library.h"
#include "platform/core/process.h"
#include "platform/core/registry.h"
#include "scanrun/state/page_list.h"
#include "settings/program_settings.h"
#include "shell/startup.h"

namespace pm::ocr {

namespace {

constexpr const char* kClassId = "{200E5A67-8693-4998-8D07-F70E8513A427}";
constexpr const char* kInterfaceId = "{FFFF908A-F7D0-45A4-BF08-6CD1E23861B4}";

// The purpose setting that decides what happens to the finished files comes from the job named by
// purposeFrom, which need not be the job being run.
struct Variant {
    const char* format; // null: the image PDF, which is not recognised
    const char* extension;
    JobType purposeFrom;
    bool resultOnlyForPdfJob;
};

Variant Describe(ReadirisVariant v) {
    switch (v) {
    case ReadirisVariant::SearchablePdf:
        return {"[fmttext](54,1,1)", "PDF", JobType::Pdf, true};
    case ReadirisVariant::ImagePdf:
        return {nullptr, "PDF", JobType::Pdf, true};
    case ReadirisVariant::Doc:
        return {"[fmttext](44,1,1)", "doc", JobType::Ocr, false};
    case ReadirisVariant::Rtf:
        return {"[fmttext](28,1,1)", "rtf", JobType::Ocr, false};
    default:
        return {"[fmttext](34,1,1)", "htm", JobType::Ocr, false};
    }
}

// Text beyond 127 characters is cut off, so only short numeric commands are built here; those with
// file paths are joined as strings. A pattern with one placeholder simply ignores b.
std::string Format(const char* pattern, int a, int b = 0) {
    char text[128];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

// The automation object, created through its registered component and released at the end.
class AutomationObject {
  public:
    // The library's path is the unnamed default value of the class's registry key. The object is
    // made only if all three functions were found, and after a failure object_ stays null, so the
    // destructor has nothing to release.
    bool create() {
        reg::Key key = reg::Key::open(reg::Root::LocalMachine,
                                      std::string("CLSID\\") + kClassId + "\\InprocServer32",
                                      reg::Access::Read);
        const std::optional<std::string> path = key ? key.readString("", 1024) : std::nullopt;
        if (!path || !library_.load(*path))
            return false;
        const auto create = library_.function<PmCreateObjectFn>("PmCreateObject");
        invoke_ = library_.function<PmInvokeFn>("PmInvoke");
        release_ = library_.function<PmReleaseObjectFn>("PmReleaseObject");
        object_ = create && invoke_ && release_ ? create(kClassId, kInterfaceId) : nullptr;
        return object_ != nullptr;
    }
    // Needs a create() that returned true, since neither pointer is checked. No result is looked
    // at here; success is judged later by whether the output files exist.
    void send(const std::string& command) { invoke_(object_, command.c_str()); }
    // The release call runs before the members are destroyed, so library_ still exists while its
    // function is used.
    ~AutomationObject() {
        if (object_)
            release_(object_);
    }

  private:
    LoadedLibrary library_;
    PmInvokeFn invoke_ = nullptr;
    PmReleaseObjectFn release_ = nullptr;
    void* object_ = nullptr;
};

} // namespace

// Sends the commands for one joined document or for one document per page, then checks the
// outputs, opens or mails them if asked, and deletes the page images. The order of the commands
// matters, because settings have to arrive before the command that acts on them.
bool RunReadirisScript(JobInfo& info, ReadirisVariant which) {
    AutomationObject readiris;
    if (!readiris.create())
        return FailWith("Readiris", "its automation object could not be created.");
    const Variant variant = Describe(which);
    JobSettings& current = info.currentJob;
    const bool pdfSelected = info.purpose == static_cast<uint16_t>(JobType::Pdf);
    const JobSettings& options = pdfSelected ? info.pdf : info.ocr;
    // Not the same thing as info.purpose, which names the job type. An OCR run making a searchable
    // PDF takes its options from info.ocr but this value from the PDF job.
    const uint16_t purpose = info.job(variant.purposeFrom)->purpose;
    const ProgramSettings& program = TheProgramSettings();
    const auto& table = shell::TheShellState().languages.languages;

    auto onOff = [](const char* name, uint16_t flag) {
        return std::string("[") + name + "](" + (flag ? "on" : "off") + ")";
    };
    auto optionCommands = [&] {
        readiris.send(onOff("pdf_params", options.bookMark));
        readiris.send(onOff("INCLUDEGRAPHICS", options.includeGraphics));
        readiris.send(onOff("ENCODECOLOR", options.retainColorText));
        readiris.send(onOff("INSERT_COLUMN_BREAK", options.mergeParagraphs));
        readiris.send(onOff("PAGE_DESKEW", options.pageDeskew));
        // Orientation comes from the current job, the other switches from the job type's options.
        // This command is sent only to turn the feature on; otherwise nothing is said about it.
        if (current.pageOrientation == 5)
            readiris.send("[AUTO_ORIENTATION](on)");
    };
    // The black-and-white digit is spliced into the pattern because Format takes just two numbers.
    // With retainOrReduce off, reduceDpi 150, black and white on and an extra of 3, the arguments
    // are (150,1,3); with it on, the first becomes 0.
    auto graphics = [&] {
        const char* bw = options.blackAndWhite ? "1" : "0";
        if (options.retainOrReduce)
            readiris.send(
                Format((std::string("[OPTIONS_GRAPHICS_ADVANCED](0,") + bw + ",%d)").c_str(),
                       options.readirisExtra));
        else
            readiris.send(
                Format((std::string("[OPTIONS_GRAPHICS_ADVANCED](%d,") + bw + ",%d)").c_str(),
                       options.reduceDpi, options.readirisExtra));
    };
    auto lastCommands = [&](const std::string& output) {
        // The image PDF is saved directly, so no language, format or [ocr] command is sent for it.
        if (!variant.format) {
            readiris.send("[saveimg_multi](" + output + ",99)");
            return;
        }
        // The main code is the main row's own number; the second languages are stored as
        // numbers already.
        const uint32_t row = program.readirisLanguage;
        // Rows count from 1: row 3 reads table[2]. Row 0, a row past the table or one without
        // values is sent as the number itself, and testing for 1 first keeps row - 1 from wrapping
        // around.
        const int mainCode = row >= 1 && row <= table.size() && !table[row - 1].values.empty()
                                 ? table[row - 1].values.front()
                                 : static_cast<int>(row);
        readiris.send(Format("[LANGUAGE_OCR](%d)", mainCode));
        // The second limit keeps the index in range even if the stored count is larger.
        for (uint32_t i = 0; i < program.readirisSecondLanguageCount && i < kMaxSecondLanguages;
             ++i)
            readiris.send(Format("[LANGUAGE_SEC_OCR](%d)", program.secondLanguages[i]));
        readiris.send(variant.format);
        readiris.send("[output](" + output + ",NEW)");
        readiris.send("[ocr]");
    };

    const std::vector<std::string> pages = PageFiles(info);
    // Built while the page list is still filled, because the constructor looks at its size.
    OcrOutputs names(info, current.filePath, variant.extension);
    std::vector<std::string> outputs;
    if (current.allPageToOne) {
        readiris.send("[new_document]");
        optionCommands();
        for (const std::string& page : pages) {
            readiris.send("[input](" + page + ")");
            readiris.send("[scan_multipage]");
        }
        const std::string output = names.next();
        graphics();
        lastCommands(output);
        if (Exists(output))
            names.record(0);
        outputs.push_back(output);
    } else {
        for (size_t i = 0; i < pages.size(); ++i) {
            const std::string& page = pages[i];
            readiris.send("[new_document]");
            readiris.send("[input](" + page + ")");
            optionCommands();
            readiris.send("[scan_multipage]");
            const std::string output = names.next();
            readiris.send("[ONE_OUTPUT_FILE_PER_PAGE](on)");
            graphics();
            lastCommands(output);
            // The number is recorded only for a file that exists, and before the next turn's
            // next() replaces it.
            if (Exists(output))
                names.record(i);
            outputs.push_back(output);
        }
    }
    // Readiris works inside the calls: what it did not write is missing now.
    for (const std::string& output : outputs)
        if (!Exists(output))
            return FailWith("Readiris", "it left no result (" + output + " is missing).");

    // A searchable PDF made by an OCR run is neither opened nor mailed. Otherwise purpose 0 opens
    // each file, 2 mails them, and other values just leave them in the folder.
    if (!variant.resultOnlyForPdfJob || pdfSelected) {
        if (purpose == 0) {
            for (const std::string& output : outputs)
                openDocument(output);
        } else if (purpose == 2 && !pages.empty()) {
            std::string list;
            for (const std::string& output : outputs)
                list += (list.empty() ? "" : ";") + output;
            // The first argument counts pages, not files: five pages joined into one document pass
            // 5 and a single path.
            delivery::SendMailAttachments(static_cast<int>(pages.size()), list);
        }
    }
    // Reached only when each expected output exists, so a failed run keeps its page images.
    DeleteAll(pages);
    return Delivered(info);
}

} // namespace pm::ocr
