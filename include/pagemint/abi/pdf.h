// The PDF library "Pelora.so": the `CPelora` converter reached through an extern "C" table.
//
// Export "Pelora_GetFunctionTable" returns the table. The program creates one converter per
// document, calls the members in the order of the table's first part, and destroys it.
// Results are 0 for success or an errno value; PM_PDF_BAD_PAGE when a page file cannot be
// read as an image.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pagemint/abi/records.h"

extern "C" {

struct PmPelora; // a `CPelora` object

// Progress of a document: pages done, pages in all, the page now being written (from 0),
// and the caller's context. Returns 1 to go on.
typedef int32_t (*PmPdfProgressFn)(unsigned long done, unsigned long total, int32_t page,
                                   unsigned long context);

enum : int32_t { PM_PDF_BAD_PAGE = -2 };

struct PeloraApi {
    int32_t (*initialise)(const PmVersion* version); // 0 when the version is understood
    PmPelora* (*create)();                           // constructor
    void (*destroy)(PmPelora* pdf);
    void (*setCompress)(PmPelora* pdf, int32_t compress);
    void (*setCmQuality)(PmPelora* pdf, int32_t quality);
    void (*setPageMargin)(PmPelora* pdf, double x, double y); // points on each side
    void (*originalSize)(PmPelora* pdf);
    // The pages: paths each followed by "*".
    void (*setFileList)(PmPelora* pdf, const char* list, int32_t count, int32_t* result,
                        PmPdfProgressFn progress, unsigned long context);
    void (*setFont)(PmPelora* pdf, const char* name, int32_t size);
    void (*textOnPage)(PmPelora* pdf, long text);
    // Writes the document: to a temporary file beside `path`, flushed, then given the name
    // `path` only if nothing has that name (else *result is EEXIST and nothing is left).
    void (*newMultiplePage)(PmPelora* pdf, const char* path, int32_t count, int32_t* result,
                            PmPdfProgressFn progress, unsigned long context);

    // ---- extensions (components/pdf/README.md) ----
    // Adds an indirect object written before the pages: `dictionary` is the text between
    // "<<" and ">>"; with `stream` (may be null) it becomes a stream object and /Length is
    // added. *number receives the object number to refer to as "N 0 R".
    int32_t (*addObject)(PmPelora* pdf, const char* dictionary, const void* stream, size_t length,
                         uint32_t* number);
    // Gives page `page` (from 0, in list order) a second content stream drawn over the image,
    // in image pixels with the origin at the image's lower-left corner, and resource entries
    // (text between "<<" and ">>", e.g. "/Font << /F1 5 0 R >>") merged into the page's.
    int32_t (*setPageOverlay)(PmPelora* pdf, int32_t page, const void* content, size_t length,
                              const char* resources);
    // Reads a written document back: its cross-reference table, every object it lists and the
    // page tree. 0 with *pages set when it is sound.
    int32_t (*checkDocument)(const char* path, int32_t* pages);
};

typedef const PeloraApi* (*PeloraGetTableFn)();

} // extern "C"
