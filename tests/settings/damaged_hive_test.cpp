// A hive damaged on disk: what is sound loads, the rest falls back to defaults, nothing
// crashes, and the next save leaves a sound file.
#include <memory>

#include "settings/registry_values.h"
#include "settings/settings_store.h"
#include "tests/settings/hive_fixture.h"

namespace pm::test {
namespace {

// Loads the File job from user hives with three kinds of damage: values of the wrong type or size,
// a file cut short, and bytes that form no usable tree. Each test writes the file, calls
// LoadFileJob and compares fields with the sound value or the fallback. Where a tree could be
// opened, the first two tests go on to ExpectSoundSave. The steps share root_: LoadFileJob leaves
// it open for the save, while Reload closes it, so it must be opened again before the next read.
const std::string kSoundTree = R"([\Orvik Plus\Pagemint]
"Mode Is Radio"=dword:00000001
[\Orvik Plus\Pagemint\Default Job Info]
"Abbyy Ocr Language"=dword:00000005
[\Orvik Plus\Pagemint\File\Default Job Info]
"Pad"=dword:00000006
"PreFix"="Album"
"JPEG Quality"=dword:00000007
[\Orvik Plus\Pagemint\File\Default\Color]
"Resolution"=dword:00000258
"Brightness"="-100"
"Contrast"="12"
[\Orvik Plus\Pagemint\File\Default\Gray]
[\Orvik Plus\Pagemint\File\Default\BW]
)";

class DamagedHiveTest : public HiveTest {
  protected:
    // Loads the File job from whatever the user hive holds.
    std::unique_ptr<JobInfo> LoadFileJob(ProgramSettings& program) {
        auto info = std::make_unique<JobInfo>();
        // If the root cannot be opened, both loads are skipped and the caller gets the record as
        // constructed.
        if (root_.open(kRootPath)) {
            LoadProgramSettings(root_, program);
            LoadJobSettings(*info, 2, root_, program);
        }
        return info;
    }

    // Saves, then reads the file back: it must parse soundly and hold what was saved (the
    // colour value only where its key survived, since a save creates no key).
    void ExpectSoundSave(JobInfo& info, ProgramSettings& program, bool hasColorKey = true) {
        // 8 is neither the fallback 4 nor the 6 of kSoundTree, so reading it back proves that the
        // save wrote it.
        info.file.pad = 8;
        info.file.color.brightness = -100;
        SaveJobSettings(info, 2, root_, program);
        // Drops the loaded tree, so that the checks below see the file and not what is still in
        // memory.
        Reload();
        ASSERT_TRUE(root_.open(kRootPath));
        EXPECT_EQ(reg::loadResult(reg::Root::CurrentUser), reg::Ok);
        auto again = std::make_unique<JobInfo>();
        ProgramSettings fresh;
        LoadJobSettings(*again, 2, root_, fresh);
        EXPECT_EQ(again->file.pad, 8u);
        EXPECT_EQ(again->file.color.brightness, hasColorKey ? -100 : 0);
    }
};

TEST_F(DamagedHiveTest, WrongTypesAndOversizedTextsFallBackToDefaults) {
    const std::string longText(300, 'x');
    WriteUserHive(R"([\Orvik Plus\Pagemint]
[\Orvik Plus\Pagemint\File\Default Job Info]
"Pad"="6"
"PreFix"=dword:00000001
"File Path"=")" + longText +
                  R"("
"Tif Quality"=hex:01,02
"JPEG Quality"=dword:00000007
"Mode"="2"
[\Orvik Plus\Pagemint\File\Default\Color]
"Resolution"="600"
"Brightness"=dword:00000010
"Contrast"="twelve"
"Gamma"="120"
"Baohe"=")" + std::string(40, '9') +
                  R"("
[\Orvik Plus\Pagemint\File\Default\BW]
"Brightness"="-100"
)");
    ProgramSettings program;
    program.modeIsRadio = 1;
    auto info = LoadFileJob(program);
    const JobSettings& j = info->file;
    EXPECT_EQ(j.pad, 4u) << "text where a number is due";
    EXPECT_STREQ(j.preFix, "Image") << "number where a text is due";
    EXPECT_EQ(std::string(j.filePath), (home() / "Documents").string() + "/")
        << "too long for its 260 bytes";
    EXPECT_EQ(j.tifQuality, 10) << "binary where a number is due";
    EXPECT_EQ(j.jpegQuality, 7) << "the sound neighbour still loads";
    // Resolution is due as a dword and the other colour values as texts, so the text "600" gives
    // the default 300, and the dword Brightness just below gives 0.
    EXPECT_EQ(j.color.resolution, 300u);
    EXPECT_EQ(j.color.brightness, 0);
    EXPECT_EQ(j.color.contrast, 0);
    EXPECT_EQ(j.color.gamma, 120);
    EXPECT_EQ(j.color.baohe, 0) << "longer than any number";
    EXPECT_EQ(j.bw.brightness, -100);
    ExpectSoundSave(*info, program);
}

// Cuts at several places, including inside a value and inside a header.
TEST_F(DamagedHiveTest, TruncatedFilesLoadWhatIsSound) {
    WriteUserHive(kSoundTree);
    // Cut positions must come from the written file, because WriteUserHive adds a first line and
    // lengthens each section header.
    const std::string whole = ReadFile(userHive());
    // The 12 characters searched for end after "Al", so Pad is complete and PreFix has no closing
    // quote.
    const size_t cutAfterPad = whole.find("\"PreFix\"=\"Al") + 12;
    // In order: an empty file, a cut in the first line, one in the first section header, one
    // inside PreFix, one after the "-1" of "-100", and a file that lacks just its last line end.
    const size_t cuts[] = {0,
                           5,
                           whole.find("[HKEY_CURRENT_USER") + 10,
                           cutAfterPad,
                           whole.find("\"Brightness\"=\"-1") + 16,
                           whole.size() - 1};
    for (size_t cut : cuts) {
        SCOPED_TRACE(cut);
        WriteFile(userHive(), whole.substr(0, cut));
        Reload();
        ProgramSettings program;
        auto info = LoadFileJob(program);
        if (cut >= cutAfterPad) {
            EXPECT_EQ(info->file.pad, 6u);
            EXPECT_STREQ(info->file.preFix, cut == cutAfterPad ? "Image" : "Album")
                << "a text cut off is not taken for a shorter one";
            EXPECT_EQ(info->abbyyOcrLanguage, 5u);
        }
        if (cut == whole.size() - 1) {
            EXPECT_EQ(info->file.color.brightness, -100);
            EXPECT_EQ(info->file.color.resolution, 600u);
        } else {
            // This includes the cut after "-1": the fragment must not load as the number -1.
            EXPECT_EQ(info->file.color.brightness, 0);
        }
        if (root_) {
            // Resolution 600 (hex 258) can only come from the file, as the default is 300, so it
            // shows that the Color key survived the cut.
            ExpectSoundSave(*info, program, info->file.color.resolution == 600);
        } else {
            EXPECT_LT(cut, cutAfterPad) << "only a cut before the product key loses the tree";
        }
        root_.close();
    }
}

TEST_F(DamagedHiveTest, GarbageFilesNeverCrash) {
    // The length 6 is needed because the first byte is a zero, which would otherwise end the
    // string at once. The second entry has a valid product key with malformed lines under it.
    const std::string garbage[] = {
        std::string("\0\1\2\3\xff\xfe", 6),
        "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Tessary Corp\\Book Scanner\\Orvik "
        "Plus\\Pagemint]\n"
        "\"Pad\"=dword:zz\n\"x\"=hex:0\n[unclosed\n\"=\"\n@=\n",
        std::string(100000, '['),
    };
    for (const std::string& bytes : garbage) {
        WriteFile(userHive(), bytes);
        Reload();
        ProgramSettings program;
        auto info = LoadFileJob(program);
        // A missing job key leaves pad at 0, whereas a job key with an unusable Pad gives 4.
        EXPECT_EQ(info->file.pad, 0u) << "no job key: the record stays as it was";
        root_.close();
    }
}

} // namespace
} // namespace pm::test
