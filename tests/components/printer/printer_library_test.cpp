// The printer library against a private cupsd: the printer list, the printable area and real
// jobs whose output (pages, paper, copies, where the picture lands) is read back from the PDF
// CUPS's filters produced.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

#include "cups_server.h"
#include "pagemint/abi/printer.h"
#include "platform/core/library.h"

namespace pm::test {
namespace {

// A dark picture of the image record's layout: `width` x `height` grey pixels at `dpi`.
struct GreyPicture {
    // One block holds the header followed by the pixels, and image.header points into it. A copied
    // GreyPicture would still point into the first one's memory, so pass it by reference.
    std::vector<uint8_t> memory;
    PmImage image{};
    GreyPicture(int width, int height, int dpi) {
        const int stride = pm_image_stride(PM_IMAGE_GREY, width);
        // A pixel is an index into the palette, and index 0 is black, so zeroed memory is a fully
        // dark picture. The size_t cast keeps stride times height from being computed in int.
        memory.assign(sizeof(PmImageHeader) + static_cast<size_t>(stride) * height, 0);
        // Taken only after assign, because resizing the vector later could move the block and
        // leave this pointer dangling.
        image.header = reinterpret_cast<PmImageHeader*>(memory.data());
        *image.header = {};
        image.header->type = PM_IMAGE_GREY;
        image.header->width = width;
        image.header->height = height;
        image.header->stride = stride;
        image.header->xdpi = image.header->ydpi = dpi;
        for (int i = 0; i < 256; ++i)
            image.header->palette[i][0] = image.header->palette[i][1] =
                image.header->palette[i][2] = static_cast<uint8_t>(i);
    }
};

// The cupsd is shared by the whole suite, while each test loads the library again and gets a
// printer list of its own. A change made on the server therefore reaches later tests.
class PrinterLibraryTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        server = new CupsServer;
        // pm-a must come first, since the first queue added becomes the default that the list test
        // expects. pm-b is tried only after pm-a succeeds, so failure() keeps the first refusal.
        if (server->failure().empty() && server->addPrinter("pm-a"))
            server->addPrinter("pm-b");
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        // A cupsd that cannot start skips the tests instead of failing them. TearDown still runs
        // after a skip, which is why it checks api and list first.
        if (!server->failure().empty())
            GTEST_SKIP() << server->failure();
        ASSERT_TRUE(library.load(PM_PROGRAM_DIR "/Quorel.so")) << library.error();
        auto get = library.function<PrinterGetTableFn>("Printer_Interface");
        ASSERT_NE(get, nullptr);
        api = get();
        list = api->printerList(nullptr, 0);
        ASSERT_NE(list, nullptr);
    }
    void TearDown() override {
        if (api && list)
            api->freeList(list);
    }
    const PmPrinterEntry* entry(const std::string& name) const {
        for (int i = 0; i < list->count; ++i)
            if (name == list->entries[i].name)
                return &list->entries[i];
        return nullptr;
    }

    static CupsServer* server;
    LoadedLibrary library;
    const PrinterApi* api = nullptr;
    PmPrinterList* list = nullptr;
};
CupsServer* PrinterLibraryTest::server = nullptr;

TEST_F(PrinterLibraryTest, ListsTheQueuesWithTheDefaultSelectedOrTheRememberedOne) {
    ASSERT_EQ(list->count, 2);
    EXPECT_STREQ(list->entries[list->selected].name, "pm-a");
    const PmPrinterEntry* b = entry("pm-b");
    ASSERT_NE(b, nullptr);
    EXPECT_NE(std::string(b->driver).find("PDF"), std::string::npos) << b->driver;
    EXPECT_EQ(std::string(b->port), "capture:" + server->outFolder());

    // The remembered name must win over the server's default, pm-a. The old list is freed before
    // the new one takes its place, since TearDown frees only the current one; b is invalid from
    // then on.
    PmPrinterChoice choice{};
    std::strcpy(choice.name, "pm-b");
    api->freeList(list);
    list = api->printerList(&choice, 0);
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list->entries[list->selected].name, "pm-b");
}

TEST_F(PrinterLibraryTest, PrintableAreaOfTheDefaultPaperIsInsideA4) {
    PmPageInfo info{};
    ASSERT_EQ(api->pageInfo(entry("pm-a"), &info), 0);
    // A4 is 2480 x 3508 in 1/300 inch; the driver keeps small margins.
    EXPECT_GT(info.printableWidth, 2200);
    EXPECT_LE(info.printableWidth, 2480);
    EXPECT_GT(info.printableHeight, 3200);
    EXPECT_LE(info.printableHeight, 3508);
    EXPECT_NE(info.settings, nullptr);
    api->releasePageInfo(&info);
    EXPECT_EQ(info.settings, nullptr);
}

// Prints `picture` with the record's options; returns the job's output file.
std::string PrintOne(const PrinterApi* api, const PmPrinterEntry* printer, CupsServer& server,
                     PmPrintRecord& record) {
    const auto before = server.jobsWithOutput();
    // Name, driver and port, in this order. The array lives only as long as this call, so
    // record.printerTexts must be set again before the record is used for another job.
    const char* texts[] = {printer->name, printer->driver, printer->port};
    record.documentName = "COPY Document file";
    record.printerTexts = texts;
    // startJob reports failure with 0, while printPage and finishJob report it with anything else.
    // finishJob gets 0 on this failure path and 1 once the page has been printed.
    if (api->startJob(&record) == 0 || api->printPage(&record) != 0) {
        api->finishJob(&record, 0);
        return {};
    }
    if (api->finishJob(&record, 1) != 0)
        return {};
    // The id is derived, not returned: cupsd counts up from 1, so with outputs 1 and 2 the next
    // job is 3. This holds only while the earlier jobs have all left an output.
    const int id = before.empty() ? 1 : before.back() + 1;
    return server.waitForOutput(id) ? server.output(id) : std::string();
}

TEST_F(PrinterLibraryTest, CopiesScaleFitAndPlacementReachThePrintedPages) {
    // 600 x 300 pixels at 300 dpi: a 2 x 1 inch picture. Rendered back at 20 dpi.
    constexpr int kDpi = 20;
    // The source is 2 x 1 inches and scale is a percentage of that: 50 gives 1 x 0.5 and 200 gives
    // 4 x 2.
    struct Case {
        int copies, scale;
        uint32_t flags;
        double widthIn, heightIn; // printed size; 0: fills the printable width
        bool centred;
    } cases[] = {
        {2, 100, PM_PRINT_BASE | PM_PRINT_SCALE | PM_PRINT_CENTER, 2.0, 1.0, true},
        {1, 50, PM_PRINT_BASE | PM_PRINT_SCALE, 1.0, 0.5, false},
        {1, 200, PM_PRINT_BASE | PM_PRINT_SCALE | PM_PRINT_CENTER, 4.0, 2.0, true},
        {3, 100, PM_PRINT_BASE | PM_PRINT_FIT | PM_PRINT_CENTER, 0, 0, true},
    };
    PmPageInfo info{};
    ASSERT_EQ(api->pageInfo(entry("pm-a"), &info), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "copies " << c.copies << " scale " << c.scale
                                        << " flags " << std::hex << c.flags);
        GreyPicture picture(600, 300, 300);
        PmPrintRecord record{};
        record.width = 600;
        record.height = 300;
        record.copies = c.copies;
        record.scale = c.scale;
        record.flags = c.flags;
        record.image = &picture.image;
        record.pageInfo = &info;
        const std::string pdf = PrintOne(api, entry("pm-a"), *server, record);
        ASSERT_FALSE(pdf.empty()) << record.failure;
        const PdfFacts facts = ReadPdfFacts(pdf);
        EXPECT_EQ(facts.pages, c.copies);
        EXPECT_NEAR(facts.widthPt, 595, 1); // A4
        EXPECT_NEAR(facts.heightPt, 842, 1);
        for (int page = 1; page <= c.copies; ++page) {
            const InkBox ink = FindInk(pdf, page, kDpi);
            ASSERT_GE(ink.right, ink.left) << "blank page " << page;
            // right and bottom are inclusive, hence the + 1. At 20 dpi a width of 2 inches is 40
            // pixels, and the tolerance of 2 pixels is 0.1 inch.
            const int w = ink.right - ink.left + 1, h = ink.bottom - ink.top + 1;
            if (c.widthIn > 0) {
                EXPECT_NEAR(w, c.widthIn * kDpi, 2);
                EXPECT_NEAR(h, c.heightIn * kDpi, 2);
            } else {
                // Fitted: the picture's long side spans the printable width or height.
                EXPECT_GE(std::max(w, h), info.printableWidth * kDpi / 300 - 3);
            }
            if (c.centred) {
                // Compares the blank columns on both sides. On an A4 page about 165 pixels wide, a
                // box from 62 to 101 leaves 62 on the left and 165 - 1 - 101 = 63 on the right.
                EXPECT_NEAR(ink.left, ink.width - 1 - ink.right, 2);
                EXPECT_NEAR(ink.top, ink.height - 1 - ink.bottom, 2);
            } else {
                EXPECT_LT(ink.left, ink.width / 8); // at the top left corner
                EXPECT_LT(ink.top, ink.height / 8);
            }
        }
    }
    api->releasePageInfo(&info);
}

TEST_F(PrinterLibraryTest, AQueueThatRefusesJobsSaysWhy) {
    ASSERT_TRUE(server->run({"cupsreject", "pm-b"}));
    GreyPicture picture(60, 30, 300);
    PmPrintRecord record{};
    record.copies = 1;
    record.scale = 100;
    record.flags = PM_PRINT_BASE | PM_PRINT_SCALE;
    record.image = &picture.image;
    const PmPrinterEntry* b = entry("pm-b");
    const char* texts[] = {b->name, b->driver, b->port};
    record.printerTexts = texts;
    EXPECT_EQ(api->startJob(&record), 0);
    EXPECT_NE(std::string(record.failure).find("accept"), std::string::npos) << record.failure;
    EXPECT_EQ(record.job, nullptr);
    // The server is shared, so the queue must accept jobs again for any test that follows.
    server->run({"cupsaccept", "pm-b"});
}

TEST(PrinterLibraryWithoutServer, GivesNoListSoCopyIsNotOffered) {
    LoadedLibrary library;
    ASSERT_TRUE(library.load(PM_PROGRAM_DIR "/Quorel.so")) << library.error();
    const PrinterApi* api = library.function<PrinterGetTableFn>("Printer_Interface")();
    const char* saved = std::getenv("CUPS_SERVER");
    // setenv may invalidate the pointer getenv returned, so the value is copied before the
    // variable changes.
    const std::string keep = saved ? saved : "";
    ::setenv("CUPS_SERVER", "/nonexistent/pagemint/cups.sock", 1);
    // A non-null start value, so that the final check can pass only if printerList really returned
    // null.
    PmPrinterList* list = reinterpret_cast<PmPrinterList*>(1);
    // libcups keeps its server per thread, read from the environment on first use.
    std::thread([&] { list = api->printerList(nullptr, 0); }).join();
    if (saved)
        ::setenv("CUPS_SERVER", keep.c_str(), 1);
    else
        ::unsetenv("CUPS_SERVER");
    EXPECT_EQ(list, nullptr);
}

} // namespace
} // namespace pm::test
