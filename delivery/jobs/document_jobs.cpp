// The run's pages into PDF or TIFF documents. The writer libraries are loaded by path from the
// program folder for each delivery and write each document under a temporary name, flushed,
// then claimed under the first free name of the job's rule; the document is then read back
// (it opens, it holds as many pages as went in) before the pages in it are deleted.
#include "delivery/jobs/document_jobs.h"

#include <cerrno>

#include <unistd.h>

#include "delivery/jobs/delivery_failure.h"
#include "delivery/jobs/file_job.h"
#include "delivery/jobs/progress_dialog.h"
#include "pagemint/abi/pdf.h"
#include "platform/core/library.h"
#include "scanrun/state/page_list.h"
#include "scanrun/state/run_state.h"
#include "shell/startup.h"

namespace pm::delivery {

namespace {

constexpr int kPdfTemplate = 191, kTiffTemplate = 276;

DocumentHandOff& HandOff() {
    static DocumentHandOff handOff;
    return handOff;
}

using ConvertFn = int (*)(const char*, const char*, int, int);
using CheckTiffFn = int (*)(const char*, int*);

// One loaded writer library for the length of a delivery.
class Writer {
  public:
    // Failure leaves the function pointers null instead of throwing, so ask loaded() before
    // write(). The request is held by reference and must outlive the writer.
    explicit Writer(const DocumentRequest& request) : request_(request) {
        const std::string folder = shell::TheShellState().programFolder;
        if (request.kind == DocumentKind::Pdf) {
            if (library_.load(folder + "Pelora.so"))
                if (auto get = library_.function<PeloraGetTableFn>("Pelora_GetFunctionTable")) {
                    const PmVersion version{{1, 0, 0, 0}};
                    pdf_ = get();
                    // A table whose initialise fails is dropped, so loaded() treats it like a
                    // library that did not load.
                    if (pdf_ && pdf_->initialise(&version) != 0)
                        pdf_ = nullptr;
                }
        } else if (library_.load(folder + "Sambre.so")) {
            convert_ = library_.function<ConvertFn>("ConvertMutil");
            checkTiff_ = library_.function<CheckTiffFn>("Sambre_CheckFile");
        }
    }

    // TIFF needs both functions, because write() reads back every document it makes.
    bool loaded() const { return pdf_ || (convert_ && checkTiff_); }

    // Writes `pages` as one document named exactly `name`: 0, EEXIST when the name is taken,
    // or the failure. A document that does not read back is removed (it is ours).
    int write(const std::vector<std::string>& pages, const std::string& name,
              WriterProgress& progress, int firstPage) {
        int error = request_.kind == DocumentKind::Pdf ? writePdf(pages, name, progress, firstPage)
                                                       : writeTiff(pages, name);
        if (error != 0)
            return error;
        // Starts at -1, which no page count equals, so a check that leaves it unset cannot pass
        // for a match.
        int32_t count = -1;
        const int checked = request_.kind == DocumentKind::Pdf
                                ? pdf_->checkDocument(name.c_str(), &count)
                                : checkTiff_(name.c_str(), &count);
        // Three pages in and a count of 2 read back, for example, removes the file and returns
        // kCheckFailed, so the pages are kept.
        if (checked != 0 || count != static_cast<int32_t>(pages.size())) {
            ::unlink(name.c_str());
            return kCheckFailed;
        }
        return 0;
    }

    // Negative, so it cannot be mistaken for an errno value, which is positive.
    static constexpr int kCheckFailed = -3;

  private:
    struct ProgressContext {
        WriterProgress* progress;
        int firstPage;
    };

    // `context` is the address of a ProgressContext passed as an integer. The library counts pages
    // within one document, so firstPage is added to give the place in the run: with firstPage 3, a
    // reported page 1 shows as 4.
    static int32_t OnPage(unsigned long, unsigned long, int32_t page, unsigned long context) {
        auto* c = reinterpret_cast<ProgressContext*>(context);
        c->progress->page = c->firstPage + page;
        return 1;
    }

    int writePdf(const std::vector<std::string>& pages, const std::string& name,
                 WriterProgress& progress, int firstPage) {
        PmPelora* pdf = pdf_->create();
        if (!pdf)
            return ENOMEM;
        // Each path is followed by a star, the last one too: two pages a and b give "a*b*". The
        // TIFF list in writeTiff has stars only between paths, "a*b".
        std::string list;
        for (const std::string& page : pages)
            list += page + "*";
        // Lives on this stack frame, so its address is valid only until the return; the handle
        // that was given it is destroyed before that.
        ProgressContext context{&progress, firstPage};
        const auto n = static_cast<int32_t>(pages.size());
        int32_t result = 0;
        pdf_->setCompress(pdf, 0);
        pdf_->setCmQuality(pdf, request_.pdfQuality);
        pdf_->setPageMargin(pdf, 8.0, 8.0);
        pdf_->originalSize(pdf);
        pdf_->setFileList(pdf, list.c_str(), n, &result, OnPage,
                          reinterpret_cast<unsigned long>(&context));
        pdf_->setFont(pdf, "Times-Roman", 20);
        pdf_->textOnPage(pdf, 0);
        // `result` carries the first failure forward: a file list that was refused skips the
        // extras, and either failure skips writing the document, while destroy still runs.
        if (result == 0 && request_.pdfExtras)
            result = request_.pdfExtras(pdf_, pdf, pages);
        if (result == 0)
            pdf_->newMultiplePage(pdf, name.c_str(), n, &result, OnPage,
                                  reinterpret_cast<unsigned long>(&context));
        pdf_->destroy(pdf);
        return result;
    }

    int writeTiff(const std::vector<std::string>& pages, const std::string& name) {
        std::string list;
        for (const std::string& page : pages)
            list += (list.empty() ? "" : "*") + page;
        return convert_(list.c_str(), name.c_str(), request_.tiffMode, request_.tiffQuality);
    }

    const DocumentRequest& request_;
    LoadedLibrary library_;
    const PeloraApi* pdf_ = nullptr;
    ConvertFn convert_ = nullptr;
    CheckTiffFn checkTiff_ = nullptr;
};

bool Exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

// The pages and what became of them.
struct Outcome {
    std::vector<std::string> delivered, kept, names;
    int error = 0;
};

// Fills `outcome` and leaves the page files and the page list alone; DeliverDocuments settles
// those afterwards from `delivered` and `kept`. Every page ends up in exactly one of the two
// lists.
void Write(JobInfo& info, const DocumentRequest& request, const std::vector<std::string>& pages,
           WriterProgress& progress, Outcome& outcome) {
    JobSettings& job = info.currentJob;
    const NameRule rule{request.folder, job.preFix,
                        request.kind == DocumentKind::Pdf ? "PDF" : "tif", Rollover::Standard};
    const NumberTable table =
        request.kind == DocumentKind::Pdf ? NumberTable::Pdf : NumberTable::Tiff;
    // A roll-over can widen the digit count the numbering works on. A handed-on request gets a
    // copy, so the job's own setting stays as it was, and its number table is not touched either.
    uint32_t handedOnPad = job.pad;
    RunNumbering numbering(rule, request.handedOn ? handedOnPad : job.pad);
    if (!request.handedOn)
        StartNumberTable(table, rule);
    Writer writer(request);
    progress.pages = static_cast<int>(pages.size());
    // Nothing has been claimed yet, so all pages are kept and the run can be delivered again.
    if (!writer.loaded()) {
        outcome.error = ELIBACC;
        outcome.kept = pages;
        return;
    }
    // Five pages give one document of five or five documents of one. With no pages the step may be
    // 0, but the loop body then never runs.
    const size_t perDocument = request.allInOne ? pages.size() : 1;
    for (size_t first = 0; first < pages.size(); first += perDocument) {
        const std::vector<std::string> document(pages.begin() + first,
                                                pages.begin() + first + perDocument);
        // After the first failure the remaining pages are kept untried, in page order. If the
        // third of five single-page documents fails, pages 1 and 2 are delivered and 3 to 5 are
        // kept.
        if (outcome.error != 0) {
            outcome.kept.insert(outcome.kept.end(), document.begin(), document.end());
            continue;
        }
        progress.page = static_cast<int>(first);
        // The writer is called with the candidate name itself, and its result tells the numbering
        // whether that name was taken (EEXIST), written (0) or failed.
        const Claim claim = numbering.claim([&](const std::string& name) {
            return writer.write(document, name, progress, static_cast<int>(first));
        });
        if (claim.error != 0) {
            outcome.error = claim.error;
            outcome.kept.insert(outcome.kept.end(), document.begin(), document.end());
            continue;
        }
        // A single document is recorded at index 0; otherwise the index is that of the page, so
        // the third page goes to index 2.
        if (!request.handedOn)
            RecordPageNumber(table, request.allInOne ? 0 : first, claim);
        outcome.names.push_back(claim.name);
        outcome.delivered.insert(outcome.delivered.end(), document.begin(), document.end());
    }
    progress.page = static_cast<int>(pages.size());
}

// The delivery's own codes are tested before ReasonText, and ELIBACC gets its own wording here
// because it stands for a writer that did not load.
std::string Reason(int error) {
    if (error == Writer::kCheckFailed)
        return "checking the written document failed";
    if (error == PM_PDF_BAD_PAGE)
        return "a page file could not be read";
    if (error == ELIBACC)
        return "the writer library is missing";
    return ReasonText(error);
}

} // namespace

// Collects the pages that still exist, has Write make the documents, then brings the run into line
// with the outcome. `names` can hold documents even when `complete` is false, namely those
// finished before the failure.
DocumentResult DeliverDocuments(JobInfo& info, const DocumentRequest& request) {
    std::vector<std::string> pages;
    for (const std::string& page : PageFiles(info))
        if (Exists(page)) // a page file that is gone is left out
            pages.push_back(page);
    Outcome outcome;
    const uint32_t padBefore = info.currentJob.pad;
    auto work = [&](WriterProgress& progress) { Write(info, request, pages, progress, outcome); };
    if (request.showProgress && !pages.empty()) {
        RunWithProgress(request.kind == DocumentKind::Pdf ? kPdfTemplate : kTiffTemplate, work);
    } else {
        WriterProgress progress;
        work(progress);
    }
    // Write changes only currentJob, so a widened digit count is copied to the record of the job's
    // purpose, if there is one.
    if (info.currentJob.pad != padBefore)
        if (JobSettings* record = info.job(info.purpose))
            record->pad = info.currentJob.pad;

    // EmptyPageList lets go of every page, so the kept ones are appended again from the outcome,
    // in their old order. For a handed-on request both the files and the list stay as they are.
    if (!request.handedOn) {
        for (const std::string& page : outcome.delivered)
            ::unlink(page.c_str());
        EmptyPageList(info);
        for (const std::string& page : outcome.kept)
            AppendPageFile(info, page);
    }

    DocumentResult result;
    result.names = std::move(outcome.names);
    if (outcome.error != 0) {
        ReportDeliveryFailure(kStrDocumentFailed, request.folder, outcome.error,
                              Reason(outcome.error));
        return result;
    }
    ResetDeliveryFailureReport();
    result.complete = true;
    // The pages of a handed-on request are still in the run, so its counters must not be reset.
    if (request.handedOn)
        return result;
    RunPageCount = 0;
    PageNameCounter = 0;
    return result;
}

DocumentResult StartPdfJob(JobInfo& info) {
    DocumentRequest request;
    request.kind = DocumentKind::Pdf;
    request.allInOne = info.currentJob.allPageToOne != 0;
    request.folder = info.currentJob.filePath;
    // The purpose's own record goes before the current job's value. The setting is multiplied by
    // ten for the writer: 8 becomes 80.
    const JobSettings* record = info.job(info.purpose);
    request.pdfQuality = (record ? record->pdfQuality : info.currentJob.pdfQuality) * 10;
    return DeliverDocuments(info, request);
}

DocumentResult WriteTiffPages(JobInfo& info, bool onScanThread) {
    JobSettings& job = info.currentJob;
    DocumentRequest request;
    request.kind = DocumentKind::Tiff;
    request.allInOne = job.allPageToOne != 0;
    request.folder = job.filePath;
    // Progress is shown just for a single joint document, and not from the scan thread.
    request.showProgress = request.allInOne && !onScanThread;
    // Output type 4 ignores the quality setting and uses 100; for other types a setting of 7 gives
    // 70.
    request.tiffQuality = (job.outPutType == 4 ? 10 : job.tifQuality) * 10;
    const int purpose = info.purpose;
    const bool ocrFeed =
        purpose == static_cast<int>(JobType::Pdf) || purpose == static_cast<int>(JobType::Ocr);
    if (request.allInOne)
        // "Uncompressed TIFF" stays uncompressed in one file too.
        request.tiffMode = ocrFeed || job.outPutType == 4 ? 0 : 1;
    else
        request.tiffMode = purpose == static_cast<int>(JobType::Email) ? 1
                           : job.outPutType == 3                       ? 1
                                                                       : 0;
    DocumentResult result = DeliverDocuments(info, request);
    // The last name written becomes both the current and the last page path, also when a later
    // page failed, since names.back() is then the last document that succeeded.
    if (!request.allInOne && purpose == static_cast<int>(JobType::File) && !result.names.empty()) {
        CopyText(CurrentPagePath, result.names.back());
        CopyText(LastPagePath, result.names.back());
    }
    return result;
}

// Replaces the earlier hand-off; there is one for the whole process, not a chain.
void SetDocumentHandOff(DocumentHandOff handOff) {
    HandOff() = std::move(handOff);
}

const DocumentHandOff& TheDocumentHandOff() {
    return HandOff();
}

} // namespace pm::delivery
