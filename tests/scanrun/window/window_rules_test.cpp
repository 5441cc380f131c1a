// The page size text of the last-page line and the delete command's extension table: pure
// rules, checked without a window.
#include <gtest/gtest.h>

#include "scanrun/window/main_window_internal.h"
#include "scanrun/window/run_commands.h"

using namespace pm;
using namespace pm::scanrun;

// A unit is left only above 1024 of it, so 1024 stays in bytes and 1048576 in KB. The sums sit at
// the edges: a hundredth of a megabyte is 10485.76 bytes, so 10486 is the first whole number to
// show 1.01MB, and rounding would turn 3.99GB into 4.00GB.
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
    for (const Case& c : cases)
        EXPECT_EQ(FormatPageSize(c.bytes), c.text) << c.bytes;
}

// Only File, Scan and Email follow the output type: 0 gives jpg, 2 gives png, the others tried
// give bmp. Ocr and Sorell are tried with 2, Pdf and Copy with 0, to show that they stay at bmp.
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
        const PageFileKind kind = OutputKindForDelete(static_cast<int>(c.job), c.outPutType);
        EXPECT_STREQ(kind.extension, c.extension) << int(c.job) << "/" << c.outPutType;
        EXPECT_EQ(kind.pageFileType, c.type) << int(c.job) << "/" << c.outPutType;
    }
}
