// The small rules of the pipeline, the progress callbacks and the tone tables.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "imaging/pipeline/progress.h"
#include "imaging/pipeline/scan_setup.h"
#include "imaging/pipeline/tone_table.h"
#include "pipeline_fixture.h"
#include "scanrun/state/run_state.h"
#include "settings/program_settings.h"
#include "settings/settings_root.h"
#include "shell/libraries.h"

namespace pm::test {
namespace {

// Orientation 1 turns by 90 and 2 by 270; 3 and 4 turn by 180 on alternate pages, and 0, 5 and 6
// leave the page alone. The flag describes the page before: with orientation 3 the first page has
// flag 0 and stays upright, the second has 1 and is turned.
TEST(PipelineRules, RotationOfOddAndEvenPages) {
    struct Case {
        uint32_t orientation, odd;
        int angle;
    };
    for (const Case& c :
         {Case{0, 0, 0}, Case{0, 1, 0}, Case{5, 1, 0}, Case{1, 0, 90}, Case{2, 1, 270},
          Case{3, 0, 0}, Case{3, 1, 180}, Case{4, 0, 180}, Case{4, 1, 0}, Case{6, 1, 0}})
        EXPECT_EQ(RotationAngle(c.orientation, c.odd), c.angle) << c.orientation << "/" << c.odd;
}

// A tenth of the lines, rounded down and held between 1 and 100: 999 gives 99, 5000 is cut from
// 500 to 100, and 9 is lifted from 0 to 1 so that a short reading still advances.
TEST(PipelineRules, BlockLines) {
    struct Case {
        uint32_t lines, block;
    };
    for (const Case& c : {Case{1000, 100}, Case{500, 50}, Case{5000, 100}, Case{1009, 100},
                          Case{999, 99}, Case{10, 1}, Case{9, 1}, Case{1, 1}})
        EXPECT_EQ(BlockLines(c.lines), c.block) << c.lines;
}

// The settings count in tens: 8 becomes 80 for format 1 and 7 becomes 70 for format 2, where 10
// gives 0 instead of 100. Without the flag, or for formats 0 and 3, the answer is -1.
TEST(PipelineRules, SaveQuality) {
    struct Case {
        uint32_t format;
        bool show;
        uint32_t jpeg, tif;
        int32_t quality;
    };
    for (const Case& c :
         {Case{1, false, 8, 7, -1}, Case{1, true, 8, 7, 80}, Case{2, true, 8, 10, 0},
          Case{2, true, 8, 7, 70}, Case{2, false, 8, 7, -1}, Case{0, true, 8, 7, -1},
          Case{3, true, 8, 7, -1}})
        EXPECT_EQ(SaveQuality(c.format, c.show, c.jpeg, c.tif), c.quality)
            << c.format << " " << c.show;
}

// The sign does not tell failure from success: 5 gives 902 just as -5 does, while 9 is silent.
// Codes -99 and -90 share message 47.
TEST(PipelineRules, ScannerErrorMessages) {
    struct Case {
        int32_t code;
        int id;
    };
    // Every failure says something; only success and the stop the user asked for are silent.
    for (const Case& c :
         {Case{-100, 45}, Case{-99, 47}, Case{-92, 46}, Case{-90, 47}, Case{-1, 901}, Case{9, 0},
          Case{0, 0}, Case{-91, 902}, Case{-5, 902}, Case{5, 902}})
        EXPECT_EQ(ScannerErrorStringId(c.code), c.id) << c.code;
}

class Callbacks : public PipelineTest {};

// The first argument is the phase: 0 warming up, 1 counting down, 2 done. In phase 1 the second
// argument is what remains to be scanned.
TEST_F(Callbacks, ScannerProgressCountsDownAndStops) {
    ResetScannerProgress();
    CancelRequested = true; // a stop left over from before the scan
    EXPECT_EQ(ScannerProgress(0, 0), 0);
    EXPECT_EQ(view_.statuses.back(), kStringWarmingUp);
    EXPECT_EQ(ScannerProgress(1, 200), 0); // the first countdown value starts it
    EXPECT_FALSE(CancelRequested);
    EXPECT_TRUE(view_.progressShown);
    EXPECT_EQ(view_.statuses.back(), kStringScanning);
    EXPECT_EQ(ScannerProgress(1, 150), 0);
    EXPECT_EQ(ScannerProgress(1, 150), 0);
    EXPECT_EQ(ScannerProgress(1, 50), 0);
    EXPECT_EQ(ScannerProgress(1, 0), PM_SCAN_CANCELLED); // nothing left: the countdown ends

    view_.statuses.clear();
    EXPECT_EQ(ScannerProgress(1, 100), 0); // a new countdown
    EXPECT_EQ(view_.statuses, std::vector<int>{kStringScanning});
    // Unlike the leftover stop above, this one comes in mid-countdown and has to be obeyed.
    CancelRequested = true;
    EXPECT_EQ(ScannerProgress(1, 60), PM_SCAN_CANCELLED);
    EXPECT_TRUE(CancelRequested) << "the stop must reach the scan thread";
    // Phase 2 answers 0 although the stop flag is still set.
    EXPECT_EQ(ScannerProgress(2, 0), 0);
    EXPECT_EQ(view_.statuses.back(), kStringScanDone);
    EXPECT_FALSE(view_.progressShown);
    CancelRequested = false;
}

TEST_F(Callbacks, OperationProgressMovesTheBarUntilStopped) {
    view_.stopInStatus = -1;
    EXPECT_EQ(OperationProgress(200, 50, nullptr), 0);
    // Two zero counts must not lead to a division by zero.
    EXPECT_EQ(OperationProgress(0, 0, nullptr), 0);
    CancelRequested = true;
    EXPECT_NE(OperationProgress(200, 100, nullptr), 0);
    CancelRequested = false;
}

class ToneTables : public PipelineTest {
  protected:
    // Copies the values so that they outlive the holder and whole tables can be compared. A colour
    // table has three values for each entry, so 256 entries give 768.
    std::vector<uint16_t> Entries(const PmToneTable& t) {
        return std::vector<uint16_t>(t.table, t.table + t.entries * (t.colourFlag ? 3 : 1));
    }
};

TEST_F(ToneTables, ScannerTableHasTheSensorsLevels) {
    SetJob(1, 100);
    const uint32_t depth = shell::TheLibraries().scannerInfo->sources[0]->inputBitDepth;
    ToneTableHolder grey, colour;
    ASSERT_TRUE(BuildToneTable(TheJobInfo().currentJob, nullptr, grey.table, true));
    // With the last argument true the table has one entry for each level of the sensor's depth: 12
    // bits would give 4096. The loop below samples every 997th of them.
    EXPECT_EQ(grey.table.entries, 1u << depth);
    EXPECT_EQ(grey.table.colourFlag, 0u);
    // Neutral settings: the table leaves the levels as they are (within rounding).
    for (uint32_t i = 0; i < grey.table.entries; i += 997)
        EXPECT_NEAR(grey.table.table[i], i, 2.0) << i;
    TheJobInfo().currentJob.mode = 2;
    ASSERT_TRUE(BuildToneTable(TheJobInfo().currentJob, nullptr, colour.table, true));
    EXPECT_EQ(colour.table.colourFlag, 1u);
    EXPECT_EQ(colour.table.entries, 1u << depth);
}

TEST_F(ToneTables, BrightnessContrastGammaAndDefaultGammaEachChangeTheTable) {
    SetJob(1, 100);
    ToneTableHolder neutral;
    ASSERT_TRUE(BuildToneTable(TheJobInfo().currentJob, nullptr, neutral.table, false));
    EXPECT_EQ(neutral.table.entries, 256u);
    const auto base = Entries(neutral.table);
    JobSettings& job = TheJobInfo().currentJob;
    for (int field = 0; field < 4; ++field) {
        SetJob(1, 100);
        if (field == 0)
            job.gray.brightness = 30;
        if (field == 1)
            job.gray.contrast = 40;
        if (field == 2)
            job.gray.gamma = 150;
        // Default gamma is read from the user hive, which SetJob does not reset, so this case has
        // to come last.
        if (field == 3) {
            reg::Key front = TheSettingsRoot().userRoot().openSubKey("KARST\\Reflection Front",
                                                                     reg::Access::ReadWrite);
            ASSERT_EQ(front.writeString("Default Gamma - Gray", "140"), reg::Ok);
        }
        ToneTableHolder t;
        ASSERT_TRUE(BuildToneTable(job, nullptr, t.table, false));
        EXPECT_NE(Entries(t.table), base) << field;
        EXPECT_GT(t.table.table[192], base[192]) << field; // each of them lightens light grey
    }
}

TEST_F(ToneTables, BlackAndWhiteBrightnessIsScaledByTheLevelAdjustment) {
    SetJob(0, 100);
    TheJobInfo().currentJob.bw.brightness = 40;
    TheProgramSettings().bwLevelAdjust = 50; // 40 x 50 % = brightness 20
    ToneTableHolder bw;
    ASSERT_TRUE(BuildToneTable(TheJobInfo().currentJob, nullptr, bw.table, false));
    // bwLevelAdjust is still 50 here, so equal tables also show that grey mode ignores it: scaled,
    // its 20 would act as 10.
    SetJob(1, 100);
    TheJobInfo().currentJob.gray.brightness = 20;
    ToneTableHolder grey;
    ASSERT_TRUE(BuildToneTable(TheJobInfo().currentJob, nullptr, grey.table, false));
    EXPECT_EQ(Entries(bw.table), Entries(grey.table));
}

TEST_F(ToneTables, AutoDensityStretchesTheAnalysedLevels) {
    const ImageLibApi* il = shell::TheLibraries().imageApi;
    // Grey levels 60 .. 190 only.
    ImageHandle analysis(il->createImage(0, PM_IMAGE_GREY, 0, 131, 132, 10, 100, 100, 1, 1, 7, 0),
                         il);
    ASSERT_TRUE(analysis);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 131; ++x)
            pm_image_row(analysis.get(), y)[x] = static_cast<uint8_t>(60 + x);
    SetJob(1, 100);
    // Shifts loaded from the settings could move the ends of the stretch and spoil the figures
    // expected below.
    TheProgramSettings().levelShifts = LevelShifts{}; // no shifts, no ratios
    TheJobInfo().currentJob.gray.autoDensity = 1;
    ToneTableHolder t;
    ASSERT_TRUE(BuildToneTable(TheJobInfo().currentJob, analysis.get(), t.table, false));
    EXPECT_LE(t.table.table[60], 2);
    EXPECT_GE(t.table.table[190], 253);
    // Stretching 60..190 to 0..255 puts 125 at (125 - 60) x 255 / 130 = 127.5.
    EXPECT_NEAR(t.table.table[125], 128, 3);
}

TEST_F(ToneTables, PreviewFormTakesTheModeAndFrameCopyB) {
    const ImageLibApi* il = shell::TheLibraries().imageApi;
    PreviewImages images; // frame copy B: a colour ramp of grey levels 60 .. 190
    images.frameB =
        ImageHandle(il->createImage(0, PM_IMAGE_COLOUR, 0, 131, 396, 10, 100, 100, 1, 1, 7, 0), il);
    ASSERT_TRUE(images.frameB);
    // Here x counts bytes, three to a pixel: bytes 0 to 2 get 60 and bytes 390 to 392 get 190, so
    // the pixels are neutral grey.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 131 * 3; ++x)
            pm_image_row(images.frameB.get(), y)[x] = static_cast<uint8_t>(60 + x / 3);
    SetJob(2, 100);
    TheProgramSettings().levelShifts = LevelShifts{};
    TheJobInfo().currentJob.gray.autoDensity = 1;
    ToneTableHolder t;
    ASSERT_TRUE(BuildPreviewToneTable(1, t.table, &images));
    EXPECT_EQ(TheJobInfo().currentJob.mode, 1);
    EXPECT_EQ(t.table.entries, 256u);
    EXPECT_EQ(t.table.colourFlag, 0u);
    EXPECT_LE(t.table.table[60], 2);
    EXPECT_GE(t.table.table[190], 253);
    EXPECT_EQ(images.frameB->header->type, PM_IMAGE_COLOUR); // the grey copy was its own
    // No picture is needed here, as auto density is still off for colour.
    ASSERT_TRUE(BuildPreviewToneTable(2, t.table, nullptr));
    EXPECT_EQ(t.table.colourFlag, 1u);
    EXPECT_EQ(TheJobInfo().currentJob.mode, 2);

    // Levels kept from the first analysis give the table a fresh analysis gives, for each mode
    // and after a change of the other settings; a memo of another mode is not taken.
    LevelsMemo memo;
    TheJobInfo().currentJob.color.autoDensity = 1;
    // The memo starts empty, is filled at mode 1 with brightness 0 and serves the next two
    // brightnesses. At mode 2 it still holds mode 1's levels and must be replaced. Brightness is
    // no part of its key, since the levels come from the picture.
    for (int mode : {1, 2}) {
        for (int32_t brightness : {0, 30, -20}) {
            TheJobInfo().currentJob.gray.brightness = TheJobInfo().currentJob.color.brightness =
                brightness;
            ToneTableHolder fresh, kept;
            ASSERT_TRUE(BuildPreviewToneTable(mode, fresh.table, &images));
            ASSERT_TRUE(BuildPreviewToneTable(mode, kept.table, &images, &memo));
            EXPECT_EQ(memo.image, images.frameB.get());
            EXPECT_EQ(memo.mode, mode);
            const uint32_t n = fresh.table.entries * (fresh.table.colourFlag ? 3 : 1);
            // std::equal takes its length from the fresh table alone, so the sizes must agree
            // before the kept one is read.
            ASSERT_EQ(kept.table.entries, fresh.table.entries);
            EXPECT_TRUE(std::equal(fresh.table.table, fresh.table.table + n, kept.table.table))
                << mode << " " << brightness;
        }
    }
}

} // namespace
} // namespace pm::test
