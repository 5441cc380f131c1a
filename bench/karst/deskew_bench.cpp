// Detection, deskew and crop of whole scans as the program does them, and the measures the
// comparison with other tools needs.
//
//   deskew_bench --glass <dpi> <skew> <dark|white|grey|cloth> <glass.png>
//       writes a synthetic A4 glass; prints the page's true size in pixels
//   deskew_bench --program <in.png> <out.png> [n]
//       DetectAndCropPage with the default installation's settings; prints its CPU seconds for
//       the process's first page and (with n) the median of n following ones
//   deskew_bench --measure <image>
//       residual skew of the print by a projection-profile search at 0.01 degree steps (its own
//       code: Otsu's threshold, dark pixels sheared and counted per row, the sharpest profile
//       wins), the share of dark pixels along the border, the size, and the resolution of the
//       skew (the angle of one pixel over the measured width)
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "bench/common/program_run.h"
#include "components/imagelib/image_record.h"
#include "imaging/pipeline/detect_crop.h"
#include "platform/core/system.h"
#include "shell/libraries.h"
#include "synthetic_glass.h"

namespace {

std::string ProgramFile(const std::string& name) {
    return std::string(PM_PROGRAM_DIR) + "/" + name;
}

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

int Fail(const char* what) {
    std::fprintf(stderr, "deskew_bench: %s\n", what);
    return 1;
}

bool LoadLibraries() {
    using namespace pm::shell;
    return LoadCommonLibrary(ProgramFile("CommonService.so")) &&
           LoadImageLibrary(ProgramFile("ImageLib.so")) && LoadKarst(ProgramFile("KARST.so"));
}

pm::ImageHandle Load(const char* path) {
    const ImageLibApi* il = pm::shell::TheLibraries().imageApi;
    PmImage* image = nullptr;
    int32_t format = PM_FORMAT_DETECT;
    if (il->loadImage(&image, path, &format, 1, 7, 0, nullptr, nullptr) != 0)
        return {};
    return pm::ImageHandle(image, il);
}

karst_test::Lid LidNamed(const char* name) {
    using karst_test::Lid;
    if (std::strcmp(name, "white") == 0)
        return Lid::Light;
    if (std::strcmp(name, "grey") == 0)
        return Lid::Grey;
    if (std::strcmp(name, "cloth") == 0)
        return Lid::Pattern;
    return Lid::Dark;
}

int WriteGlass(int dpi, double skew, const char* lid, const char* path) {
    if (!LoadLibraries())
        return Fail("the libraries did not load");
    const karst_test::GlassRecipe s = karst_test::a4_recipe(dpi, skew, LidNamed(lid));
    const karst_test::Glass g = karst_test::make_glass(s);
    const PmSaveOptions options{0, -1};
    const int32_t saved = pm::shell::TheLibraries().imageApi->saveImage(
        path, PM_FORMAT_PNG, &options, g.image, nullptr, nullptr);
    pm::image_free(g.image);
    std::printf("page %.0f %.0f\n", s.pageWidth * dpi, s.pageHeight * dpi);
    return saved == 0 ? 0 : 1;
}

int RunProgram(const char* in, const char* out, int more) {
    const pm::bench::ProgramRun program(PM_PROGRAM_DIR);
    if (!program.ready())
        return Fail("no settings root or libraries");
    pm::ImageHandle page = Load(in);
    if (!page)
        return Fail("cannot read the input");
    // The first page of a process pays for first touches of fresh memory; a run of pages
    // reuses it. Both are timed: the first, and the middle one of `more` on copies.
    const ImageLibApi* il = pm::shell::TheLibraries().imageApi;
    const PmRect all{0, 0, page->header->width, page->header->height};
    std::vector<pm::ImageHandle> copies;
    for (int i = 0; i < more; ++i)
        copies.emplace_back(il->copyImage(page.get(), &all, 0, 0, 0), il);
    const double c0 = CpuSeconds();
    pm::PageDetection first;
    page = pm::DetectAndCropPage(std::move(page), true, true, nullptr, &first);
    const double cpu = CpuSeconds() - c0;
    std::vector<double> again;
    for (pm::ImageHandle& copy : copies) {
        const double c1 = CpuSeconds();
        copy = pm::DetectAndCropPage(std::move(copy), true, true, nullptr, nullptr);
        again.push_back(CpuSeconds() - c1);
        copy.reset();
    }
    std::sort(again.begin(), again.end());
    const PmSaveOptions options{0, -1};
    const int32_t saved = pm::shell::TheLibraries().imageApi->saveImage(
        out, PM_FORMAT_PNG, &options, page.get(), nullptr, nullptr);
    page.reset();
    std::printf("cpu %.3f angle %.4f page %.1f x %.1f fills %d next %.3f\n", cpu, first.angle,
                first.width, first.height, first.fillsFrame ? 1 : 0,
                again.empty() ? cpu : again[again.size() / 2]);
    return saved == 0 ? 0 : 1;
}

int Measure(const char* path) {
    if (!LoadLibraries())
        return Fail("the libraries did not load");
    pm::ImageHandle image = Load(path);
    if (!image)
        return Fail("cannot read the image");
    const PmImage* im = image.get();
    const int w = im->header->width, h = im->header->height;
    std::vector<uint8_t> grey(static_cast<size_t>(w) * h);
    std::array<uint64_t, 256> hist{};
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = pm_image_row(im, y);
        for (int x = 0; x < w; ++x) {
            uint8_t g;
            if (im->header->type == PM_IMAGE_COLOUR)
                g = static_cast<uint8_t>(
                    (row[3 * x + 2] * 77 + row[3 * x + 1] * 150 + row[3 * x] * 29) >> 8);
            else if (im->header->type == PM_IMAGE_GREY)
                g = row[x];
            else
                g = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
            grey[static_cast<size_t>(y) * w + x] = g;
            ++hist[g];
        }
    }
    // Dark border: the outer 1 % all round darker than 128.
    const int band = std::max(2, std::min(w, h) / 100);
    uint64_t ring = 0, dark = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (y < band || y >= h - band || x < band || x >= w - band) {
                ++ring;
                dark += grey[static_cast<size_t>(y) * w + x] < 128;
            }
    // Otsu's threshold, then the ink of the middle 80 % (away from any border).
    double sumAll = 0;
    uint64_t total = 0;
    for (int i = 0; i < 256; ++i) {
        sumAll += double(i) * hist[i];
        total += hist[i];
    }
    double sumLow = 0, best = -1;
    uint64_t low = 0;
    int threshold = 128;
    for (int t = 0; t < 256; ++t) {
        low += hist[t];
        sumLow += double(t) * hist[t];
        if (!low || low == total)
            continue;
        const double ml = sumLow / low, mh = (sumAll - sumLow) / (total - low);
        const double v = double(low) * (total - low) * (ml - mh) * (ml - mh);
        if (v > best) {
            best = v;
            threshold = t;
        }
    }
    std::vector<std::pair<float, float>> ink;
    for (int y = h / 10; y < h * 9 / 10; ++y)
        for (int x = w / 10; x < w * 9 / 10; ++x)
            if (grey[static_cast<size_t>(y) * w + x] <= threshold)
                ink.emplace_back(x + 0.5f, y + 0.5f);
    const auto score = [&](double degrees) {
        const double t = std::tan(degrees * std::numbers::pi / 180);
        const int pad = static_cast<int>(std::fabs(t) * w) + 2;
        std::vector<double> rows(static_cast<size_t>(h + 2 * pad), 0.0);
        for (const auto& [x, y] : ink)
            rows[static_cast<size_t>(y - x * t + pad)] += 1;
        double s = 0;
        for (size_t i = 1; i < rows.size(); ++i)
            s += (rows[i] - rows[i - 1]) * (rows[i] - rows[i - 1]);
        return s;
    };
    double bestAngle = 0, bestScore = -1;
    for (double a = -6; a <= 6.0001; a += 0.1) {
        const double s = score(a);
        if (s > bestScore) {
            bestScore = s;
            bestAngle = a;
        }
    }
    const double coarse = bestAngle;
    for (double a = coarse - 0.15; a <= coarse + 0.15001; a += 0.01) {
        const double s = score(a);
        if (s > bestScore) {
            bestScore = s;
            bestAngle = a;
        }
    }
    // The lines' slope; a page straightened by rotating by +a had lines at slope -a before.
    // Print that snaps to whole pixels tilts by less than a pixel over the measured width
    // unseen: that angle is the measure's resolution.
    std::printf("skew %.2f dark %.4f size %d %d resolution %.2f\n", bestAngle,
                ring ? double(dark) / ring : 0.0, w, h, 180 / std::numbers::pi / (0.8 * w));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    pm::sys::keepFreedMemory(); // as the program starts
    if (argc == 6 && std::strcmp(argv[1], "--glass") == 0)
        return WriteGlass(std::atoi(argv[2]), std::atof(argv[3]), argv[4], argv[5]);
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "--program") == 0)
        return RunProgram(argv[2], argv[3], argc == 5 ? std::atoi(argv[4]) : 0);
    if (argc == 3 && std::strcmp(argv[1], "--measure") == 0)
        return Measure(argv[2]);
    std::fprintf(stderr, "usage: deskew_bench --glass dpi skew dark|white|grey|cloth out.png | "
                         "--program in.png out.png [n] | --measure image\n");
    return 2;
}
