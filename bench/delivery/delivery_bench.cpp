// Times the program's writers on page files, as the deliveries call them: the PDF library
// (Pelora.so) writing one document of all pages, or the TIFF library (Sambre.so) one
// multi-page file. Prints "seconds=<best of runs> bytes=<size>".
//
// Usage: delivery_bench pdf <out.pdf> <runs> pages...
//        delivery_bench tiff <mode> <quality> <out.tif> <runs> pages...
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "pagemint/abi/pdf.h"

namespace {

// Ends the process on failure, so callers get a usable handle without checking. RTLD_NOW resolves
// the library's functions here rather than during a timed run. The handle is never closed, which
// keeps the looked-up functions valid until exit.
void* Load(const char* name) {
    const std::string path = std::string(PM_PROGRAM_DIR) + "/" + name;
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "%s\n", ::dlerror());
        std::exit(1);
    }
    return library;
}

// Returns 0 only when the library reports no error and the finished document holds as many pages
// as were passed in. The caller times this whole function, so creating the writer, checking the
// document and destroying the writer all count.
int WritePdf(const PeloraApi& api, const std::vector<std::string>& pages, const char* out) {
    PmPelora* pdf = api.create();
    // Each path is followed by a star, the last one too: "a.jpg*b.jpg*". The TIFF list in main has
    // stars only between paths.
    std::string list;
    for (const auto& p : pages)
        list += p + "*";
    int32_t result = 0;
    const auto n = static_cast<int32_t>(pages.size());
    api.setCompress(pdf, 0);
    api.setCmQuality(pdf, 80);
    api.setPageMargin(pdf, 8.0, 8.0);
    api.originalSize(pdf);
    api.setFileList(pdf, list.c_str(), n, &result, nullptr, 0);
    api.newMultiplePage(pdf, out, n, &result, nullptr, 0);
    // Stays 0 when writing failed and the check is skipped.
    int32_t count = 0;
    if (result == 0)
        result = api.checkDocument(out, &count);
    api.destroy(pdf);
    return result == 0 && count == n ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: see the file's head\n");
        return 2;
    }
    const std::string kind = argv[1];
    const bool pdf = kind == "pdf";
    // Index of the first page argument. For pdf the output is argument 2, the runs 3 and the pages
    // start at 4; tiff has mode and quality in front, which moves them to 4, 5 and 6. The run
    // count is thus just before the first page in both forms.
    const int first = pdf ? 4 : 6;
    if (argc <= first)
        return 2;
    const char* out = argv[pdf ? 2 : 4];
    const int runs = std::atoi(argv[first - 1]);
    std::vector<std::string> pages(argv + first, argv + argc);
    const PeloraApi* api = nullptr;
    int (*convert)(const char*, const char*, int, int) = nullptr;
    if (pdf) {
        auto get = reinterpret_cast<PeloraGetTableFn>(::dlsym(Load("Pelora.so"), "Pelora_GetFunctionTable"));
        api = get();
    } else {
        convert = reinterpret_cast<int (*)(const char*, const char*, int, int)>(
            ::dlsym(Load("Sambre.so"), "ConvertMutil"));
    }
    std::string list;
    for (const auto& p : pages)
        list += (list.empty() ? "" : "*") + p;
    double best = 1e9;
    // The old output is removed before the clock starts, so each run creates a new file and the
    // removal is not timed.
    for (int r = 0; r < runs; ++r) {
        ::unlink(out);
        const auto start = std::chrono::steady_clock::now();
        const int error = pdf ? WritePdf(*api, pages, out)
                              : convert(list.c_str(), out, std::atoi(argv[2]), std::atoi(argv[3]));
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (error) {
            std::fprintf(stderr, "writing failed: %d\n", error);
            return 1;
        }
        // The fastest run is the one least disturbed by other work on the machine.
        best = seconds < best ? seconds : best;
    }
    // Describes the file left by the last run.
    struct stat st {};
    ::stat(out, &st);
    std::printf("seconds=%.4f bytes=%lld\n", best, static_cast<long long>(st.st_size));
    return 0;
}
