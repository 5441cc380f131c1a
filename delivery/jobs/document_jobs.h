// The PDF and TIFF writers' deliveries: the run's pages become documents in a folder, one per
// page or one for all. A page file is deleted only once the document holding it has been
// written, given its final name and read back with the expected page count; pages of a
// document that failed stay in the run and the user is told (once per run).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "delivery/naming/page_numbers.h"
#include "pagemint/abi/pdf.h"
#include "settings/job_info.h"

namespace pm::delivery {

enum class DocumentKind { Pdf, Tiff };

struct DocumentRequest {
    DocumentKind kind = DocumentKind::Pdf;
    bool allInOne = false;
    std::string folder;       // ends in '/'
    bool showProgress = true; // the progress dialog (user-interface thread only)
    int tiffMode = 1;         // `ConvertMutil`'s mode flag
    int tiffQuality = 100;
    int pdfQuality = 80;
    // A document handed on to another program (the multi-page TIFF an OCR program reads): the
    // pages stay in the run, for the caller to delete once that program has delivered, and the
    // job's number table and digit count are left alone.
    bool handedOn = false;
    // Called for each PDF document once its pages are listed, before it is written: where a
    // caller adds objects and page overlays (a searchable PDF's text layers). 0 or an error.
    std::function<int(const PeloraApi* api, PmPelora* pdf, const std::vector<std::string>& pages)>
        pdfExtras;
};

// What was written: the final names in page order (one for all-in-one).
struct DocumentResult {
    bool complete = false; // every page delivered and the run emptied
    std::vector<std::string> names;
};

// Writes the run's pages as `request` says. On success the run is emptied (`RunPageCount`,
// `OutputCount`, `PageNameCounter` 0), unless the document is handed on; otherwise the pages
// not delivered stay in the list.
DocumentResult DeliverDocuments(JobInfo& info, const DocumentRequest& request);

// `StartPdfJob`: the PDF writer for the selected job, with its progress dialog.
DocumentResult StartPdfJob(JobInfo& info);
// `WriteTiffPages`: per page, or one multi-page file with its progress dialog when
// `CurrentJob`'s "All Page to One" is set. `onScanThread`: no dialog.
DocumentResult WriteTiffPages(JobInfo& info, bool onScanThread);

// What the e-mail and application jobs do with documents written for them (filled by their
// deliveries; empty: the documents stay in the job's folder).
using DocumentHandOff = std::function<void(JobInfo& info, int jobType,
                                           const std::vector<std::string>& names, int pages)>;
void SetDocumentHandOff(DocumentHandOff handOff);
const DocumentHandOff& TheDocumentHandOff();

} // namespace pm::delivery
