// Timings of KARST.so on synthetic A4 colour glasses: a book page lying skewed on a dark lid.
//
//   karst_bench                               all operations at 300 and 600 dpi
//   karst_bench --write <dpi> <skew> <dark|light> <file.ppm>
//                                             write a glass for other tools; prints the truth
//   karst_bench --detect <dpi> <skew> <dark|light>
//                                             detection, deskew and crop of that glass by the
//                                             program's own step (the installation's settings);
//                                             prints angle, error, time
//   karst_bench --first-page <in.png> [n]     detection, deskew and crop of a page file by the
//                                             program's own step in this fresh process: user
//                                             and system CPU and page faults of the process's
//                                             first page, then the median of n following ones
//
// Peak memory is the growth of the process's resident high-water mark during the operation
// (the mark is reset through /proc/self/clear_refs before each one).
#include <dlfcn.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/program_run.h"
#include "components/imagelib/image_record.h"
#include "imaging/pipeline/detect_crop.h"
#include "pagemint/abi/tables.h"
#include "platform/core/system.h"
#include "synthetic_glass.h"

namespace {

using karst_test::Glass;
using karst_test::Lid;

template <typename Fn> Fn symbol(const char* file, const char* name) {
    const std::string path = std::string(PM_PROGRAM_DIR) + "/" + file;
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    return library ? reinterpret_cast<Fn>(dlsym(library, name)) : nullptr;
}

const KarstApi* karst() {
    static const KarstApi* api = [] {
        auto get = symbol<KarstGetTableFn>("KARST.so", "KARST_GetFunctionTable");
        const PmVersion v{{1, 1, 0, 0}};
        return get && get()->initialise(&v) == 0 ? get() : nullptr;
    }();
    return api;
}

const ImageLibApi* imagelib() {
    static const ImageLibApi* api = [] {
        auto get = symbol<ImageLibGetTableFn>("ImageLib.so", "IL_GetFunctionTable");
        const PmVersion v{{2, 1, 0, 1}};
        return get && get()->initialise(&v) == 0 ? get() : nullptr;
    }();
    return api;
}

long status_kib(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + std::strlen(key));
    return 0;
}

void reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct Usage {
    double user = 0, sys = 0;
    long faults = 0;
    Usage operator-(const Usage& o) const {
        return {user - o.user, sys - o.sys, faults - o.faults};
    }
};

Usage usage_now() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return {u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6,
            u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6, u.ru_minflt + u.ru_majflt};
}

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Measure {
    double seconds = 1e30; // wall clock
    double cpu = 1e30;     // all threads of the process
    double peakMiB = 0;
};

// Best of `runs`; the peak is the largest growth seen.
Measure measure(int runs, const std::function<void()>& op) {
    Measure m;
    for (int i = 0; i < runs; ++i) {
        const long before = status_kib("VmRSS:");
        reset_peak();
        const double c0 = cpu_seconds();
        const auto t0 = std::chrono::steady_clock::now();
        op();
        const auto t1 = std::chrono::steady_clock::now();
        m.cpu = std::min(m.cpu, cpu_seconds() - c0);
        m.seconds = std::min(m.seconds, std::chrono::duration<double>(t1 - t0).count());
        m.peakMiB = std::max(m.peakMiB, (status_kib("VmHWM:") - before) / 1024.0);
    }
    return m;
}

struct Detected {
    bool ok = false;
    PmDetectResult r{};
};

Detected detect(PmImage* image, PmBackgroundList* lid) {
    PmDetectionRecord record{};
    record.size = sizeof record;
    record.background = lid;
    record.deskew = record.crop = record.one = 1;
    uint32_t count = 0;
    PmDetectResult* block = nullptr;
    Detected d;
    if (karst()->detectPage(image, &record, &count, &block) == 0 && count == 1) {
        d.ok = true;
        d.r = *block;
    }
    std::free(block);
    return d;
}

// Detection, deskew and crop as the program's page step runs them (DetectAndCropPage, with the
// default installation's settings) on a copy of the page. Returns the angle found.
double detect_and_deskew(PmImage* page) {
    static const pm::bench::ProgramRun program(PM_PROGRAM_DIR);
    if (!program.ready())
        return 0;
    const ImageLibApi* il = pm::shell::TheLibraries().imageApi;
    const PmRect all{0, 0, page->header->width, page->header->height};
    pm::PageDetection found;
    pm::DetectAndCropPage(pm::ImageHandle(il->copyImage(page, &all, 0, 0, 0), il), true, true,
                          nullptr, &found);
    return found.angle;
}

Lid lid_named(const char* name) {
    return std::strcmp(name, "light") == 0 ? Lid::Light : Lid::Dark;
}

int write_glass(int dpi, double skew, Lid lid, const char* path) {
    const Glass g = karst_test::make_glass(karst_test::a4_recipe(dpi, skew, lid));
    const PmImageHeader* h = g.image->header;
    std::FILE* f = std::fopen(path, "wb");
    if (!f)
        return 1;
    std::fprintf(f, "P6\n%d %d\n255\n", h->width, h->height);
    std::string row(static_cast<size_t>(h->width) * 3, '\0');
    for (int y = 0; y < h->height; ++y) {
        const uint8_t* p = pm_image_row(g.image, y);
        for (int x = 0; x < h->width; ++x) {
            row[3 * x] = static_cast<char>(p[3 * x + 2]);
            row[3 * x + 1] = static_cast<char>(p[3 * x + 1]);
            row[3 * x + 2] = static_cast<char>(p[3 * x]);
        }
        std::fwrite(row.data(), 1, row.size(), f);
    }
    const bool ok = std::fclose(f) == 0;
    std::printf("truth skew %.4f bbox %.2f %.2f %.2f %.2f\n", skew, g.left, g.top, g.right,
                g.bottom);
    pm::image_free(g.image);
    return ok ? 0 : 1;
}

int detect_once(int dpi, double skew, Lid lid) {
    if (!karst() || !imagelib()) {
        std::fprintf(stderr, "KARST.so or ImageLib.so missing in %s\n", PM_PROGRAM_DIR);
        return 1;
    }
    const Glass g = karst_test::make_glass(karst_test::a4_recipe(dpi, skew, lid));
    double angle = 0;
    const Measure m = measure(3, [&] { angle = detect_and_deskew(g.image); });
    std::printf("karst angle %.4f error %.4f time %.3f s cpu %.3f s peak %.1f MiB\n", angle,
                angle - skew, m.seconds, m.cpu, m.peakMiB);
    pm::image_free(g.image);
    return 0;
}

// The page as the program meets it: read into an ImageLib image, then handed to the step. The
// process does nothing else first, so the first page meets the memory a fresh program has.
int first_page(const char* path, int more) {
    static const pm::bench::ProgramRun program(PM_PROGRAM_DIR);
    if (!program.ready()) {
        std::fprintf(stderr, "no settings root or libraries in %s\n", PM_PROGRAM_DIR);
        return 1;
    }
    const ImageLibApi* il = pm::shell::TheLibraries().imageApi;
    auto load = [&] {
        PmImage* image = nullptr;
        int32_t format = PM_FORMAT_DETECT;
        return il->loadImage(&image, path, &format, 1, 7, 0, nullptr, nullptr) == 0
                   ? pm::ImageHandle(image, il)
                   : pm::ImageHandle();
    };
    auto run = [&] {
        pm::ImageHandle page = load();
        if (!page)
            return Usage{-1, -1, -1};
        const Usage u0 = usage_now();
        page = pm::DetectAndCropPage(std::move(page), true, true, nullptr, nullptr);
        return usage_now() - u0;
    };
    // On a thread of its own, as the program's scan worker runs its pages.
    Usage first;
    std::vector<Usage> next;
    std::thread([&] {
        first = run();
        for (int i = 0; first.faults >= 0 && i < more; ++i)
            next.push_back(run());
    }).join();
    if (first.faults < 0) {
        std::fprintf(stderr, "cannot read %s\n", path);
        return 1;
    }
    std::sort(next.begin(), next.end(),
              [](const Usage& a, const Usage& b) { return a.user + a.sys < b.user + b.sys; });
    const Usage mid = next.empty() ? first : next[next.size() / 2];
    std::printf("first cpu %.3f user %.3f sys %.3f faults %ld next cpu %.3f user %.3f sys %.3f "
                "faults %ld\n",
                first.user + first.sys, first.user, first.sys, first.faults, mid.user + mid.sys,
                mid.user, mid.sys, mid.faults);
    return 0;
}

void report(const char* what, int dpi, double megapixels, const Measure& m) {
    std::printf("%-36s %4d dpi %6.1f MP %8.1f ms %8.1f ms cpu %7.1f MP/s %7.1f MiB peak\n", what,
                dpi, megapixels, m.seconds * 1000, m.cpu * 1000, megapixels / m.seconds, m.peakMiB);
}

int run_all() {
    if (!karst()) {
        std::fprintf(stderr, "KARST.so missing in %s\n", PM_PROGRAM_DIR);
        return 1;
    }
    const double skew = 2.3;
    for (int dpi : {300, 600}) {
        const Glass g = karst_test::make_glass(karst_test::a4_recipe(dpi, skew, Lid::Dark));
        PmImage* page = g.image;
        const double mp = page->header->width * static_cast<double>(page->header->height) / 1e6;
        PmBackgroundList lid = karst_test::lid_ranges(Lid::Dark, PM_IMAGE_COLOUR);

        Detected d;
        report("detect, full resolution", dpi, mp, measure(3, [&] { d = detect(page, &lid); }));
        std::printf("%40s angle error %.4f degree\n", "", d.r.angle - skew);
        if (imagelib()) {
            PmImage* analysis = imagelib()->resampleImage(page, 150, 150, 0, 0, 0);
            const double amp =
                analysis->header->width * static_cast<double>(analysis->header->height) / 1e6;
            report("detect, 150 dpi copy", 150, amp,
                   measure(5, [&] { d = detect(analysis, &lid); }));
            imagelib()->releaseImage(analysis);
            report("copy, detect, deskew, crop (program)", dpi, mp,
                   measure(3, [&] { detect_and_deskew(page); }));
        }
        PmFilterRecord pyramid{};
        pyramid.size5x5 = 1;
        pyramid.scale = 81;
        const int tri[5] = {1, 2, 3, 2, 1};
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 5; ++j)
                pyramid.coefficients[i][j] = tri[i] * tri[j];
        const uint32_t ow = page->header->width / 2, oh = page->header->height / 2;
        for (uint32_t unsharp : {0u, 1u}) {
            const PmDescreenRecord rec{
                &pyramid, ow, oh, static_cast<uint32_t>(dpi / 2), static_cast<uint32_t>(dpi / 2),
                unsharp};
            report(unsharp ? "descreen 5x5 to half dpi + unsharp" : "descreen 5x5 to half dpi", dpi,
                   mp, measure(3, [&] {
                       pm::image_free(karst()->descreen(page, &rec, 0, nullptr, nullptr));
                   }));
        }
        const PmSaturationRecord sat{{0.2, 0, 0, 0}};
        report("saturation", dpi, mp,
               measure(3, [&] { pm::image_free(karst()->saturation(page, &sat, 0, 0)); }));
        pm::image_free(page);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Before the allocation settings below: this one measures the program's own, which
    // PAGEMINT_BENCH_MALLOC=default leaves out for a comparison.
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--first-page") == 0) {
        const char* malloc = std::getenv("PAGEMINT_BENCH_MALLOC");
        if (!malloc || std::strcmp(malloc, "default") != 0)
            pm::sys::keepFreedMemory();
        return first_page(argv[2], argc == 4 ? std::atoi(argv[3]) : 0);
    }
    // Large blocks always come from mmap and go back on free, so that the resident high-water
    // mark shows each operation's own memory rather than what malloc kept from the last one.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024);
    if (argc == 3 && std::strcmp(argv[1], "--profile-detect") == 0) {
        const Glass g =
            karst_test::make_glass(karst_test::a4_recipe(std::atoi(argv[2]), 2.3, Lid::Dark));
        PmBackgroundList list = karst_test::lid_ranges(Lid::Dark, PM_IMAGE_COLOUR);
        for (int i = 0; i < 20; ++i)
            detect(g.image, &list);
        return 0;
    }
    if (argc == 6 && std::strcmp(argv[1], "--write") == 0)
        return write_glass(std::atoi(argv[2]), std::atof(argv[3]), lid_named(argv[4]), argv[5]);
    if (argc == 5 && std::strcmp(argv[1], "--detect") == 0)
        return detect_once(std::atoi(argv[2]), std::atof(argv[3]), lid_named(argv[4]));
    if (argc == 1)
        return run_all();
    std::fprintf(stderr, "usage: karst_bench [--write dpi skew dark|light file.ppm | --detect dpi "
                         "skew dark|light]\n");
    return 2;
}
