/*
 * Delivers a run whose engine is Tesseract. RunTesseractJob picks the output kind, recognises the
 * surviving page files behind a progress dialog and goes on only if each page succeeded. A
 * searchable PDF then goes through the shared document delivery, with the page files turned
 * upright first, while text and hOCR are written here. The recognition results are matched to
 * pages by index, so the page and result lists must stay in step. The run is ended only after
 * complete delivery, so a failed one can be started again.
 */
#include "ocr/tesseract_job.h"

#include <cerrno>
#include <map>

#include <unistd.h>

#include "delivery/jobs/delivery_failure.h"
#include "delivery/jobs/document_jobs.h"
#include "delivery/jobs/progress_dialog.h"
#include "delivery/naming/output_name.h"
#include "ocr/ocr_dispatch.h"
#include "ocr/ocr_documents.h"
#include "ocr/ocr_outputs.h"
#include "ocr/searchable_pdf.h"
#include "ocr/tesseract_engine.h"
#include "ocr/tesseract_languages.h"
#include "pagemint/abi/pdf.h"
#include "platform/core/file_util.h"
#include "platform/ui/resources.h"
#include "platform/ui/shell_dialogs.h"
#include "scanrun/state/page_list.h"
#include "scanrun/window/main_window_state.h"
#include "scanrun/window/run_commands.h"
#include "shell/libraries.h"
#include "shell/startup_values.h"

namespace pm::ocr {

namespace {

constexpr int kRecognitionTemplate = 191;  // the PDF writer's progress dialog
constexpr int kStrRecognitionFailed = 620; // "%1" page, "%2" reason: pages kept
constexpr int kStrNoLanguage = 621;
constexpr int kStrRecognisingPage = 624; // "%1" page, "%2" pages

void Tell(int stringId, const std::vector<std::string>& args) {
    ui::messageBox(scanrun::TheMainWindow().hwnd(), ui::formatText(ui::loadString(stringId), args),
                   shell::ProductCaption(), ui::MB_ICONEXCLAMATION);
}

// Tests presence only, not whether the file can be read; an unreadable page still goes to the
// recogniser, which reports it with a reason.
bool Exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

// Serves both as the final extension and as the ending of the temporary name. The searchable PDF
// does not come through here, as RunTesseractJob sends it to WriteSearchablePdf.
const char* Extension(TesseractOutput output) {
    return output == TesseractOutput::Text ? "txt" : "html";
}

// The searchable PDF: the PDF writer's own delivery, each page given its text layer.
bool WriteSearchablePdf(JobInfo& info, JobType job,
                        const std::map<std::string, const RecognisedPage*>& recognised) {
    const JobSettings* record = info.job(job);
    delivery::DocumentRequest request;
    request.kind = delivery::DocumentKind::Pdf;
    request.allInOne = info.currentJob.allPageToOne != 0;
    request.folder = info.currentJob.filePath;
    // The stored quality is a tenth of what the request takes: a stored 8 is passed as 80.
    request.pdfQuality = record->pdfQuality * 10;
    // The callback holds `recognised` by reference, so it may run only while the caller's map and
    // the results it points to are alive.
    request.pdfExtras = [&](const PeloraApi* api, PmPelora* pdf,
                            const std::vector<std::string>& pages) {
        return AddTextLayers(api, pdf, pages, recognised);
    };
    return delivery::DeliverDocuments(info, request).complete;
}

// Text and hOCR: each document written under a temporary name, flushed, then claimed under the
// first free name; the pages in it are deleted only after that.
bool WriteTextDocuments(JobInfo& info, TesseractOutput output,
                        const std::vector<std::string>& pages,
                        const std::vector<RecognisedPage>& results) {
    JobSettings& job = info.currentJob;
    OcrOutputs outputs(info, job.filePath, Extension(output));
    const std::string folder = job.filePath;
    // The step through the pages: with three pages, all-in-one gives one document of pages 0 to 2,
    // otherwise three documents of one page. With no pages the all-in-one step is 0, but the loop
    // below is then not entered.
    const size_t perDocument = job.allPageToOne ? pages.size() : 1;
    std::vector<std::string> delivered, kept;
    int error = 0;
    for (size_t first = 0; first < pages.size(); first += perDocument) {
        const size_t end = first + perDocument;
        // After the first failure no further document is attempted; the loop runs on only to sort
        // the remaining pages into `kept`.
        if (error == 0) {
            std::vector<const RecognisedPage*> document;
            for (size_t i = first; i < end; ++i)
                document.push_back(&results[i]);
            const std::string data = output == TesseractOutput::Text
                                         ? TextDocument(document)
                                         : HocrDocument(document, job.preFix);
            std::string temp;
            const int fd = file::createTempIn(folder, temp, std::string(".") + Extension(output));
            if (fd < 0) {
                error = errno;
            } else {
                size_t done = 0;
                // write() may take only part of the data or be interrupted by a signal, so the
                // loop goes on from `done` until all bytes are out.
                while (done < data.size()) {
                    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
                    if (n < 0 && errno == EINTR)
                        continue;
                    if (n <= 0) {
                        // `error` has to end up nonzero here, or a partly written file would be
                        // published as complete; EIO stands in when errno says nothing.
                        error = errno ? errno : EIO;
                        break;
                    }
                    done += static_cast<size_t>(n);
                }
                // Called after a failed write too, since it also closes the descriptor. The write
                // error, being the earlier cause, is kept over a sync error.
                const int synced = file::syncAndClose(fd);
                if (error == 0)
                    error = synced;
                if (error == 0)
                    error = outputs.publish(temp, first).error;
                if (error != 0)
                    ::unlink(temp.c_str());
            }
        }
        // A document's pages move together: all are delivered or all are kept.
        auto& to = error == 0 ? delivered : kept;
        to.insert(to.end(), pages.begin() + first, pages.begin() + end);
    }
    // The digit count of the run's working copy is carried back into the job's own record.
    if (JobSettings* record = info.job(info.purpose))
        record->pad = job.pad;
    for (const std::string& page : delivered)
        ::unlink(page.c_str());
    // The list is rebuilt from the kept pages alone, so delivering again does not repeat documents
    // that already have their final names.
    EmptyPageList(info);
    for (const std::string& page : kept)
        AppendPageFile(info, page);
    if (error != 0) {
        delivery::ReportDeliveryFailure(delivery::kStrDocumentFailed, folder, error,
                                        delivery::ReasonText(error));
        return false;
    }
    delivery::ResetDeliveryFailureReport();
    return true;
}

} // namespace

// Loads, rotates and saves through the image library's function table. ELIBACC means the library
// or one of the three functions checked here is absent, EIO a failed load or save, ENOMEM a failed
// rotation.
int TurnPageFile(const std::string& path, int degrees) {
    const ImageLibApi* api = shell::TheLibraries().imageApi;
    if (!api || !api->loadImage || !api->rotateImage || !api->saveImage)
        return ELIBACC;
    PmImage* loaded = nullptr;
    int32_t format = PM_FORMAT_DETECT;
    if (api->loadImage(&loaded, path.c_str(), &format, 1, 0, 0, nullptr, nullptr) != 0 || !loaded)
        return EIO;
    const PmFillColour white{255, 255, 255, {0, 0, 0}};
    PmImage* turned = api->rotateImage(loaded, degrees, &white, 0, nullptr, nullptr);
    // Released before the result is tested, so the failure return below leaks nothing.
    api->releaseImage(loaded);
    if (!turned)
        return ENOMEM;
    const scanrun::RotateSave save = scanrun::RotateSaveFormat();
    const PmSaveOptions options{0, save.quality};
    // The page keeps its name and format; the turned copy replaces it only when complete.
    const std::string temp = path + ".turned";
    int error =
        api->saveImage(temp.c_str(), format, &options, turned, nullptr, nullptr) != 0 ? EIO : 0;
    api->releaseImage(turned);
    // The temporary file lies in the same folder, so rename() stays within one file system and
    // replaces the page in a single step.
    if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0)
        ::unlink(temp.c_str());
    return error;
}

scanrun::DeliveryOutcome RunTesseractJob(JobInfo& info, JobType job) {
    scanrun::DeliveryOutcome outcome;
    const JobSettings* record = info.job(job);
    TesseractOutput output = TesseractOutput::SearchablePdf;
    if (job == JobType::Ocr) {
        // Checked before the cast, so `output` only ever holds one of the three enumerators.
        if (info.currentJob.outPutType > 2)
            return outcome; // no format of this engine: nothing runs
        output = static_cast<TesseractOutput>(info.currentJob.outPutType);
    }
    // From here the run counts as taken by this engine, even if it fails; the user is told of the
    // failure on the way.
    outcome.handled = true;

    RecognitionOptions options;
    options.languages = LanguagesToLoad(record->tesseractLanguage);
    options.wantHocr = output == TesseractOutput::Hocr;
    if (options.languages.empty()) {
        Tell(kStrNoLanguage, {});
        return outcome;
    }
    std::vector<std::string> pages;
    for (const std::string& page : PageFiles(info))
        if (Exists(page)) // a page file that is gone is left out, as the PDF writer does
            pages.push_back(page);

    std::vector<RecognisedPage> results;
    delivery::RunWithProgress(
        kRecognitionTemplate,
        [&](delivery::WriterProgress& progress) {
            progress.pages = static_cast<int>(pages.size());
            results = RecognisePages(pages, options, [&](int done) { progress.page = done; });
        },
        kStrRecognisingPage);
    // One failed page stops the run before a page file has been turned or an output written, so
    // the pages are still as they were scanned.
    for (size_t i = 0; i < results.size(); ++i)
        if (!results[i].ok) {
            Tell(kStrRecognitionFailed, {pages[i], results[i].error});
            return outcome;
        }

    bool complete = false;
    if (output == TesseractOutput::SearchablePdf) {
        // The page image goes into the document turned as it was read.
        std::map<std::string, const RecognisedPage*> recognised;
        // The word boxes were measured on the turned image, so the file must be turned by the same
        // angle or the text layer would miss the words. The map stores pointers into `results`,
        // which must not be resized until the PDF is written.
        for (size_t i = 0; i < pages.size(); ++i) {
            if (results[i].turned != 0)
                if (const int error = TurnPageFile(pages[i], results[i].turned)) {
                    Tell(kStrRecognitionFailed, {pages[i], delivery::ReasonText(error)});
                    return outcome;
                }
            recognised[pages[i]] = &results[i];
        }
        NoteOcrOutputs(delivery::NumberTable::Pdf, info);
        complete = WriteSearchablePdf(info, job, recognised);
    } else {
        complete = WriteTextDocuments(info, output, pages, results);
    }
    if (complete)
        EndOcrRun(PanelOf(job));
    return outcome;
}

} // namespace pm::ocr
