// A tone table is built by composing simple curves, each made by the image library: start from
// the installation's default gamma when it has one (else from the brightness curve), follow it
// with brightness, contrast and the job's own gamma, and, for automatic density, with a levels
// curve that stretches the analysis image's darkest and brightest levels to the full range.
// The levels found are pulled in by the installation's shifts so that paper does not turn
// into a blown-out white nor print into a flat black; should the shifts cross the two levels
// over, the range falls back to the upper half between them.
#include "imaging/pipeline/tone_table.h"

#include <algorithm>

#include "imaging/params/parameter_sets.h"
#include "settings/program_settings.h"
#include "settings/settings_root.h"
#include "shell/libraries.h"

namespace pm {
namespace {

struct Shape {
    uint32_t entries = 256;
    int shift = 0;                  // levels found at 8 bits are moved to the table's depth
    int32_t greyChannelsHigh = 255; // highlight of a grey table's colour channels
};

// target := part(target), the part made by `fill` at the target's shape.
template <class Fill> bool ComposeOnto(const ImageLibApi* il, PmToneTable& target, Fill&& fill) {
    PmToneTable part{target.colourFlag, target.entries, 0, 0, nullptr};
    const bool ok = fill(part) == 0 && il->composeToneTables(&target, &part) == 0;
    ReleaseToneTable(part);
    return ok;
}

// The levels the library finds in the analysis image, or those found before in the same one.
bool FindLevels(const ImageLibApi* il, PmImage* analysis, const LevelsMemo* known,
                PmLevelsRecord& found) {
    if (known) {
        found = known->found;
        return true;
    }
    const LevelShifts& shifts = TheProgramSettings().levelShifts;
    return il->analyseLevels(&found, analysis, static_cast<int32_t>(shifts.ratioHighlight),
                             static_cast<int32_t>(shifts.ratioShadow)) == 0;
}

bool LevelsFromAnalysis(const ImageLibApi* il, PmImage* analysis, const LevelsMemo* known,
                        bool colour, const Shape& shape, PmLevelsRecord& levels,
                        LevelsMemo* learnt) {
    const LevelShifts& shifts = TheProgramSettings().levelShifts;
    PmLevelsRecord found{};
    if (!FindLevels(il, analysis, known, found))
        return false;
    if (learnt) {
        learnt->image = analysis;
        learnt->found = found;
    }
    auto adjust = [&](const PmLevelsTriple& in) {
        const int32_t h = in.highlight, s = in.shadow;
        int64_t high = std::min<int64_t>(int64_t{h} + shifts.shiftHighlight, 255);
        int64_t low = std::max<int64_t>(int64_t{s} - shifts.shiftShadow, 0);
        if (high <= low) {
            high = s + (h - s) / 2;
            low = h - 1;
        }
        return PmLevelsTriple{static_cast<int32_t>(((high + 1) << shape.shift) - 1), 50,
                              static_cast<int32_t>(low << shape.shift)};
    };
    const PmLevelsTriple open{shape.greyChannelsHigh, 50, 0};
    if (colour) {
        levels.red = adjust(found.red);
        levels.green = adjust(found.green);
        levels.blue = adjust(found.blue);
        levels.master = PmLevelsTriple{static_cast<int32_t>(shape.entries - 1), 50, 0};
    } else {
        levels.red = levels.green = levels.blue = open;
        levels.master = adjust(found.master);
    }
    return true;
}

bool Build(const JobSettings& s, int mode, PmImage* analysis, const Shape& shape,
           PmToneTable& table, const LevelsMemo* known = nullptr, LevelsMemo* learnt = nullptr) {
    const ImageLibApi* il = shell::TheLibraries().imageApi;
    ReleaseToneTable(table);
    if (!il)
        return false;
    table = PmToneTable{mode == 2 ? 1u : 0u, shape.entries, 0, 0, nullptr};
    bool ok;
    if (mode == 0) {
        const int64_t level = int64_t{s.bw.brightness} * TheProgramSettings().bwLevelAdjust / 100;
        const PmBrightnessRecord brightness{0, 0, 0, static_cast<int32_t>(level)};
        ok = il->brightnessTable(&brightness, &table) == 0;
    } else {
        const ToneScanSettings& tone = mode == 2 ? s.color : s.gray;
        const PmBrightnessRecord brightness{0, 0, 0, tone.brightness};
        const PmBrightnessRecord contrast{0, 0, 0, tone.contrast};
        const PmGammaRecord gamma{1.0, 1.0, 1.0, tone.gamma / 100.0};
        PmGammaRecord defaultGamma{};
        if (ReadDefaultGamma(TheSettingsRoot().userRoot(), mode, defaultGamma))
            ok = il->gammaTable(&defaultGamma, &table) == 0 &&
                 ComposeOnto(il, table,
                             [&](PmToneTable& t) { return il->brightnessTable(&brightness, &t); });
        else
            ok = il->brightnessTable(&brightness, &table) == 0;
        ok = ok && ComposeOnto(il, table,
                               [&](PmToneTable& t) { return il->contrastTable(&contrast, &t); });
        ok = ok &&
             ComposeOnto(il, table, [&](PmToneTable& t) { return il->gammaTable(&gamma, &t); });
        PmLevelsRecord levels{};
        if (ok && tone.autoDensity && (analysis || known) &&
            LevelsFromAnalysis(il, analysis, known, mode == 2, shape, levels, learnt))
            ok = ComposeOnto(il, table,
                             [&](PmToneTable& t) { return il->levelsTable(&levels, &t); });
    }
    if (!ok)
        ReleaseToneTable(table);
    return ok;
}

} // namespace

bool IsIdentityToneTable(const PmToneTable& table) {
    if (!table.table || table.entries < 2)
        return false;
    const uint32_t channels = table.colourFlag ? 3 : 1;
    for (uint32_t c = 0; c < channels; ++c)
        for (uint32_t i = 0; i < table.entries; ++i)
            if (table.table[c * table.entries + i] != i)
                return false;
    return true;
}

int32_t GreyMethodForSensor(uint32_t sensorKind) {
    static constexpr int32_t kMethods[4] = {3, 0, 1, 2};
    return sensorKind < 4 ? kMethods[sensorKind] : 3;
}

bool BuildToneTable(const JobSettings& settings, PmImage* analysis, PmToneTable& table,
                    bool forScanner) {
    Shape shape;
    if (forScanner) {
        const PmScannerInfo* info = shell::TheLibraries().scannerInfo;
        const PmScanSourceInfo* source = info ? info->sources[0] : nullptr;
        const uint32_t depth = source ? std::clamp<uint32_t>(source->inputBitDepth, 8, 16) : 8;
        shape.entries = 1u << depth;
        shape.shift = static_cast<int>(depth) - 8;
        shape.greyChannelsHigh = static_cast<int32_t>(shape.entries - 1);
    }
    return Build(settings, settings.mode, analysis, shape, table);
}

bool BuildPreviewToneTable(int mode, PmToneTable& table, const PreviewImages* images,
                           LevelsMemo* memo) {
    JobSettings& job = TheJobInfo().currentJob;
    job.mode = mode;
    const ImageLibApi* il = shell::TheLibraries().imageApi;
    PmImage* frameB = images ? images->frameB.get() : nullptr;
    const ToneScanSettings& tone = mode == 2 ? job.color : job.gray;
    if (memo && frameB && memo->image == frameB && memo->mode == mode)
        return Build(job, mode, nullptr, Shape{}, table, memo);
    ImageHandle grey;
    if (mode == 1 && frameB && tone.autoDensity && il) {
        // Only the analysis needs the grey copy, so it is made only when density is automatic.
        const PmScannerInfo* info = shell::TheLibraries().scannerInfo;
        const int32_t methodThreshold[2] = {
            GreyMethodForSensor(info && info->sources[0] ? info->sources[0]->sensorKind : 0), 128};
        const PmConvertOptions options{7, 0, methodThreshold};
        grey = images->frameB.derive(
            [&](PmImage* in) { return il->convertImage(in, PM_IMAGE_GREY, &options, 0, 0, 0); });
        frameB = grey.get();
    }
    LevelsMemo learnt;
    const bool ok =
        Build(job, mode, mode == 0 ? nullptr : frameB, Shape{}, table, nullptr, &learnt);
    if (memo && learnt.image) { // the analysis ran: keep what it found for this frame
        *memo = learnt;
        memo->image = images->frameB.get();
        memo->mode = mode;
    }
    return ok;
}

} // namespace pm
