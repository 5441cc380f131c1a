// Timings of the image library's heavy operations on synthetic A4 colour pages at 300 and
// 600 dpi, through ImageLib.so as the program loads it. Each benchmark reports megapixels per
// second and the process's peak resident memory so far; compare.sh runs each in its own
// process so that the peak belongs to that operation alone.
//
//   imagelib_bench [--benchmark_filter=...]           run the benchmarks
//   imagelib_bench --write-page=<dpi> <file.ppm>      write the synthetic page for other tools
#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "pagemint/abi/tables.h"

namespace {

// Loads and initialises the library on the first call and hands out the same table afterwards. A
// failure throws, so callers never see a null table.
const ImageLibApi& il() {
    static const ImageLibApi* table = [] {
        const std::string path = std::string(PM_PROGRAM_DIR) + "/ImageLib.so";
        void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library)
            throw std::runtime_error(::dlerror());
        auto get = reinterpret_cast<ImageLibGetTableFn>(::dlsym(library, "IL_GetFunctionTable"));
        // The table is accepted only if initialise returns 0 for this version.
        const PmVersion version{{2, 1, 0, 1}};
        if (!get || get()->initialise(&version) != 0)
            throw std::runtime_error("no usable table");
        return get();
    }();
    return *table;
}

// Gives an image back to the library that made it. The benchmarks wrap each result in a temporary
// Image, so it is released within its own iteration: the release is part of the time, and results
// do not pile up in the peak memory.
struct Release {
    void operator()(PmImage* i) const { il().releaseImage(i); }
};
using Image = std::unique_ptr<PmImage, Release>;

// A4 in pixels.
int32_t width_at(int32_t dpi) {
    // A4 is 210 mm wide: 210 / 25.4 * 300 is about 2480 pixels. Any resolution other than 600 gets
    // the 300 dpi size, here and in height_at.
    return dpi == 600 ? 4960 : 2480;
}
int32_t height_at(int32_t dpi) {
    return dpi == 600 ? 7016 : 3508;
}

// White paper with faint noise, lines of "text" (dark runs of random length) and a photograph
// (smooth colour waves with grain): content that JPEG and the interpolations treat like a scan.
Image make_page(int32_t dpi) {
    const int32_t w = width_at(dpi), h = height_at(dpi);
    Image page(il().createImage(0, PM_IMAGE_COLOUR, 0, w, 0, h, dpi, dpi, 1, 1, 7, 0));
    // A fixed seed gives the same pixels in each process, so timings can be compared. The
    // generator is a xorshift, which would stay at zero forever if it started there.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
    };
    // Line pitch and longest gap scale with the resolution: 50 and 30 pixels at 300 dpi, 100 and
    // 60 at 600.
    const int32_t line = dpi / 6, glyph = dpi / 10;
    // The waves, tabulated per column and per row (cos(a + b) split into its parts).
    std::vector<double> sinX(w), cosX2(w), sinX2(w);
    for (int32_t x = 0; x < w; ++x) {
        sinX[x] = std::sin(x * 0.004);
        cosX2[x] = std::cos(x * 0.002);
        sinX2[x] = std::sin(x * 0.002);
    }
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = pm_image_row(page.get(), y);
        // At 300 dpi the photograph covers rows 1755 to 2805.
        const bool photo = y > h / 2 && y < h * 4 / 5;
        // At 300 dpi rows 13 to 36 of every 50 carry text and the rest is the space between lines.
        const bool textLine = (y % line) > line / 4 && (y % line) < line * 3 / 4;
        // Reset for each row, so the first text pixel of a row finds the run used up and starts
        // with ink.
        int32_t run = 0;
        bool ink = false;
        const double cosY = std::cos(y * 0.003), sinY = std::sin(y * 0.002);
        const double cosY1 = std::cos(y * 0.001), sinY1 = std::sin(y * 0.001);
        for (int32_t x = 0; x < w; ++x) {
            // From -4 to 3, drawn once per pixel and added to all three channels, so the noise on
            // the paper is grey.
            const int grain = static_cast<int>(next() & 7) - 4;
            int b = 235 + grain, g = 232 + grain, r = 228 + grain;
            // The photograph is tested first and wins over text. It is narrower than the text
            // area, so short pieces of text remain on both sides of it: columns 249 to 310 and
            // 2170 to 2231 at 300 dpi.
            if (photo && x > w / 8 && x < w * 7 / 8) {
                b = 128 + static_cast<int>(60 * sinX[x] + 40 * cosY) + 2 * grain;
                // Equals cos(0.002 x + 0.001 y), put together from the tables without a cosine per
                // pixel.
                g = 110 + static_cast<int>(70 * (cosX2[x] * cosY1 - sinX2[x] * sinY1)) + 2 * grain;
                r = 140 + static_cast<int>(80 * sinY) + 2 * grain;
            } else if (textLine && x > w / 10 && x < w * 9 / 10) {
                if (--run <= 0) {
                    ink = !ink;
                    // At 300 dpi an ink run is 1 to 10 pixels long and a gap 1 to 30.
                    run = 1 + static_cast<int32_t>(next() %
                                                   static_cast<uint32_t>(ink ? glyph / 3 : glyph));
                }
                if (ink)
                    b = g = r = 30 + grain;
            }
            // Pixels are stored blue, green, red; write_page reverses them.
            row[3 * x] = static_cast<uint8_t>(std::clamp(b, 0, 255));
            row[3 * x + 1] = static_cast<uint8_t>(std::clamp(g, 0, 255));
            row[3 * x + 2] = static_cast<uint8_t>(std::clamp(r, 0, 255));
        }
    }
    return page;
}

// Builds the page for a resolution once and keeps it until exit. The cache owns the image, so
// callers must not release it. The benchmarks call this before their loop, which keeps the drawing
// out of the timings, though the page itself counts in the resident memory.
const PmImage* page_at(int32_t dpi) {
    static std::map<int32_t, Image> pages;
    auto& page = pages[dpi];
    if (!page)
        page = make_page(dpi);
    return page.get();
}

std::string scratch_folder() {
    // tmpfs when there is one: the codecs are measured, not the disk.
    return ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
}

// User plus system time of all threads, so work moved to a helper thread still shows.
double process_cpu_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Counters of a page benchmark: megapixels per wall second, CPU time of the whole process
// (helper thread included) per iteration, and the process's peak resident memory.
class Measure {
  public:
    // The resolution is the argument that PAGE_BENCHMARK registers.
    explicit Measure(benchmark::State& state)
        : state_(state), dpi_(static_cast<int32_t>(state.range(0))) {}
    int32_t dpi() const { return dpi_; }
    // Call after the set-up and just before the loop, or the set-up counts as CPU time of the
    // operation.
    void start() { cpuStart_ = process_cpu_seconds(); }
    // Reports when the benchmark function returns, since the iteration count is final only after
    // the loop. Tidying up after the loop falls into cpu_ms, spread over the iterations.
    ~Measure() {
        const double pixels = double(width_at(dpi_)) * height_at(dpi_);
        const double iterations = static_cast<double>(state_.iterations());
        // The library divides a rate counter by the elapsed time: 10 passes over the 8.7
        // megapixels of a 300 dpi page in 2 seconds give 43.5.
        state_.counters["MPix/s"] =
            benchmark::Counter(pixels / 1e6 * iterations, benchmark::Counter::kIsRate);
        state_.counters["cpu_ms"] = (process_cpu_seconds() - cpuStart_) * 1000 / iterations;
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        // Linux reports ru_maxrss in KiB.
        state_.counters["peakMB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    }

  private:
    benchmark::State& state_;
    int32_t dpi_;
    double cpuStart_ = 0;
};

void JpegSave(benchmark::State& state) {
    Measure measure(state);
    const int32_t dpi = measure.dpi();
    const PmImage* page = page_at(dpi);
    // The process id keeps runs at the same time from writing to each other's file.
    const std::string path = scratch_folder() + "/pm-bench-" + std::to_string(::getpid()) + ".jpg";
    const PmSaveOptions options{0, -1};
    measure.start();
    for (auto _ : state)
        if (il().saveImage(path.c_str(), PM_FORMAT_JPEG, &options, const_cast<PmImage*>(page),
                           nullptr, nullptr) != 0)
            state.SkipWithError("save failed");
    std::remove(path.c_str());
}

void JpegLoad(benchmark::State& state) {
    Measure measure(state);
    const int32_t dpi = measure.dpi();
    const std::string path =
        scratch_folder() + "/pm-bench-load-" + std::to_string(::getpid()) + ".jpg";
    const PmSaveOptions options{0, -1};
    // Writes the file to be read back, ahead of the start of the measurement.
    il().saveImage(path.c_str(), PM_FORMAT_JPEG, &options, const_cast<PmImage*>(page_at(dpi)),
                   nullptr, nullptr);
    measure.start();
    for (auto _ : state) {
        PmImage* image = nullptr;
        // Set anew in each pass, because loadImage gets its address and could change it.
        int32_t format = PM_FORMAT_DETECT;
        if (il().loadImage(&image, path.c_str(), &format, 1, 7, 0, nullptr, nullptr) != 0)
            state.SkipWithError("load failed");
        il().releaseImage(image);
    }
    std::remove(path.c_str());
}

void Rotate1_5(benchmark::State& state) {
    Measure measure(state);
    const int32_t dpi = measure.dpi();
    const PmImage* page = page_at(dpi);
    // A small turn leaves corners that the page does not cover; these are filled with white.
    // Rotate90 passes no colour, as a quarter turn leaves no such corners.
    const PmFillColour white{255, 255, 255, {}};
    measure.start();
    for (auto _ : state)
        Image(il().rotateImage(const_cast<PmImage*>(page), 1.5, &white, 0, nullptr, nullptr));
}

void Rotate90(benchmark::State& state) {
    Measure measure(state);
    const int32_t dpi = measure.dpi();
    const PmImage* page = page_at(dpi);
    measure.start();
    for (auto _ : state)
        Image(il().rotateImage(const_cast<PmImage*>(page), 90, nullptr, 0, nullptr, nullptr));
}

void ToneApply(benchmark::State& state) {
    Measure measure(state);
    const int32_t dpi = measure.dpi();
    const PmImage* page = page_at(dpi);
    // contrastTable fills this before the measurement starts, so only applying the table is timed.
    // Its buffer is released with std::free after the loop.
    PmToneTable table{1, 256, 0, 0, nullptr};
    const PmBrightnessRecord contrast{5, 0, -5, 20};
    il().contrastTable(&contrast, &table);
    measure.start();
    for (auto _ : state)
        Image(il().applyToneTable(const_cast<PmImage*>(page), &table, 0, nullptr, nullptr));
    std::free(table.table);
}

void GreyConvert(benchmark::State& state) {
    Measure measure(state);
    const int32_t dpi = measure.dpi();
    const PmImage* page = page_at(dpi);
    const int32_t pair[2] = {3, 128};
    // Holds a pointer to pair, which therefore has to live as long as the loop.
    const PmConvertOptions options{7, 0, pair};
    measure.start();
    for (auto _ : state)
        Image(il().convertImage(const_cast<PmImage*>(page), PM_IMAGE_GREY, &options, 0, 0, 0));
}

void ResampleTo150(benchmark::State& state) {
    Measure measure(state);
    const int32_t dpi = measure.dpi();
    const PmImage* page = page_at(dpi);
    measure.start();
    // Halves each side of the 300 dpi page and quarters that of the 600 dpi one. MPix/s still
    // counts the pixels of the source, not of the result.
    for (auto _ : state)
        Image(il().resampleImage(const_cast<PmImage*>(page), 150, 150, 0, 0, 0));
}

// Runs at both resolutions for at least a second each. Real time makes the rate one of wall-clock
// seconds, which is what counts when an operation uses several threads.
#define PAGE_BENCHMARK(name)                                                                       \
    BENCHMARK(name)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0)

PAGE_BENCHMARK(JpegSave);
PAGE_BENCHMARK(JpegLoad);
PAGE_BENCHMARK(Rotate1_5);
PAGE_BENCHMARK(Rotate90);
PAGE_BENCHMARK(ToneApply);
PAGE_BENCHMARK(GreyConvert);
PAGE_BENCHMARK(ResampleTo150);

// Writes a binary PPM, which stores red, green, blue with no padding between rows, so each row is
// converted into a buffer of exactly 3 * w bytes. Returns 0 on success and 1 on failure, as the
// exit code of main.
int write_page(int32_t dpi, const char* path) {
    const PmImage* page = page_at(dpi);
    FILE* out = std::fopen(path, "wb");
    if (!out)
        return 1;
    const int32_t w = page->header->width, h = page->header->height;
    std::fprintf(out, "P6\n%d %d\n255\n", w, h);
    std::unique_ptr<uint8_t[]> rgb(new uint8_t[3 * static_cast<size_t>(w)]);
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = pm_image_row(page, y);
        for (int32_t x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                rgb[3 * x + c] = row[3 * x + 2 - c];
        std::fwrite(rgb.get(), 3, static_cast<size_t>(w), out);
    }
    // Buffered data may reach the disk only here, so a full disk can first show up as a failed
    // close.
    return std::fclose(out) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    // 13 is the length of "--write-page=", so the number is read from just behind it. This is
    // handled before the benchmark library sees the arguments.
    if (argc == 3 && std::strncmp(argv[1], "--write-page=", 13) == 0)
        return write_page(std::atoi(argv[1] + 13), argv[2]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
