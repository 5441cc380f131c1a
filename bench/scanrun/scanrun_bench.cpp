// Whole pages through ScanPage: the virtual scanner reading a glass, page detection, deskew and
// crop, tone, and the JPEG save of a PDF job, with the default installation's settings.
//
// Usage: scanrun_bench <glass.png> <dpi> <colour|grey> <pages> <output-folder>
// One warm-up page (the scanner decodes the glass then) is not timed. Prints one line of
// key=value figures: seconds per page, pages per second, the read and the processing share,
// the CPU time per page, the raw page size, the peak resident memory of the process
// (getrusage) and the peak the timed pages added to what was resident before them (VmHWM
// after resetting it; run with GLIBC_TUNABLES=glibc.malloc.mmap_threshold=131072 so that
// freed pages go back to the system and the resident size follows the live images). Without
// GLIBC_TUNABLES the process keeps freed memory as the program does (sys::keepFreedMemory).
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/common/installation_settings.h"
#include "imaging/pipeline/pipeline_view.h"
#include "imaging/pipeline/progress.h"
#include "imaging/pipeline/scan_page.h"
#include "imaging/pipeline/scan_setup.h"
#include "platform/core/system.h"
#include "scanrun/state/page_naming.h"
#include "scanrun/state/run_state.h"
#include "settings/job_info.h"
#include "settings/program_settings.h"
#include "settings/settings_root.h"
#include "shell/libraries.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string ProgramFile(const std::string& name) {
    return std::string(PM_PROGRAM_DIR) + "/" + name;
}

long StatusKib(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0)
            return std::atol(line.c_str() + n + 1);
    return -1;
}

// Notes when reading ends and detection starts, to split a page's time.
class TimingView : public pm::PipelineView {
  public:
    void status(int stringId) override {
        if (stringId == pm::kStringReadingPage)
            readStart = Clock::now();
        if (stringId == pm::kStringDetectingPage)
            processStart = Clock::now();
    }
    Clock::time_point readStart, processStart;
};

int Fail(const char* what) {
    std::fprintf(stderr, "scanrun_bench: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("GLIBC_TUNABLES"))
        pm::sys::keepFreedMemory(); // as the program starts
    if (argc != 6)
        return Fail("usage: scanrun_bench <glass.png> <dpi> <colour|grey> <pages> <out-folder>");
    const std::string glass = argv[1];
    const uint32_t dpi = static_cast<uint32_t>(std::atoi(argv[2]));
    const bool colour = std::strcmp(argv[3], "colour") == 0;
    const int pages = std::max(1, std::atoi(argv[4]));
    const std::filesystem::path out = argv[5];
    std::filesystem::create_directories(out);

    // A private home: the default installation's tree as the user's settings.
    std::string home = (std::filesystem::temp_directory_path() / "pm-scanbench-XXXXXX").string();
    if (!::mkdtemp(home.data()))
        return Fail("no temporary folder");
    std::filesystem::create_directories(home + "/control");
    ::setenv("PAGEMINT_VSCAN_GLASS", glass.c_str(), 1);
    ::setenv("PAGEMINT_VSCAN_CONTROL", (home + "/control").c_str(), 1);
    if (!pm::bench::UseInstallationSettings(PM_PROGRAM_DIR, home))
        return Fail("no settings root");

    using namespace pm::shell;
    if (!LoadCommonLibrary(ProgramFile("CommonService.so")) ||
        !LoadImageLibrary(ProgramFile("ImageLib.so")) || !LoadKarst(ProgramFile("KARST.so")) ||
        !LoadScannerDriver(ProgramFile("VirtualScanner.so")) || !TheLibraries().scannerReady)
        return Fail("the libraries or the glass did not load");
    const PmScanSourceInfo* source = TheLibraries().scannerInfo->sources[0];

    pm::JobInfo& info = pm::TheJobInfo();
    info.purpose = static_cast<uint16_t>(pm::JobType::Pdf);
    pm::JobSettings& job = info.currentJob;
    job.mode = colour ? 2 : 1;
    job.color = pm::ToneScanSettings{dpi, 0, 0, 0, 0, 100, 0};
    job.gray = pm::ToneScanSettings{dpi, 0, 0, 0, 0, 100, 0};
    job.jpegQuality = 8;
    info.cropRight = static_cast<int32_t>(source->maxWidthInches * 1000);
    info.cropBottom = static_cast<int32_t>(source->maxHeightInches * 1000);
    pm::CopyText(pm::TempFolder, home + "/");

    TimingView view;
    pm::SetPipelineView(&view);
    char path[260];
    auto scanOne = [&] {
        pm::NamePageFile(info, path);
        return pm::ScanPage(path, true, true) == pm::PageOutcome::Saved;
    };
    if (!scanOne())
        return Fail("the warm-up page was not saved");
    std::filesystem::remove(path);

    auto cpuSeconds = [] {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return u.ru_utime.tv_sec + u.ru_stime.tv_sec +
               (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    const long baselineKib = StatusKib("VmRSS:");
    const double cpuStart = cpuSeconds();
    std::ofstream("/proc/self/clear_refs") << "5"; // VmHWM starts again from here
    double total = 0, reading = 0, processing = 0;
    for (int i = 0; i < pages; ++i) {
        const auto start = Clock::now();
        if (!scanOne())
            return Fail("a page was not saved");
        const auto end = Clock::now();
        total += std::chrono::duration<double>(end - start).count();
        reading += std::chrono::duration<double>(view.processStart - view.readStart).count();
        processing += std::chrono::duration<double>(end - view.processStart).count();
        if (i + 1 < pages)
            std::filesystem::remove(path);
    }
    const long peakKib = StatusKib("VmHWM:");
    const double cpu = cpuSeconds() - cpuStart;
    std::filesystem::copy_file(path, out / "page.jpg",
                               std::filesystem::copy_options::overwrite_existing);

    // The raw page: what the scanner delivers for the frame the pages were scanned with.
    pm::ScanSetup setup;
    pm::PrepareScan(info, pm::TheSettingsRoot().userRoot(), nullptr, 0, setup);
    PmImageSize size{};
    TheLibraries().scannerApi->frameSize(&setup.params, &size);
    const double rawBytes = double(size.bytesPerLine) * size.lines;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);

    std::printf("dpi=%u mode=%s pages=%d seconds_per_page=%.4f pages_per_second=%.3f "
                "cpu_seconds_per_page=%.4f read_seconds=%.4f process_seconds=%.4f raw_mib=%.2f "
                "peak_rss_mib=%.1f "
                "baseline_mib=%.1f pipeline_peak_mib=%.1f pipeline_peak_over_raw=%.2f "
                "page=%s\n",
                dpi, colour ? "colour" : "grey", pages, total / pages, pages / total, cpu / pages,
                reading / pages, processing / pages, rawBytes / (1 << 20), usage.ru_maxrss / 1024.0,
                baselineKib / 1024.0, (peakKib - baselineKib) / 1024.0,
                (peakKib - baselineKib) * 1024.0 / rawBytes, (out / "page.jpg").c_str());

    pm::SetPipelineView(nullptr);
    UnloadScannerDriver();
    UnloadKarst();
    UnloadImageLibrary();
    UnloadCommonLibrary();
    pm::TheSettingsRoot().close();
    std::filesystem::remove_all(home);
    return 0;
}
