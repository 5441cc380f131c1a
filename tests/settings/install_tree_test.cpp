// The installation's settings tree (install/settings.reg.in) read the way a new user gets it:
// every value the store and the parameter readers take is there with its type, so nothing
// falls back to a default, and the pages come out cropped and deskewed out of the box.
#include <cstring>
#include <memory>

#include "imaging/params/parameter_sets.h"
#include "settings/registry_values.h"
#include "settings/settings_store.h"
#include "tests/settings/hive_fixture.h"

namespace pm::test {
namespace {

// Turns the installation template into a user hive and checks it from two sides: raw keys for
// presence and type, and the store and parameter readers for the values a program would get.
// InstallTreeTest does the conversion in SetUp and leaves root_ open, so its tests start from
// productKey() for jobs and buttons or from userRoot() for the image parameter sets. They only
// read, so none depends on another. The last test uses HiveTest directly, because it opens the
// machine hive from the build and not the template.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    // The search resumes behind the inserted text, so a replacement that contains `from` is not
    // replaced again. `from` must not be empty: an empty text is found at every position and the
    // loop would not end.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

class InstallTreeTest : public HiveTest {
  protected:
    void SetUp() override {
        // Has to run first: it creates the private home that userHive() points into.
        HiveTest::SetUp();
        std::string text = ReadFile(std::string(PM_SOURCE_DIR) + "/install/settings.reg.in");
        // ReadFile returns an empty text when the file cannot be opened, so a wrong source path is
        // reported here and not as a long list of absent values.
        ASSERT_FALSE(text.empty());
        text = ReplaceAll(text, "@PM_PROGRAM_DIR@", "/opt/pagemint");
        // The user's copy of the machine tree, as start-up makes it for a new user.
        text = ReplaceAll(text, "HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER");
        // Uses WriteFile because the template names its keys in full; WriteUserHive would put the
        // root path in front of each section once more.
        WriteFile(userHive(), text);
        // Setting the path again drops any tree already loaded, so the open below reads the text
        // just written.
        reg::setHivePath(reg::Root::CurrentUser, userHive().string());
        ASSERT_TRUE(root_.open(kRootPath));
        ASSERT_EQ(reg::loadResult(reg::Root::CurrentUser), reg::Ok) << "the file parses soundly";
    }

    // The value exists with this type.
    void ExpectValue(const reg::Key& key, const std::string& name, reg::Type type) {
        // Starts as None, which is neither of the two types the tests ask for, so a value that is
        // not found cannot pass the type check by chance.
        reg::Type found = reg::Type::None;
        uint32_t size = 0;
        // No buffer is passed: only existence and type matter here, not the content. The checks
        // are EXPECTs, so one run lists every absent value and does not stop at the first.
        EXPECT_EQ(key.queryValue(name, &found, nullptr, &size), reg::Ok)
            << key.path() << " " << name;
        EXPECT_EQ(found, type) << key.path() << " " << name;
    }
};

constexpr reg::Type D = reg::Type::Dword;
constexpr reg::Type S = reg::Type::String;

TEST_F(InstallTreeTest, EveryJobValueIsInstalled) {
    const char* const words[] = {"PDF", "OCR", "File", "Scan", "COPY", "Email", "Sorell"};
    // Values checked under "Default Job Info" of each job. A wrong type matters as much as an
    // absent value, since the store then falls back to its default.
    const std::pair<const char*, reg::Type> jobValues[] = {{"Description", S},
                                                           {"Last Scan Is Odd", D},
                                                           {"Mode", D},
                                                           {"support pdf", D},
                                                           {"PDF Quality", D},
                                                           {"Tif Quality", D},
                                                           {"JPEG Quality", D},
                                                           {"Apply Frame Mask", D},
                                                           {"Target", D},
                                                           {"OutPutType", D},
                                                           {"All Page to One", D},
                                                           {"Default All Page to One", D},
                                                           {"Page Orientation", D},
                                                           {"AutoCrop", D},
                                                           {"AutoDeskew", D},
                                                           {"Pad", D},
                                                           {"Descreen", D},
                                                           {"File Format", D},
                                                           {"File Path", S},
                                                           {"Default File Path", S},
                                                           {"PreFix", S}};
    // Tone values, stored as texts in both the Color and the Gray key. Resolution is a dword and
    // is checked apart from them; Baohe is looked up in Color only, and BW needs just Resolution
    // and Brightness.
    const char* const colour[] = {"Descreen", "Brightness", "Contrast", "Gamma", "Auto Density"};
    const char* const readiris[] = {"Purpose",          "Numeric",           "BookMark",
                                    "Include Graphics", "Retain color text", "Merge paragraphs",
                                    "Black and white",  "Retain or Reduce",  "Reduce dpi",
                                    "Page deskew"};
    const reg::Key& product = root_.productKey();
    for (const char* word : words) {
        const std::string base = word;
        const reg::Key job = product.openSubKey(base + "\\Default Job Info", reg::Access::Read);
        // Ends the whole test, since each later check of this job would fail for the same reason.
        ASSERT_TRUE(job) << word;
        for (const auto& [name, type] : jobValues)
            ExpectValue(job, name, type);
        const reg::Key color = product.openSubKey(base + "\\Default\\Color", reg::Access::Read);
        const reg::Key gray = product.openSubKey(base + "\\Default\\Gray", reg::Access::Read);
        const reg::Key bw = product.openSubKey(base + "\\Default\\BW", reg::Access::Read);
        for (const reg::Key* k : {&color, &gray, &bw})
            ExpectValue(*k, "Resolution", D);
        for (const char* name : colour) {
            ExpectValue(color, name, S);
            ExpectValue(gray, name, S);
        }
        ExpectValue(color, "Baohe", S);
        ExpectValue(bw, "Brightness", S);
        // Only these two jobs have a Readiris key, and all values checked in it are dwords.
        if (base == "PDF" || base == "OCR") {
            const reg::Key r = product.openSubKey(base + "\\Readiris", reg::Access::Read);
            for (const char* name : readiris)
                ExpectValue(r, name, D);
        }
        if (base == "COPY") {
            for (const char* name : {"FitIn", "Center", "Scale", "COPYNumber"})
                ExpectValue(job, name, D);
        }
    }
}

TEST_F(InstallTreeTest, SevenJobsLoadReadyToScan) {
    ProgramSettings program;
    ReadStartupSettings(1, root_, program);
    LoadProgramSettings(root_, program);
    auto info = std::make_unique<JobInfo>();
    // The program settings are loaded first because LoadJobSettings takes them as an argument. All
    // seven jobs go into one JobInfo, which the loop further down reads back through job(t).
    for (int t = 0; t < kJobTypeCount; ++t)
        LoadJobSettings(*info, t, root_, program);

    // The folder is the one SetUp put in place of the placeholder, so this also shows that the
    // replacement reached the value.
    EXPECT_STREQ(program.driverPathname, "/opt/pagemint/VirtualScanner.so");
    EXPECT_STREQ(program.productName, "Pagemint");
    EXPECT_STREQ(program.onLineTooltips, "Scanner on line");
    EXPECT_EQ(program.modeIsRadio, 1u);
    EXPECT_EQ(program.previewDpi, 75u);
    EXPECT_LE(program.continueScanMin, program.continueScanMax);
    EXPECT_NE(program.levelShifts.ratioHighlight, 0u);
    // Together with the next check this makes the crop rectangle non-empty: right lies beyond left
    // and bottom beyond top.
    EXPECT_GT(info->cropRight, info->cropLeft);
    EXPECT_GT(info->cropBottom, info->cropTop);
    for (bool enabled : program.jobEnabled)
        EXPECT_TRUE(enabled);

    // Built from the test's private home, so a fixed folder in the installed tree would not match.
    // The closing slash is part of the stored path.
    const std::string documents = (home() / "Documents").string() + "/";
    for (int t = 0; t < kJobTypeCount; ++t) {
        const JobSettings& j = *info->job(t);
        SCOPED_TRACE(JobKeyWord(static_cast<JobType>(t)));
        EXPECT_GT(std::strlen(j.description), 10u);
        EXPECT_NE(std::string(j.preFix), "Image") << "the installed prefix, not the fallback";
        EXPECT_EQ(std::string(j.filePath), documents);
        EXPECT_EQ(j.mode, 2);
        EXPECT_EQ(j.autoCrop, 1u);
        EXPECT_EQ(j.autoDeskew, 1u);
        EXPECT_EQ(j.color.resolution, 300u);
        EXPECT_EQ(j.gray.resolution, 300u);
        EXPECT_EQ(j.bw.resolution, 300u);
        EXPECT_EQ(j.color.gamma, 100);
        EXPECT_EQ(j.jpegQuality, 8);
    }
    EXPECT_EQ(info->copy.fitIn, 1u);
    EXPECT_EQ(info->copy.copyNumber, 1u);
    // A first run's prefix check passes for every job.
    for (int t = 0; t < kJobTypeCount; ++t)
        EXPECT_TRUE(info->job(t)->preFix[0] && info->job(t)->filePath[0]);
}

TEST_F(InstallTreeTest, ButtonTableHasThirteenCodes) {
    const reg::Key id = root_.productKey().openSubKey("ID", reg::Access::Read);
    ASSERT_TRUE(id);
    EXPECT_EQ(id.valueCount(), 13u);
    std::string name;
    for (uint32_t i = 0; i < id.valueCount(); ++i) {
        ASSERT_EQ(id.enumValue(i, name), reg::Ok);
        // The value at index i must hold its code twice, counted from 1: index 0 gives "1,1" and
        // index 12 gives "13,13". The values must therefore be enumerated in the order of their
        // codes.
        EXPECT_EQ(id.readString(name, 80), std::to_string(i + 1) + "," + std::to_string(i + 1));
    }
}

TEST_F(InstallTreeTest, ImageParameterSetsArePresent) {
    // The image parameter sets are read from the user root, not from the product key that holds
    // the jobs.
    const reg::Key& user = root_.userRoot();
    PmGammaRecord gamma;
    ReadDefaultGamma(user, 2, gamma);
    EXPECT_EQ(gamma.master, 1.0) << "neutral: the scanner's own tone stays";

    const reg::Key autoCrop = user.openSubKey(kAutoCropKeyPath, reg::Access::Read);
    PmDetectionRecord record;
    PmBackgroundList list;
    ASSERT_TRUE(ReadDetectionParameters(autoCrop, 0, record, list, true, true));
    ASSERT_EQ(list.count, 1u);
    // The sample glass paints its lid between 24 and 50 in each channel.
    for (int c = 0; c < 3; ++c) {
        // The three checks leave a window per channel: the minimum is at most 24 and the maximum
        // lies from 50 to 99.
        EXPECT_LE(list.entries[0].minimum[c], 24);
        EXPECT_GE(list.entries[0].maximum[c], 50);
        EXPECT_LT(list.entries[0].maximum[c], 100) << "paper must not count as lid";
    }
    EXPECT_GT(record.minWidth, 0u);
    EXPECT_GT(record.minHeight, 0u);

    PmFilterRecord filter;
    ASSERT_TRUE(ReadDeskewFilter(autoCrop, filter));
    int32_t sum = 0;
    for (const auto& row : filter.coefficients)
        for (int32_t c : row)
            sum += c;
    // With a sum equal to the divisor an even area keeps its value: if every pixel is 200, the
    // result is 200 * sum / scale = 200.
    EXPECT_EQ(sum, filter.scale) << "the filter keeps the page's brightness";

    const CutMargins margins = ReadCutMargins(user);
    EXPECT_GT(margins.rotatedX, 0u);
    for (int level = 1; level <= 3; ++level) {
        for (uint32_t dpi : {75u, 150u, 300u, 600u}) {
            // Puts both loop values into one number for the failure message: level 2 at 300 dpi
            // shows as 20300.
            SCOPED_TRACE(level * 10000 + dpi);
            // Starts at 0, so a call that left it unset would fail the lower bound below.
            uint32_t scanDpi = 0;
            PmDescreenRecord descreen;
            PmFilterRecord kernel;
            ASSERT_TRUE(ChooseDescreenSet(user, level, dpi, scanDpi, descreen, kernel));
            // The chosen set may scan finer than was asked, but not coarser and not above 600. A
            // request for 75 may give anything from 75 to 600, one for 600 only 600.
            EXPECT_GE(scanDpi, dpi);
            EXPECT_LE(scanDpi, 600u);
            ASSERT_NE(descreen.filter, nullptr);
            int32_t total = 0;
            for (const auto& row : kernel.coefficients)
                for (int32_t c : row)
                    total += c;
            EXPECT_EQ(total, kernel.scale);
        }
    }
}

// The machine hive the build lays out carries the tree with the program folder filled in.
TEST_F(HiveTest, BuiltMachineHiveHoldsTheTree) {
    // Replaces the private machine hive from SetUp with the one from the build. The test only
    // reads it, and TearDown points the root elsewhere again.
    reg::setHivePath(reg::Root::LocalMachine, PM_PROGRAM_DIR "/machine.reg");
    const reg::Key product =
        reg::Key::open(reg::Root::LocalMachine, std::string(kRootPath) + "\\Orvik Plus\\Pagemint",
                       reg::Access::Read);
    ASSERT_TRUE(product);
    EXPECT_EQ(reg::loadResult(reg::Root::LocalMachine), reg::Ok);
    // Compares with the build's real program folder, so a placeholder left unfilled fails here.
    EXPECT_EQ(product.readString("Driver Pathname", 260),
              std::string(PM_PROGRAM_DIR) + "/VirtualScanner.so");
    // At least eight subkeys are needed; the button table's "ID" is one that is not a job.
    EXPECT_GT(product.subKeyCount(), 7u) << "the seven jobs and more";
}

} // namespace
} // namespace pm::test
