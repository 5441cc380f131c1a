// Loading and saving jobs through real hive files.
#include <filesystem>
#include <memory>

#include "settings/registry_values.h"
#include "settings/settings_store.h"
#include "tests/settings/hive_fixture.h"
#include "tests/settings/job_fields.h"

namespace pm::test {
namespace {

// Writes jobs to a hive, reads them back into fresh records and compares the two. `LoadAll` and
// `SaveAll` run through the seven job types over the root that the fixture opened, and both work
// on one `JobInfo` and one `ProgramSettings`. Saving fills only keys that already exist, so a test
// first writes a hive with the keys it needs and then calls `OpenRoot`. This table gives the key
// word of each type and must stay in the order of the type numbers, because it is indexed with
// them.
const char* const kWords[kJobTypeCount] = {"PDF", "OCR", "File", "Scan", "COPY", "Email", "Sorell"};

// Every key a job can have, with no values in them.
std::string EmptyJobKeys() {
    // "Mode Is Radio" is the one value set, because without it a job's stored "Mode" is not read
    // back.
    std::string text = "[\\Orvik Plus\\Pagemint]\n\"Mode Is Radio\"=dword:00000001\n"
                       "[\\Orvik Plus\\Pagemint\\Default Job Info]\n";
    for (const char* word : kWords) {
        const std::string base = std::string("[\\Orvik Plus\\Pagemint\\") + word;
        text += base + "\\Default Job Info]\n";
        text +=
            base + "\\Default\\Color]\n" + base + "\\Default\\Gray]\n" + base + "\\Default\\BW]\n";
        // Only PDF and OCR get a "Readiris" key.
        if (std::string_view(word) == "PDF" || std::string_view(word) == "OCR")
            text += base + "\\Readiris]\n";
    }
    return text;
}

class JobStoreTest : public HiveTest {
  protected:
    // The program settings come first, since each job load is handed the same `program` record.
    // The jobs follow in type order, so Sorell is the one left in `currentJob`.
    void LoadAll(JobInfo& info, ProgramSettings& program) {
        LoadProgramSettings(root_, program);
        for (int t = 0; t < kJobTypeCount; ++t)
            LoadJobSettings(info, t, root_, program);
    }
    void SaveAll(JobInfo& info, ProgramSettings& program) {
        for (int t = 0; t < kJobTypeCount; ++t)
            SaveJobSettings(info, t, root_, program);
    }
    // Opens for reading and never creates, so a key that is absent gives a `Key` that tests false.
    // The path is taken below `kRootPath`.
    reg::Key UserKey(const std::string& path) {
        return reg::Key::open(reg::Root::CurrentUser, std::string(kRootPath) + "\\" + path,
                              reg::Access::Read);
    }
};

TEST_F(JobStoreTest, EveryJobSurvivesSaveAndLoad) {
    WriteUserHive(EmptyJobKeys());
    OpenRoot();
    auto info = std::make_unique<JobInfo>();
    ProgramSettings program;
    LoadAll(*info, program);

    // The values depend on the type number, so a job saved under another job's key would show up
    // in the comparison.
    for (int t = 0; t < kJobTypeCount; ++t)
        FillJob(*info->job(t), t, (home() / "out").string());
    // `FillJob` sees only the part that all jobs share, so the copy record's own fields are set by
    // hand. All four differ from the defaults 100, 0, 0 and 1.
    info->copy.scale = 150;
    info->copy.fitIn = 1;
    info->copy.center = 1;
    info->copy.copyNumber = 12;
    info->purpose = 3;
    info->hanPdfq = 5;
    info->hanOcrLanguage = 2;
    info->abbyyOcrLanguage = 7;
    program.continueScan = true;
    program.continueScanInterval = 9;
    program.readirisLanguage = 4;
    program.readirisSecondLanguageCount = 2;
    program.secondLanguages[0] = 3;
    program.secondLanguages[1] = 7;
    SaveAll(*info, program);

    Reload();
    OpenRoot();
    // Fresh records make sure that equal values can only have come through the hive.
    auto loaded = std::make_unique<JobInfo>();
    ProgramSettings reread;
    LoadAll(*loaded, reread);
    // The fallback language passed here is 1, so reading 4 below proves that the stored value was
    // used.
    ReadStartupSettings(1, root_, reread);
    for (int t = 0; t < kJobTypeCount; ++t) {
        SCOPED_TRACE(kWords[t]);
        const JobType type = static_cast<JobType>(t);
        EXPECT_EQ(SavedFields(*loaded->job(t), type), SavedFields(*info->job(t), type));
    }
    EXPECT_EQ(loaded->copy.scale, 150u);
    EXPECT_EQ(loaded->copy.fitIn, 1u);
    EXPECT_EQ(loaded->copy.center, 1u);
    EXPECT_EQ(loaded->copy.copyNumber, 12u);
    EXPECT_EQ(loaded->purpose, 3);
    EXPECT_EQ(loaded->hanPdfq, 5u);
    EXPECT_EQ(loaded->hanOcrLanguage, 2u);
    EXPECT_EQ(loaded->abbyyOcrLanguage, 7u);
    EXPECT_TRUE(reread.continueScan);
    EXPECT_EQ(reread.continueScanInterval, 9u);
    EXPECT_EQ(reread.readirisLanguage, 4u);
    // The run stops here on a wrong count, because the entries checked next would mean nothing.
    ASSERT_EQ(reread.readirisSecondLanguageCount, 2u);
    EXPECT_EQ(reread.secondLanguages[0], 3);
    EXPECT_EQ(reread.secondLanguages[1], 7);
    // The second languages are stored as one text with commas, holding as many numbers as the
    // count says.
    EXPECT_EQ(UserKey("Orvik Plus\\Pagemint").readString("SecondLanguageNumber", 100), "3,7");
    // Loading the seven in order leaves the last one in the working copy.
    EXPECT_EQ(SavedFields(loaded->currentJob, JobType::Sorell),
              SavedFields(loaded->sorell, JobType::Sorell));
    // The output folders were made as the jobs loaded.
    EXPECT_TRUE(std::filesystem::is_directory(home() / "out" / "job4"));
}

TEST_F(JobStoreTest, MissingValuesLoadTheirDefaults) {
    WriteUserHive(EmptyJobKeys());
    OpenRoot();
    auto info = std::make_unique<JobInfo>();
    // No "Mode" is stored, so this 1 has to pass through all seven loads: each job takes it from
    // the working copy and leaves it there for the next.
    info->currentJob.mode = 1; // as a mode button left it
    ProgramSettings program;
    LoadAll(*info, program);

    const std::string documents = (home() / "Documents").string() + "/";
    for (int t = 0; t < kJobTypeCount; ++t) {
        SCOPED_TRACE(kWords[t]);
        const JobSettings& j = *info->job(t);
        EXPECT_EQ(j.pad, 4u);
        EXPECT_EQ(j.pdfQuality, 8);
        EXPECT_EQ(j.tifQuality, 10);
        EXPECT_EQ(j.jpegQuality, 10);
        // The values are joined with OR, which gives 0 only when every one of them is 0. The same
        // holds for the signed values further down, as a negative number also has bits set.
        EXPECT_EQ(j.lastScanIsOdd | j.target | j.outPutType | j.autoCrop | j.autoDeskew, 0u);
        EXPECT_EQ(j.mode, 1) << "a missing Mode keeps the mode the buttons set";
        EXPECT_STREQ(j.filePath, documents.c_str());
        EXPECT_STREQ(j.preFix, "Image");
        EXPECT_STREQ(j.description, "");
        EXPECT_EQ(j.color.resolution, 300u);
        EXPECT_EQ(j.color.gamma, 100);
        EXPECT_EQ(j.gray.resolution, 300u);
        EXPECT_EQ(j.gray.gamma, 100);
        EXPECT_EQ(j.bw.resolution, 300u);
        EXPECT_EQ(j.color.brightness | j.color.contrast | j.color.baohe | j.bw.brightness, 0);
    }
    // Loading does not just fill in the default path, it also creates the folder.
    EXPECT_TRUE(std::filesystem::is_directory(documents));
    EXPECT_EQ(info->copy.scale, 100u);
    EXPECT_EQ(info->copy.copyNumber, 1u);
    EXPECT_EQ(info->copy.fitIn | info->copy.center, 0u);
    EXPECT_EQ(info->abbyyOcrLanguage, 36u);
    EXPECT_EQ(info->hanPdfq, 8u);
    EXPECT_EQ(info->hanOcrLanguage, 0u);
    EXPECT_EQ(info->purpose, 0);
    EXPECT_FALSE(program.continueScan);
    // A missing "Utility" value leaves its job enabled.
    for (bool enabled : program.jobEnabled)
        EXPECT_TRUE(enabled);
}

TEST_F(JobStoreTest, ValuesAreReadAsStored) {
    // The values are picked for their edges: a switch holding 2, a purpose of 9 where 6 is the
    // highest job type, and an orientation with bits above the low 16. In a raw string the
    // backslashes of the key paths stay single.
    WriteUserHive(R"([\Orvik Plus\Pagemint]
"Mode Is Radio"=dword:00000000
"continue scan"=dword:00000002
[\Orvik Plus\Pagemint\Default Job Info]
"Pdf Utility"=dword:00000000
"Ocr Utility"=dword:00000001
"Copy Utility"=dword:00000002
"Crop-Right"=dword:00001000
"Crop-Bottom"=dword:00002000
"Purpose"=dword:00000009
[\Orvik Plus\Pagemint\PDF\Default Job Info]
"Mode"=dword:00000000
"Description"="Books into PDF"
"support pdf"=dword:00000001
"Default File Path"="/somewhere/else/"
"Default All Page to One"=dword:00000001
"Page Orientation"=dword:00030004
)");
    OpenRoot();
    auto info = std::make_unique<JobInfo>();
    info->currentJob.mode = 2;
    ProgramSettings program;
    // Only the height of the glass is given. The stored right edge therefore stays at 0x1000,
    // while the bottom edge of 0x2000 gives way to 11700.
    program.glassHeight = 11700;
    LoadAll(*info, program);

    EXPECT_EQ(info->pdf.mode, 2) << "\"Mode\" is read only when \"Mode Is Radio\" is set";
    EXPECT_STREQ(info->pdf.description, "Books into PDF");
    EXPECT_EQ(info->pdf.supportPdf, 1u);
    EXPECT_STREQ(info->pdf.defaultFilePath, "/somewhere/else/");
    EXPECT_EQ(info->pdf.defaultAllPageToOne, 1u);
    EXPECT_EQ(info->pdf.pageOrientation, 4) << "low 16 bits";
    EXPECT_FALSE(program.continueScan) << "on only for exactly 1";
    // PDF is stored as 0 and COPY as 2, and both are off; OCR is stored as 1 and is on. The other
    // four have no value and count as on.
    const bool expected[kJobTypeCount] = {false, true, true, true, false, true, true};
    for (int t = 0; t < kJobTypeCount; ++t)
        EXPECT_EQ(program.jobEnabled[t], expected[t]) << kWords[t];
    EXPECT_EQ(info->cropRight, 0x1000);
    EXPECT_EQ(info->cropBottom, 11700) << "the glass size replaces the stored frame";
    EXPECT_EQ(info->purpose, 0) << "an impossible job type falls back to PDF";
}

TEST_F(JobStoreTest, PerColourTextsHoldEveryValue) {
    WriteUserHive(EmptyJobKeys());
    OpenRoot();
    auto info = std::make_unique<JobInfo>();
    ProgramSettings program;
    LoadAll(*info, program);
    // The numbers vary in sign and length, up to the eleven characters of the lowest 32-bit value.
    // That one is written as a subtraction because 2147483648 does not fit an int before the minus
    // is applied.
    const int32_t values[] = {-100, -99, -1, 0, 7, 100, 999, 1000, -2147483647 - 1, 2147483647};
    for (int32_t v : values) {
        SCOPED_TRACE(v);
        // The three fields belong to three different keys, Color, Gray and BW, so each round tests
        // all of them with the same number.
        info->file.color.brightness = v;
        info->file.gray.contrast = v;
        info->file.bw.brightness = v;
        SaveJobSettings(*info, 2, root_, program);
        auto back = std::make_unique<JobInfo>();
        ProgramSettings again;
        LoadJobSettings(*back, 2, root_, again);
        EXPECT_EQ(back->file.color.brightness, v);
        EXPECT_EQ(back->file.gray.contrast, v);
        EXPECT_EQ(back->file.bw.brightness, v);
    }
    // The key still holds the last number of the loop.
    EXPECT_EQ(UserKey("Orvik Plus\\Pagemint\\File\\Default\\Color").readString("Brightness", 100),
              "2147483647");
    info->file.color.brightness = -100;
    SaveJobSettings(*info, 2, root_, program);
    EXPECT_EQ(UserKey("Orvik Plus\\Pagemint\\File\\Default\\Color").readString("Brightness", 100),
              "-100")
        << "kept as decimal text, so existing settings still read";
}

TEST_F(JobStoreTest, SaveNeverCreatesKeysOrWritesInstallationValues) {
    // PDF has a settings key but no colour keys, and OCR has a colour key but no settings key.
    // Saving must cope with both halves being absent.
    WriteUserHive(R"([\Orvik Plus\Pagemint]
[\Orvik Plus\Pagemint\PDF\Default Job Info]
"Description"="Installed text"
"support pdf"=dword:00000001
[\Orvik Plus\Pagemint\OCR\Default\Color]
)");
    OpenRoot();
    auto info = std::make_unique<JobInfo>();
    ProgramSettings program;
    LoadAll(*info, program);
    for (int t = 0; t < kJobTypeCount; ++t) {
        JobSettings& j = *info->job(t);
        FillJob(j, t, (home() / "out").string());
        // These four fields belong to the installation. They are changed in memory so that a save
        // which wrote them would be noticed.
        CopyText(j.description, "changed");
        CopyText(j.defaultFilePath, "/changed/");
        j.defaultAllPageToOne = 1;
        j.supportPdf = 0;
    }
    SaveAll(*info, program);
    Reload();

    const reg::Key pdf = UserKey("Orvik Plus\\Pagemint\\PDF\\Default Job Info");
    ASSERT_TRUE(pdf);
    EXPECT_EQ(pdf.readString("Description", 200), "Installed text");
    EXPECT_EQ(ReadNumber(pdf, "support pdf"), 1u);
    // An empty result means that the value is absent, which is different from a stored 0.
    EXPECT_FALSE(pdf.readString("Default File Path", 1024));
    EXPECT_FALSE(ReadNumber(pdf, "Default All Page to One"));
    // The default is 4, so 5 can only come from `FillJob` by way of the save.
    EXPECT_EQ(ReadNumber(pdf, "Pad"), 5u) << "the job's own values are saved";

    for (const char* missing :
         {"PDF\\Default\\Color", "PDF\\Readiris", "OCR\\Default Job Info", "File\\Default Job Info",
          "COPY\\Default Job Info", "Sorell\\Default\\BW", "Default Job Info"})
        EXPECT_FALSE(UserKey(std::string("Orvik Plus\\Pagemint\\") + missing)) << missing;
    // A scan key of a job without a settings key is left alone too.
    EXPECT_FALSE(ReadNumber(UserKey("Orvik Plus\\Pagemint\\OCR\\Default\\Color"), "Resolution"));
}

TEST_F(JobStoreTest, CopyRecordFieldsOnlyMoveThroughTheCopyKey) {
    WriteUserHive(EmptyJobKeys());
    OpenRoot();
    auto info = std::make_unique<JobInfo>();
    ProgramSettings program;
    LoadAll(*info, program);
    // Neither number is a default, so a reset to 100 or 1 on the way would be seen.
    info->copy.scale = 250;
    info->copy.copyNumber = 3;
    for (int i = 0; i < 4; ++i) {
        CopyJobSettings(*info, false, 4, true);
        // The mode flag alternates, so both ways of copying back are tried on the copy record.
        CopyJobSettings(*info, true, 4, i % 2);
    }
    SaveAll(*info, program); // each save also passes the COPY record through CurrentJob
    EXPECT_EQ(info->copy.scale, 250u);
    EXPECT_EQ(info->copy.copyNumber, 3u);
    const reg::Key copy = UserKey("Orvik Plus\\Pagemint\\COPY\\Default Job Info");
    EXPECT_EQ(ReadNumber(copy, "Scale"), 250u);
    // File is saved through the same working copy as COPY, yet no "Scale" may turn up under its
    // key.
    EXPECT_FALSE(ReadNumber(UserKey("Orvik Plus\\Pagemint\\File\\Default Job Info"), "Scale"));
}

TEST_F(JobStoreTest, ALoadWithoutTheJobKeyLeavesTheRecord) {
    // The product key alone is enough for the root to open, but no job has a key below it.
    WriteUserHive("[\\Orvik Plus\\Pagemint]\n");
    OpenRoot();
    auto info = std::make_unique<JobInfo>();
    // The record is filled first, because on an empty one a load that wiped it might go unnoticed.
    FillJob(info->scan, 3, "/x");
    const FieldList before = SavedFields(info->scan, JobType::Scan);
    ProgramSettings program;
    LoadJobSettings(*info, 3, root_, program);
    EXPECT_EQ(SavedFields(info->scan, JobType::Scan), before);
    LoadJobSettings(*info, 7, root_, program); // no such job: nothing happens
    LoadJobSettings(*info, -1, root_, program);
}

} // namespace
} // namespace pm::test
