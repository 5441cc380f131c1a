// The general settings read at start-up and at every opening of the main window.
#include "platform/core/system.h"
#include "settings/settings_store.h"
#include "tests/settings/hive_fixture.h"

namespace pm::test {
namespace {

// Checks the settings that belong to the program and not to one job. `ReadStartupSettings` fetches
// names, captions, languages and the driver path, and `LoadProgramSettings` fetches the options,
// the preview resolution and the level shifts. Every test writes a hive, opens the root and reads
// into a `ProgramSettings`; some give that record values beforehand to see what a load keeps. The
// preview test also looks at the hive file, because that load writes a corrected value back.
class ProgramSettingsTest : public HiveTest {};

TEST_F(ProgramSettingsTest, StartupValuesAndTheirDefaults) {
    // "Readiris Language" is left out on purpose, and the count 0x0c asks for 12 second languages
    // although the list names three.
    WriteUserHive(R"([]
"PRODUCT NAME"="Pagemint"
"Program NAME"="Pagemint Utility"
"SYSTEM DIRECTORY"="/opt/suite/"
"Image Size Threshold"=dword:00001400
"ScanColor"="Colour"
[\Orvik Plus\Pagemint]
"Readiris Second Language"=dword:0000000c
"SecondLanguageNumber"="3,-7,12"
"Driver Pathname"="/usr/lib/pagemint/VirtualScanner.so"
"On Line Tooltips"="Scanner on line"
)");
    OpenRoot();
    ProgramSettings program;
    ReadStartupSettings(3, root_, program);
    EXPECT_STREQ(program.productName, "Pagemint");
    EXPECT_STREQ(program.programName, "Pagemint Utility");
    // The launcher's file name is added to the stored directory.
    EXPECT_STREQ(program.suiteLauncherPath, "/opt/suite/OrvikPlus.exe");
    EXPECT_EQ(program.bwLevelAdjust, 50u);
    // The stored 0x1400 is 5120, and shifting it by 20 bits gives 5368709120 bytes, more than 32
    // bits can hold.
    EXPECT_EQ(program.imageSizeThreshold, uint64_t{5120} << 20) << "no 32-bit overflow";
    EXPECT_STREQ(program.scanColorCaption, "Colour");
    EXPECT_STREQ(program.scanGrayCaption, "");
    EXPECT_EQ(program.readirisLanguage, 3u) << "Language.ini's default when the value is missing";
    EXPECT_EQ(program.readirisSecondLanguageCount, 10u) << "at most ten";
    // The text supplies the first three entries, the negative one included, and the rest are 0.
    const int32_t expected[10] = {3, -7, 12, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(program.secondLanguages[i], expected[i]) << i;
    EXPECT_STREQ(program.driverPathname, "/usr/lib/pagemint/VirtualScanner.so");
    EXPECT_STREQ(program.onLineTooltips, "Scanner on line");
    EXPECT_STREQ(program.offLineTooltips, "");
}

TEST_F(ProgramSettingsTest, ReadirisLanguageZeroMeansTheDefault) {
    WriteUserHive("[\\Orvik Plus\\Pagemint]\n\"Readiris Language\"=dword:00000000\n");
    OpenRoot();
    ProgramSettings program;
    ReadStartupSettings(3, root_, program);
    EXPECT_EQ(program.readirisLanguage, 3u);
}

TEST_F(ProgramSettingsTest, SettingsLoadRefreshesAndKeepsLevelShifts) {
    WriteUserHive(R"([\Orvik Plus\Pagemint]
"Mode Is Radio"=dword:00000001
"Show Compress Options"=dword:00000001
"Preview DPI"=dword:00000064
[\Orvik Plus\Pagemint\Default Job Info]
"File Path"="/home/user/Scans/"
[\KARST\Reflection Front]
"SHIFT HIGHLIGHT"=dword:00000005
"RATIO SHADOW"=dword:00000002
)");
    OpenRoot();
    ProgramSettings program;
    // The hive has no value for this field, so the 9 must still be there after the load.
    program.levelShifts.shiftShadow = 9; // from an earlier load
    LoadProgramSettings(root_, program);
    EXPECT_EQ(program.modeIsRadio, 1u);
    EXPECT_EQ(program.showCompressOptions, 1u);
    EXPECT_EQ(program.adjustDialogLayout, 0u);
    // 0x64 is 100 and needs no correction.
    EXPECT_EQ(program.previewDpi, 100u);
    EXPECT_EQ(std::string(program.helpFile), sys::programFolder() + "Ravelin.chm");
    EXPECT_STREQ(program.defaultFolder, "/home/user/Scans/");
    EXPECT_EQ(program.levelShifts.shiftHighlight, 5u);
    EXPECT_EQ(program.levelShifts.shiftShadow, 9u) << "a missing value keeps the previous one";
    EXPECT_EQ(program.levelShifts.ratioHighlight, 0u);
    EXPECT_EQ(program.levelShifts.ratioShadow, 2u);
}

// A preview resolution the scanner cannot take is brought into its range, saved, and said;
// one in range is neither changed nor said.
TEST_F(ProgramSettingsTest, PreviewResolutionIsKeptInTheScannersRange) {
    // 0 and ffffffff both end at the default of 75. 7fffffff comes down to 300, even though the
    // scanner reaches 1200, and 0x14, which is 20, rises to the scanner's lowest value of 50.
    struct Case {
        const char* stored;
        uint32_t loaded;
        bool said;
    } cases[] = {
        {"00000000", 75, true}, {"ffffffff", 75, true},   {"7fffffff", 300, true},
        {"00000014", 50, true}, {"00000064", 100, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        WriteUserHive(std::string("[\\Orvik Plus\\Pagemint]\n\"Preview DPI\"=dword:") + c.stored +
                      "\n");
        OpenRoot();
        ProgramSettings program;
        program.lowestDpi = 50;
        program.highestDpi = 1200;
        // The notice goes to stderr, so only the load runs between the start and the end of the
        // capture.
        testing::internal::CaptureStderr();
        LoadProgramSettings(root_, program);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(program.previewDpi, c.loaded);
        EXPECT_EQ(said.find("\"Preview DPI\" of") != std::string::npos, c.said) << said;
        Reload();
        char expected[32];
        // The file stores numbers as eight hexadecimal digits, so 75 has to appear as 0000004b.
        std::snprintf(expected, sizeof expected, "\"Preview DPI\"=dword:%08x\n", c.loaded);
        EXPECT_NE(ReadFile(userHive()).find(expected), std::string::npos) << ReadFile(userHive());
    }
}

TEST_F(ProgramSettingsTest, TheSettingsRootNeedsItsProductKey) {
    // The hive has a root key with a value in it, but nothing at the product's own path.
    WriteUserHive("[]\n\"PRODUCT NAME\"=\"Pagemint\"\n");
    SettingsRoot root;
    EXPECT_FALSE(root.open(kRootPath));
    EXPECT_FALSE(root);
    EXPECT_FALSE(root.open("Software\\Nobody"));
    ProgramSettings program;
    LoadProgramSettings(root, program); // a closed root reads nothing and does not crash
    EXPECT_EQ(program.previewDpi, 75u);
}

} // namespace
} // namespace pm::test
