// Output names, the page size text of the last-page line and the delete command's extension
// table: pure rules, checked without a window.
#include <gtest/gtest.h>

#include "scanrun/window/main_window_internal.h"
#include "scanrun/window/output_name.h"
#include "scanrun/window/run_commands.h"

using namespace pm;
using namespace pm::scanrun;

TEST(OutputName, FolderPrefixPaddedNumberAndExtension) {
    struct Case {
        uint16_t number;
        uint32_t digits;
        const char* extension;
        const char* expected;
    } cases[] = {
        {1, 4, "jpg", "/out/Page0001.jpg"},
        {12, 1, "bmp", "/out/Page12.bmp"},
        {7, 9, "png", "/out/Page000000007.png"},
        {3, 4, "", "/out/Page0003."},
        {65535, 2, "tif", "/out/Page65535.tif"},
        {1, 0, "jpg", ""},
        {1, 10, "jpg", ""},
    };
    // The digit count is a minimum width: 12 with one digit stays 12, while 7 with nine digits
    // gets eight zeros in front. Zero or ten digits give an empty name, and an empty extension
    // still leaves the dot.
    for (const Case& c : cases)
        EXPECT_EQ(BuildOutputName("/out/", "Page", c.extension, c.number, c.digits), c.expected)
            << c.number << " with " << c.digits << " digits";

    // The full name, /out/Page0001.jpg, has 17 characters, so a buffer of 12 keeps the first 11
    // and the terminator.
    char small[12];
    BuildOutputName(small, sizeof small, "/out/", "Page", "jpg", 1, 4);
    EXPECT_STREQ(small, "/out/Page00");
    // The limit is ten to the power of the digit count, except that zero digits give 0 and not 1.
    EXPECT_EQ(NumberLimit(1), 10u);
    EXPECT_EQ(NumberLimit(9), 1000000000u);
    EXPECT_EQ(NumberLimit(0), 0u);
}

TEST(OutputName, PageNumberTableKeepsWhatDeliveriesRecorded) {
    ClearPageNumbers();
    SetPageNumber(0, 5);
    SetPageNumber(65535, 9);
    SetPageNumber(65536, 3); // outside: ignored
    // If 65536 were cut to 16 bits, its 3 would have replaced the 5 in entry 0.
    EXPECT_EQ(PageNumber(0), 5);
    EXPECT_EQ(PageNumber(65535), 9);
    EXPECT_EQ(PageNumber(65536), 0);
    ClearPageNumbers();
    EXPECT_EQ(PageNumber(0), 0);
}

TEST(MainWindowText, PageSizeTruncatesToHundredthsOfTheUnit) {
    struct Case {
        uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0B"},
        {1024, "1024B"},
        {1025, "1.00KB"},
        {1536, "1.50KB"},
        {1048576, "1024.00KB"},
        {1048576 + 10486, "1.01MB"},
        {3 * 1073741824ull + 1073741823ull, "3.99GB"},
    };
    // A unit is left only above 1024 of it, so 1024 stays in bytes. 10486 bytes over a megabyte is
    // just past one hundredth.
    for (const Case& c : cases)
        EXPECT_EQ(FormatPageSize(c.bytes), c.text) << c.bytes;
}

TEST(DeleteCommand, ExtensionAndPageFileTypeFollowTheJob) {
    struct Case {
        JobType job;
        uint32_t outPutType;
        const char* extension;
        uint32_t type;
    } cases[] = {
        {JobType::Pdf, 0, "bmp", 0},    {JobType::Ocr, 2, "bmp", 0},  {JobType::Copy, 0, "bmp", 0},
        {JobType::Sorell, 2, "bmp", 0}, {JobType::File, 0, "jpg", 1}, {JobType::File, 1, "bmp", 0},
        {JobType::File, 2, "png", 3},   {JobType::Scan, 3, "bmp", 0}, {JobType::Email, 5, "bmp", 0},
        {JobType::Email, 0, "jpg", 1},  {JobType::Scan, 2, "png", 3},
    };
    for (const Case& c : cases) {
        // The output type counts only for File, Scan and Email: type 2 is png for File but bmp for
        // Ocr.
        const PageFileKind kind = OutputKindForDelete(static_cast<int>(c.job), c.outPutType);
        EXPECT_STREQ(kind.extension, c.extension) << int(c.job) << "/" << c.outPutType;
        EXPECT_EQ(kind.pageFileType, c.type) << int(c.job) << "/" << c.outPutType;
    }
}
