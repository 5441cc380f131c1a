// What a slider step costs in the scan settings dialog's modified preview: the preview tone
// table built again for the new settings, then the shown part (the view's size) of a 300 dpi
// frame cut, toned, saturated or thresholded by the page pipeline's own steps and drawn into
// the view's bitmap. For comparison the same for the whole frame.
//
// Usage: settings_preview_bench <glass.png> [repeats]
// The glass is resampled to 300 dpi and taken whole as frame copy B (a preview of a scanned
// page). Prints one line per colour mode and density setting: the median and the slowest
// milliseconds of the shown part over the steps after the first (which analyses the frame's
// levels once for automatic density), the first step, and the median of the whole frame.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/common/installation_settings.h"
#include "imaging/pipeline/pipeline_view.h"
#include "imaging/pipeline/tone_steps.h"
#include "imaging/pipeline/tone_table.h"
#include "platform/ui/canvas.h"
#include "platform/ui/window.h"
#include "settings/job_info.h"
#include "settings/program_settings.h"
#include "settings/settings_root.h"
#include "shell/libraries.h"

namespace {

using Clock = std::chrono::steady_clock;

// The size of the dialog's preview views.
constexpr int kViewWidth = 356, kViewHeight = 296;

std::string ProgramFile(const std::string& name) {
    return std::string(PM_PROGRAM_DIR) + "/" + name;
}

int Fail(const char* what) {
    std::fprintf(stderr, "settings_preview_bench: %s\n", what);
    return 1;
}

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// One recompute as the view does it: table (the frame's levels kept from its first
// analysis), shown part, bitmap.
void Recompute(const pm::PreviewImages& images, int mode, const PmRect* part,
               pm::LevelsMemo* levels) {
    pm::ToneTableHolder tone;
    const bool toned = pm::BuildPreviewToneTable(mode, tone.table, &images, levels);
    pm::ImageHandle shown = pm::ProcessFramePart(images.frameB, mode, toned ? &tone.table : nullptr,
                                                 pm::TheJobInfo().currentJob.color.baohe, part);
    if (!shown)
        return;
    const PmImageHeader* h = shown->header;
    pm::ui::Bitmap bitmap(h->width, h->height, 0xFFFFFF);
    pm::ui::Canvas canvas = bitmap.canvas();
    canvas.drawImage(pm::ui::Rect{0, 0, h->width, h->height}, shown.get(), nullptr, false);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return Fail("usage: settings_preview_bench <glass.png> [repeats]");
    const int repeats = argc > 2 ? std::max(3, std::atoi(argv[2])) : 40;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (!pm::ui::initialise(argc, argv))
        return Fail("no window layer");

    std::string home = (std::filesystem::temp_directory_path() / "pm-prevbench-XXXXXX").string();
    if (!::mkdtemp(home.data()))
        return Fail("no temporary folder");
    if (!pm::bench::UseInstallationSettings(PM_PROGRAM_DIR, home))
        return Fail("no settings root");

    using namespace pm::shell;
    if (!LoadCommonLibrary(ProgramFile("CommonService.so")) ||
        !LoadImageLibrary(ProgramFile("ImageLib.so")))
        return Fail("the libraries did not load");
    const ImageLibApi* il = TheLibraries().imageApi;

    PmImage* glass = nullptr;
    int32_t format = PM_FORMAT_DETECT;
    if (il->loadImage(&glass, argv[1], &format, 1, 0, 0, nullptr, nullptr) != 0 || !glass)
        return Fail("the glass did not load");
    pm::ImageHandle loaded(glass, il);
    pm::PreviewImages images;
    images.frameB =
        loaded.derive([&](PmImage* in) { return il->resampleImage(in, 300, 300, 0, 0, 0); });
    if (!images.frameB)
        images.frameB = std::move(loaded);
    images.frameA =
        images.frameB.derive([&](PmImage* in) { return il->copyImage(in, nullptr, 0, 0, 0); });
    const PmImageHeader* frame = images.frameB->header;
    const PmRect part{frame->width / 3, frame->height / 3,
                      std::min(frame->width / 3 + kViewWidth, frame->width),
                      std::min(frame->height / 3 + kViewHeight, frame->height)};

    pm::JobSettings& job = pm::TheJobInfo().currentJob;
    job.color = pm::ToneScanSettings{300, 20, 0, 0, 0, 100, 0};
    job.gray = job.color;
    std::printf("frame=%dx%d dpi=%d view=%dx%d repeats=%d\n", frame->width, frame->height,
                frame->xdpi, kViewWidth, kViewHeight, repeats);
    const char* names[3] = {"bw", "grey", "colour"};
    for (int mode : {2, 1, 0}) {
        for (uint32_t density : {0u, 1u}) {
            if (mode == 0 && density)
                continue;
            job.color.autoDensity = job.gray.autoDensity = density;
            std::vector<double> shown, whole;
            pm::LevelsMemo levels, none; // as the dialog opens: nothing analysed yet
            double firstMs = 0;
            for (int i = 0; i < repeats; ++i) {
                // Every step is a change of the settings, as a slider drag makes them.
                job.color.brightness = job.gray.brightness = job.bw.brightness = (i % 40) - 20;
                job.color.contrast = job.gray.contrast = (i % 10) * 3;
                const auto start = Clock::now();
                Recompute(images, mode, &part, &levels);
                (i == 0 ? firstMs : shown.emplace_back()) = Ms(Clock::now() - start);
                if (i < 5) {
                    const auto wholeStart = Clock::now();
                    Recompute(images, mode, nullptr, &none);
                    whole.push_back(Ms(Clock::now() - wholeStart));
                    none = pm::LevelsMemo{};
                }
            }
            std::sort(shown.begin(), shown.end());
            std::sort(whole.begin(), whole.end());
            std::printf("mode=%s auto_density=%u first_ms=%.2f shown_part_median_ms=%.2f "
                        "shown_part_max_ms=%.2f whole_frame_median_ms=%.1f\n",
                        names[mode], density, firstMs, shown[shown.size() / 2], shown.back(),
                        whole[whole.size() / 2]);
        }
    }
    images.releaseAll();
    loaded.reset();
    UnloadImageLibrary();
    UnloadCommonLibrary();
    pm::TheSettingsRoot().close();
    std::filesystem::remove_all(home);
    pm::ui::shutdown();
    return 0;
}
