// The parameter-set readers over real hive files, and the two that call the image libraries,
// with the real libraries loaded by path.
#include <dlfcn.h>

#include <cstring>
#include <memory>

#include "imaging/params/parameter_sets.h"
#include "tests/settings/hive_fixture.h"

namespace pm::test {
namespace {

// Each test writes a small hive, opens it through the fixture and checks what a reader makes of
// its values, including missing, overlong and odd ones. Open must come first, since it supplies
// the settings root that AutoCrop and the readers work from, and root_ must be closed before
// another hive is opened in the same test. Output records are often filled with junk beforehand to
// show that a reader sets every field it answers for. LibraryTest adds the two real image
// libraries and checks the functions that read a parameter set and pass it to them, including who
// owns the image afterwards.
class ParameterSetsTest : public HiveTest {
  protected:
    // Writes the hive (sections relative to the settings root) and opens it.
    const reg::Key& Open(const std::string& body) {
        WriteUserHive("[\\Orvik Plus\\Pagemint]\n" + body);
        OpenRoot();
        // The reference is to a key held by root_, so it must not be used after root_.close().
        return root_.userRoot();
    }
    reg::Key AutoCrop() { return root_.userRoot().openSubKey(kAutoCropKeyPath, reg::Access::Read); }
};

TEST_F(ParameterSetsTest, DefaultGamma) {
    // The text lists master, red, green and blue in percent: "100,90,110,80" gives red 0.9, green
    // 1.1, blue 0.8 and master 1. Missing or unreadable parts count as 100. Mode 1 reads a single
    // master value and mode 0 reads nothing. A set in which everything is 100 changes nothing and
    // is reported as absent.
    struct Case {
        int mode;
        const char* value; // text of the mode's value, or null for none
        bool present;
        PmGammaRecord expected; // red, green, blue, master
    };
    const Case cases[] = {
        {2, "100,100,100,100", false, {1, 1, 1, 1}},
        {2, "120,100,100,100", true, {1, 1, 1, 1.2}},
        {2, "100,90,110,80", true, {0.9, 1.1, 0.8, 1}},
        {2, "120", true, {1, 1, 1, 1.2}},
        {2, ",90", true, {0.9, 1, 1, 1}},
        {2, " 50 , x ,100", true, {1, 1, 1, 0.5}},
        {2, "", false, {1, 1, 1, 1}},
        {2, nullptr, false, {1, 1, 1, 1}},
        {1, "80", true, {1, 1, 1, 0.8}},
        {1, "100", false, {1, 1, 1, 1}},
        {1, nullptr, false, {1, 1, 1, 1}},
        {0, "80", false, {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + (c.value ? c.value : "(none)"));
        std::string body = "[\\KARST\\Reflection Front]\n";
        if (c.value) {
            // Mode 0 gets a Gray value too, which shows that the mode and not a missing value
            // makes it absent.
            const char* name = c.mode == 2 ? "Default Gamma - Color" : "Default Gamma - Gray";
            body += std::string("\"") + name + "\"=\"" + c.value + "\"\n";
        }
        const reg::Key& user = Open(body);
        // Left unset on purpose: the reader must fill in ones even when it returns false.
        PmGammaRecord gamma;
        EXPECT_EQ(ReadDefaultGamma(user, c.mode, gamma), c.present);
        EXPECT_DOUBLE_EQ(gamma.red, c.expected.red);
        EXPECT_DOUBLE_EQ(gamma.green, c.expected.green);
        EXPECT_DOUBLE_EQ(gamma.blue, c.expected.blue);
        EXPECT_DOUBLE_EQ(gamma.master, c.expected.master);
        root_.close();
    }
}

TEST_F(ParameterSetsTest, GammaTextLongerThanItsBufferIsAbsent) {
    // The text is 94 characters long. Were it cut instead of refused, the leading 120 would still
    // be read and the result would be true.
    const reg::Key& user = Open("[\\KARST\\Reflection Front]\n\"Default Gamma - Color\"=\"120," +
                                std::string(90, '1') + "\"\n");
    PmGammaRecord gamma;
    EXPECT_FALSE(ReadDefaultGamma(user, 2, gamma));
}

TEST_F(ParameterSetsTest, BackgroundListTakesFiveInEnumerationOrder) {
    std::string body = "[\\KARST\\Reflection Front\\Auto Crop\\Background]\n";
    // Seven names in no alphabetical order: sorting them would change which five are kept and the
    // order of their values.
    const char* names[] = {"Lid", "Shadow", "a", "Z", "Edge", "Sixth", "Seventh"};
    for (int i = 0; i < 7; ++i) {
        body +=
            std::string("[\\KARST\\Reflection Front\\Auto Crop\\Background\\") + names[i] + "]\n";
        char line[200];
        // Entry i gets i as its red minimum and 100 + i as its red maximum, so each entry shows
        // which key it came from. The blue maximum 0x1ff does not fit a byte, and 0xff is what
        // remains.
        std::snprintf(line, sizeof line,
                      "\"Minimum - Red\"=dword:%08x\n\"Maxmum - Red\"=dword:%08x\n"
                      "\"Maxmum - Blue\"=dword:000001ff\n",
                      i, 100 + i);
        body += line;
    }
    Open(body);
    PmBackgroundList list;
    // The junk bytes show that the missing values and the zero fields are really written.
    std::memset(&list, 0xAB, sizeof list);
    ASSERT_TRUE(ReadBackgroundList(AutoCrop(), list));
    ASSERT_EQ(list.count, 5u);
    for (uint32_t i = 0; i < 5; ++i) {
        const PmBackgroundEntry& e = list.entries[i];
        EXPECT_EQ(e.minimum[0], i);
        EXPECT_EQ(e.minimum[1], 0) << "a missing value counts as 0";
        EXPECT_EQ(e.maximum[0], 100 + i);
        EXPECT_EQ(e.maximum[2], 0xFF) << "the low byte";
        for (int z = 0; z < 3; ++z)
            EXPECT_EQ(e.zero1[z] | e.zero2[z], 0);
    }
}

TEST_F(ParameterSetsTest, WithoutBackgroundTheListFails) {
    Open("[\\KARST\\Reflection Front\\Auto Crop]\n\"Min. Width\"=dword:00000064\n");
    PmBackgroundList list;
    // A count other than 0 beforehand shows that a failed read also empties the list.
    list.count = 3;
    EXPECT_FALSE(ReadBackgroundList(AutoCrop(), list));
    EXPECT_EQ(list.count, 0u);
    EXPECT_FALSE(ReadBackgroundList(reg::Key(), list));
}

TEST(BackgroundGrey, WeighsRedFiftyNine) {
    PmBackgroundList list{};
    list.count = 2;
    list.entries[0] = {{100, 50, 10}, {}, {255, 255, 255}, {}};
    list.entries[1] = {{0, 0, 100}, {}, {0, 100, 0}, {}};
    ConvertBackgroundToGrey(list);
    // Red weighs 59, green 30 and blue 11 percent. For 100, 50, 10 that is 59 + 15 + 1.1, cut to
    // 75; pure blue 100 gives 11 and pure green 100 gives 30. All three channels receive the grey
    // value, so later code can go on reading any of them.
    const uint8_t expected[2][2] = {{75, 255}, {11, 30}};
    for (int i = 0; i < 2; ++i)
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(list.entries[i].minimum[c], expected[i][0]);
            EXPECT_EQ(list.entries[i].maximum[c], expected[i][1]);
        }
}

TEST_F(ParameterSetsTest, DetectionRecord) {
    Open(R"([\KARST\Reflection Front\Auto Crop]
"Min. Width"=dword:0000012c
"Min. Height"=dword:00000190
"Shift for StdDev-X"=dword:00000003
"Shift for StdDev-Y"=dword:00000004
"StdDev for Keep Crop-R"=dword:000005dc
"StdDev for Keep Crop-B"=dword:000007d0
"Transparency Crop Shift-X"=dword:00000009
"Transparency Shift Shadow"=dword:00000008
[\KARST\Reflection Front\Auto Crop\Background\Lid]
"Maxmum - Red"=dword:00000046
)");
    struct Case {
        int source;
        bool deskew, keepCrop, crop;
    };
    // Source 0 reads no transparency values, while 1 and 2 do. The three switches also vary, so
    // that each is seen both on and off.
    for (const Case c : {Case{0, true, true, true}, Case{0, false, false, false},
                         Case{1, true, true, true}, Case{2, false, true, true}}) {
        // The trace number packs the case: 111 is source 1 with deskew and keepCrop on.
        SCOPED_TRACE(c.source * 100 + c.deskew * 10 + c.keepCrop);
        PmDetectionRecord r;
        std::memset(&r, 0xCD, sizeof r);
        PmBackgroundList list;
        ASSERT_TRUE(
            ReadDetectionParameters(AutoCrop(), c.source, r, list, c.deskew, c.keepCrop, c.crop));
        const bool transparency = c.source == 1 || c.source == 2;
        EXPECT_EQ(r.size, sizeof(PmDetectionRecord));
        EXPECT_EQ(r.transparency, transparency ? 1u : 0u);
        EXPECT_EQ(r.transparencyShiftX, transparency ? 9u : 0u);
        EXPECT_EQ(r.transparencyShiftShadow, transparency ? 8u : 0u);
        EXPECT_EQ(r.secondTransparencyShiftY, 0u);
        // The record points at the caller's list and holds no copy, so the list must live as long
        // as the record.
        EXPECT_EQ(r.background, &list);
        EXPECT_EQ(list.count, 1u);
        EXPECT_EQ(list.entries[0].maximum[0], 0x46);
        EXPECT_EQ(r.minWidth, 300u);
        EXPECT_EQ(r.minHeight, 400u);
        EXPECT_EQ(r.zero, 0u);
        EXPECT_EQ(r.deskew, c.deskew ? 1u : 0u);
        EXPECT_EQ(r.one, 1u);
        EXPECT_EQ(r.shiftStdDevX, 3u);
        EXPECT_EQ(r.shiftStdDevY, 4u);
        // The hive stores thousandths: 0x5dc is 1500 and becomes 1.5. With keepCrop on, the stored
        // values are ignored and 0 is used; green has no value and is 0 either way.
        EXPECT_DOUBLE_EQ(r.keepCropStdDevR, c.keepCrop ? 0.0 : 1.5);
        EXPECT_DOUBLE_EQ(r.keepCropStdDevG, 0.0);
        EXPECT_DOUBLE_EQ(r.keepCropStdDevB, c.keepCrop ? 0.0 : 2.0);
        EXPECT_EQ(r.crop, c.crop ? 1u : 0u);
        EXPECT_EQ(r.further, 0u);
    }
}

TEST_F(ParameterSetsTest, CutMargins) {
    const reg::Key& user = Open(R"([\KARST\Reflection Front]
"Auto Deskew No-Rotate Cutted-X"=dword:0000001e
"Auto Deskew Cutted-Y"=dword:00000014
)");
    const CutMargins m = ReadCutMargins(user);
    EXPECT_EQ(m.noRotateX, 30u);
    EXPECT_EQ(m.noRotateY, 0u);
    EXPECT_EQ(m.rotatedX, 0u);
    EXPECT_EQ(m.rotatedY, 20u);
    // Margins are in tenths of a millimetre, 254 to the inch, and fractions are dropped: 30 x 300
    // / 254 is 35.4 and gives 35.
    EXPECT_EQ(MarginPixels(30, 300), 35);
    EXPECT_EQ(MarginPixels(254, 600), 600);
    EXPECT_EQ(MarginPixels(0, 300), 0);
    // 3000000 x 2400 is 7200000000, more than 32 bits hold, so the multiplication must be done in
    // a wider type before the division.
    EXPECT_EQ(MarginPixels(3000000, 2400), 28346456) << "the product passes 32 bits";
    root_.close();
    const CutMargins none = ReadCutMargins(Open(""));
    EXPECT_EQ(none.noRotateX | none.noRotateY | none.rotatedX | none.rotatedY, 0u);
}

TEST_F(ParameterSetsTest, DeskewFilterText) {
    struct Case {
        const char* text;
        bool present;
        uint32_t size5x5;
        int32_t scale;
        std::vector<int32_t> rows; // first three places of the first three rows, or all 25
    };
    // The text gives the size, the scale and then the coefficients row by row. A leading 3 selects
    // 3 x 3, even in "35", while "x" ends up as 5 x 5 with scale 0. Coefficients the text does not
    // supply are 0.
    const Case cases[] = {
        {"3,16,1,2,1,2,4,2,1,2,1", true, 0, 16, {1, 2, 1, 2, 4, 2, 1, 2, 1}},
        {"3,8,0,-1,0,-1,12,-1,0,-1,0", true, 0, 8, {0, -1, 0, -1, 12, -1, 0, -1, 0}},
        {"35,2,1", true, 0, 2, {1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"5,1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25",
         true,
         1,
         1,
         {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
          14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25}},
        {"x", true, 1, 0, std::vector<int32_t>(25, 0)},
        {"", false, 0, 0, {}},
        {nullptr, false, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(none)");
        std::string body = "[\\KARST\\Reflection Front\\Auto Crop]\n";
        if (c.text)
            body += std::string("\"Filter for Auto Deskew\"=\"") + c.text + "\"\n";
        Open(body);
        PmFilterRecord f;
        // Junk in all 25 places shows that those outside a 3 x 3 kernel are cleared.
        std::memset(&f, 0x5A, sizeof f);
        ASSERT_EQ(ReadDeskewFilter(AutoCrop(), f), c.present);
        if (c.present) {
            EXPECT_EQ(f.size5x5, c.size5x5);
            EXPECT_EQ(f.scale, c.scale);
            const int side = c.size5x5 ? 5 : 3;
            for (int r = 0; r < 5; ++r)
                for (int k = 0; k < 5; ++k) {
                    // The expected values are packed by the kernel's own side, while the record
                    // always has rows of five. For 3 x 3, row 1 and column 1 is rows[4], the
                    // centre.
                    const bool used = r < side && k < side;
                    EXPECT_EQ(f.coefficients[r][k], used ? c.rows[r * side + k] : 0)
                        << r << "," << k;
                }
        }
        root_.close();
    }
}

TEST_F(ParameterSetsTest, DescreenSetChoice) {
    // Descreen filters are stored as bytes, not text: 03 is the size, 0x10 the scale 16, and nine
    // coefficients follow.
    const std::string filter3 = "\"Filter\"=hex:03,10,01,02,01,02,04,02,01,02,01\n";
    // The keys are laid out so that a wrong choice shows in the scan resolution. At level 2 and
    // 300, set 175 gives 600 (0x258), but 133 would give 400 (0x190). At level 1, 0085 would give
    // 800 (0x320), where 85 has no value and falls back to the request.
    const std::string body = "[\\KARST\\Descreen\\133]\n[\\KARST\\Descreen\\133\\300]\n"
                             "\"Scan DPI\"=dword:00000190\n"
                             "[\\KARST\\Descreen\\175]\n"
                             "[\\KARST\\Descreen\\175\\200]\n\"Scan DPI\"=dword:00000190\n" +
                             filter3 +
                             "[\\KARST\\Descreen\\175\\300]\n\"Scan DPI\"=dword:00000258\n"
                             "\"Apply Unsharp\"=dword:00000001\n" +
                             filter3 +
                             "[\\KARST\\Descreen\\175\\600]\n\"Scan DPI\"=dword:00000258\n"
                             "[\\KARST\\Descreen\\85]\n[\\KARST\\Descreen\\85\\200]\n"
                             "[\\KARST\\Descreen\\0085]\n[\\KARST\\Descreen\\0085\\200]\n"
                             "\"Scan DPI\"=dword:00000320\n"
                             "[\\KARST\\Descreen\\200]\n";
    const reg::Key& user = Open(body);
    struct Case {
        int level;
        uint32_t requested;
        bool applies;
        uint32_t scanDpi;
    };
    const Case cases[] = {
        {0, 300, false, 300}, // level 0: never
        {2, 300, true, 600},  // 150 -> 175 (not 133), 300 -> 300
        {2, 150, true, 400},  // 150 -> 200
        {2, 250, true, 600},  // 250 -> 300
        {2, 601, false, 601}, // nothing at or above 601
        {1, 200, true, 200},  // 85 and 0085 tie: the first wins; it has no "Scan DPI"
        {3, 200, false, 200}, // 200 has no resolution keys
        {4, 300, false, 300}, // no such level
        {-1, 300, false, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.level) + " " + std::to_string(c.requested));
        // Starting from 0 shows that the scan resolution is also set when no set applies; it is
        // then the requested one.
        uint32_t scanDpi = 0;
        PmDescreenRecord record;
        PmFilterRecord filter;
        EXPECT_EQ(ChooseDescreenSet(user, c.level, c.requested, scanDpi, record, filter),
                  c.applies);
        EXPECT_EQ(scanDpi, c.scanDpi);
        if (c.applies) {
            // The output resolution is what was asked for, not the key's name: a request for 250
            // uses key 300 but records 250.
            EXPECT_EQ(record.outputXdpi, c.requested);
            EXPECT_EQ(record.outputYdpi, c.requested);
        }
    }
    uint32_t scanDpi = 0;
    PmDescreenRecord record;
    PmFilterRecord filter;
    ASSERT_TRUE(ChooseDescreenSet(user, 2, 300, scanDpi, record, filter));
    EXPECT_EQ(record.applyUnsharp, 1u);
    // The record refers to the caller's filter, which therefore has to outlive it.
    ASSERT_EQ(record.filter, &filter);
    EXPECT_EQ(filter.size5x5, 0u);
    EXPECT_EQ(filter.scale, 16);
    EXPECT_EQ(filter.coefficients[1][1], 4);
    EXPECT_EQ(filter.coefficients[2][2], 1);
    EXPECT_EQ(filter.coefficients[0][3], 0);
    // The record and filter are used again on purpose: the pointer and the unsharp flag from the
    // set before must be cleared, because set 600 has neither value.
    ASSERT_TRUE(ChooseDescreenSet(user, 2, 600, scanDpi, record, filter));
    EXPECT_EQ(record.filter, nullptr) << "no \"Filter\": the library's own low-pass";
    EXPECT_EQ(record.applyUnsharp, 0u);
}

TEST_F(ParameterSetsTest, DescreenWithoutItsKeyScansAsAsked) {
    const reg::Key& user = Open("");
    uint32_t scanDpi = 0;
    PmDescreenRecord record;
    PmFilterRecord filter;
    EXPECT_FALSE(ChooseDescreenSet(user, 1, 300, scanDpi, record, filter));
    // The caller can scan at this value without looking at the result, since it equals the
    // request.
    EXPECT_EQ(scanDpi, 300u);
}

TEST_F(ParameterSetsTest, DefaultSaturation) {
    const reg::Key& user = Open(R"([\KARST\Reflection Front]
"Default Saturation"=dword:00000014
[\KARST\Positive Front]
"Default Saturation"=dword:ffffffe2
[\KARST\ADF]
)");
    // Values are signed hundredths: 0x14 is 20 and gives 0.2, and 0xffffffe2 is -30 and gives
    // -0.3. A source without a value gives 0.
    const std::pair<int, double> cases[] = {{0, 0.2}, {1, -0.3}, {3, 0.0},
                                            {2, 0.0}, {5, 0.0},  {-1, 0.0}};
    for (const auto& [source, value] : cases) {
        PmSaturationRecord r;
        // The result is false when there is nothing to apply, but the record is still filled with
        // zeros.
        EXPECT_EQ(ReadDefaultSaturation(user, source, r), value != 0.0) << source;
        EXPECT_DOUBLE_EQ(r.values[0], value);
        EXPECT_DOUBLE_EQ(r.values[1] + r.values[2] + r.values[3], 0.0);
    }
}

// ---- with the real image libraries ------------------------------------------------------

class LibraryTest : public ParameterSetsTest {
  protected:
    // The hive fixture comes first, then both libraries are loaded, and each is initialised with a
    // version before a test uses its table. A failed ASSERT ends SetUp early, and TearDown still
    // runs.
    void SetUp() override {
        ParameterSetsTest::SetUp();
        imageLibHandle_ = ::dlopen(PM_PROGRAM_DIR "/ImageLib.so", RTLD_NOW | RTLD_LOCAL);
        karstHandle_ = ::dlopen(PM_PROGRAM_DIR "/KARST.so", RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(imageLibHandle_, nullptr) << ::dlerror();
        ASSERT_NE(karstHandle_, nullptr) << ::dlerror();
        imageLib_ =
            reinterpret_cast<ImageLibGetTableFn>(::dlsym(imageLibHandle_, "IL_GetFunctionTable"))();
        karst_ =
            reinterpret_cast<KarstGetTableFn>(::dlsym(karstHandle_, "KARST_GetFunctionTable"))();
        const PmVersion ilVersion{{2, 1, 0, 1}}, karstVersion{{1, 1, 0, 0}};
        ASSERT_EQ(imageLib_->initialise(&ilVersion), 0);
        ASSERT_EQ(karst_->initialise(&karstVersion), 0);
    }
    void TearDown() override {
        // A handle is null when its library did not load. The function tables belong to the loaded
        // libraries, so a test must release its images before this point.
        if (karstHandle_)
            ::dlclose(karstHandle_);
        if (imageLibHandle_)
            ::dlclose(imageLibHandle_);
        ParameterSetsTest::TearDown();
    }
    // An 8 x 8 image: grey with every sample `value`, or colour with every pixel a muted
    // orange (red 150, green 120, blue 100).
    PmImage* MakeImage(int32_t type, uint8_t value) {
        // The stride depends on the type, and rows are reached through pm_image_row, so padding at
        // the end of a row does no harm.
        const int32_t stride = pm_image_stride(type, 8);
        PmImage* image = imageLib_->createImage(0, type, 0, 8, stride, 8, 300, 300, 1, 1, 7, 0);
        if (!image)
            return nullptr;
        for (int y = 0; y < 8; ++y) {
            uint8_t* row = pm_image_row(image, y);
            for (int x = 0; x < 8; ++x) {
                if (type == PM_IMAGE_GREY) {
                    row[x] = value;
                } else {
                    // Colour samples are stored blue first, three bytes to a pixel. `value` has no
                    // effect on colour images.
                    row[3 * x] = 100;     // blue
                    row[3 * x + 1] = 120; // green
                    row[3 * x + 2] = 150; // red
                }
            }
        }
        return image;
    }
    void* imageLibHandle_ = nullptr;
    void* karstHandle_ = nullptr;
    const ImageLibApi* imageLib_ = nullptr;
    const KarstApi* karst_ = nullptr;
};

TEST_F(LibraryTest, DeskewFilterRunsThroughTheImageLibrary) {
    Open("[\\KARST\\Reflection Front\\Auto Crop]\n"
         "\"Filter for Auto Deskew\"=\"3,1,0,0,0,0,2,0,0,0,0\"\n");
    PmImage* image = MakeImage(PM_IMAGE_GREY, 60);
    ASSERT_NE(image, nullptr);
    // The kernel has scale 1 and a centre of 2 with zeros around it, so 60 becomes 120. The call
    // takes over the input when it returns a new image, which is why the test releases only the
    // result.
    PmImage* filtered = ApplyDeskewFilter(imageLib_, image, AutoCrop(), nullptr, nullptr);
    ASSERT_NE(filtered, nullptr);
    EXPECT_NE(filtered, image) << "a new image; the input was released";
    EXPECT_EQ(pm_image_row(filtered, 4)[4], 120) << "the kernel doubles every sample";
    imageLib_->releaseImage(filtered);
}

TEST_F(LibraryTest, WithoutAFilterThePageComesBackUnchanged) {
    Open("[\\KARST\\Reflection Front\\Auto Crop]\n");
    PmImage* image = MakeImage(PM_IMAGE_GREY, 60);
    ASSERT_NE(image, nullptr);
    // Getting the same pointer back means that nothing was released and the caller still owns the
    // image. That also holds without a library table, so one release at the end is right.
    EXPECT_EQ(ApplyDeskewFilter(imageLib_, image, AutoCrop(), nullptr, nullptr), image);
    EXPECT_EQ(ApplyDeskewFilter(nullptr, image, AutoCrop(), nullptr, nullptr), image);
    EXPECT_EQ(pm_image_row(image, 4)[4], 60);
    imageLib_->releaseImage(image);
}

TEST_F(LibraryTest, DefaultSaturationRunsThroughKarst) {
    const reg::Key& user =
        Open("[\\KARST\\Reflection Front]\n\"Default Saturation\"=dword:00000032\n");
    PmImage* image = MakeImage(PM_IMAGE_COLOUR, 200);
    ASSERT_NE(image, nullptr);
    PmImage* result = ApplyDefaultSaturation(karst_, imageLib_, image, user);
    ASSERT_NE(result, nullptr);
    // This is pixel 3 of row 3, with blue at px[0] and red at px[2]. They start 50 apart, and a
    // saturation of 0.5 (0x32 is 50) must widen that gap.
    const uint8_t* px = pm_image_row(result, 3) + 3 * 3;
    EXPECT_GT(px[2] - px[0], 150 - 100) << "the colour moves away from grey";
    EXPECT_NE(result, image);
    imageLib_->releaseImage(result);

    // `user` refers to a key of the root closed here, so the second half works with the new
    // reference.
    root_.close();
    const reg::Key& none = Open("[\\KARST\\Reflection Front]\n");
    PmImage* plain = MakeImage(PM_IMAGE_COLOUR, 200);
    // With no value stored there is nothing to apply, and the image comes back untouched and still
    // belongs to the test.
    EXPECT_EQ(ApplyDefaultSaturation(karst_, imageLib_, plain, none), plain);
    imageLib_->releaseImage(plain);
}

} // namespace
} // namespace pm::test
