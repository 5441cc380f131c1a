// Searchable PDF of page images with the program's own Tesseract engine: the pages are
// recognised in parallel (one model load per core) and written by the PDF library with their
// text layers, exactly as the PDF job's searchable target writes them.
//
// Usage: ocr_bench <languages> <output.pdf> <page.jpg>...
// Prints one line of key=value figures: wall seconds, pages, seconds per page.
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "ocr/searchable_pdf.h"
#include "ocr/tesseract_engine.h"
#include "pagemint/abi/pdf.h"
#include "platform/core/library.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: ocr_bench <languages> <output.pdf> <page.jpg>...\n");
        return 2;
    }
    const std::vector<std::string> pages(argv + 3, argv + argc);
    pm::LoadedLibrary library;
    if (!library.load(std::string(PM_PROGRAM_DIR) + "/Pelora.so")) {
        std::fprintf(stderr, "ocr_bench: %s\n", library.error().c_str());
        return 1;
    }
    const auto get = library.function<PeloraGetTableFn>("Pelora_GetFunctionTable");
    const PeloraApi* api = get ? get() : nullptr;
    const PmVersion version{{1, 0, 0, 0}};
    if (!api || api->initialise(&version) != 0)
        return 1;

    const auto start = std::chrono::steady_clock::now();
    pm::ocr::RecognitionOptions options;
    options.languages = argv[1];
    const auto results = pm::ocr::RecognisePages(pages, options);
    std::map<std::string, const pm::ocr::RecognisedPage*> recognised;
    for (size_t i = 0; i < pages.size(); ++i) {
        if (!results[i].ok) {
            std::fprintf(stderr, "ocr_bench: %s\n", results[i].error.c_str());
            return 1;
        }
        recognised[pages[i]] = &results[i];
    }
    std::string list;
    for (const std::string& page : pages)
        list += page + "*";
    PmPelora* pdf = api->create();
    int32_t result = 0;
    const auto n = static_cast<int32_t>(pages.size());
    api->setCompress(pdf, 0);
    api->setCmQuality(pdf, 80);
    api->setPageMargin(pdf, 8.0, 8.0);
    api->originalSize(pdf);
    api->setFileList(pdf, list.c_str(), n, &result, nullptr, 0);
    api->setFont(pdf, "Times-Roman", 20);
    api->textOnPage(pdf, 0);
    if (result == 0)
        result = pm::ocr::AddTextLayers(api, pdf, pages, recognised);
    if (result == 0)
        api->newMultiplePage(pdf, argv[2], n, &result, nullptr, 0);
    api->destroy(pdf);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (result != 0) {
        std::fprintf(stderr, "ocr_bench: writing %s failed (%d)\n", argv[2], result);
        return 1;
    }
    std::printf("seconds=%.2f pages=%zu seconds_per_page=%.2f\n", seconds, pages.size(),
                seconds / pages.size());
    return 0;
}
