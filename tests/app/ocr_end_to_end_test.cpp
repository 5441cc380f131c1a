// A searchable PDF as a person makes one: the PDF job set to Tesseract, three pages of the
// sample glass scanned and a fourth turned upside down with the rotate button (a book put on
// the glass the wrong way round), then Deliver. The document must read back sound (qpdf),
// carry the page images as the PDF writer embeds them (the scanned JPEGs byte for byte) and
// give each page's words in reading order to pdftotext, the upside-down page included.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/core/process.h"
#include "platform/core/registry.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/testing.h"
#include "platform/ui/window.h"
#include "scanrun/state/page_list.h"
#include "scanrun/window/main_window_state.h"
#include "settings/settings_root.h"
#include "window_harness.h"

using namespace pm;
using namespace pm::scanrun;
using namespace pm::windowtest;

namespace {

// Runs a tool of the machine by its full path; returns its error output.
std::string RunTool(const std::vector<std::string>& argv, int* code = nullptr) {
    const fs::path errors = fs::temp_directory_path() / ("pm-tool-" + std::to_string(::getpid()));
    Process p = Process::start(argv, {}, nullptr, errors.string());
    const int rc = p ? p.wait() : -1;
    if (code)
        *code = rc;
    const std::string text = ReadText(errors);
    fs::remove(errors);
    return text;
}

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool InOrder(const std::string& text, const std::vector<std::string>& words, std::string* missing) {
    size_t at = 0;
    for (const std::string& word : words) {
        const size_t found = text.find(word, at);
        if (found == std::string::npos) {
            *missing = word;
            return false;
        }
        at = found + word.size();
    }
    return true;
}

} // namespace

TEST(ProgramOcr, PdfJobWithTesseractWritesASearchablePdfOfTheScannedPages) {
    WindowRun run("ocr");
    const fs::path out = run.folder / "out";
    fs::create_directories(out);
    const fs::path kept = run.folder / "kept";
    fs::create_directories(kept);
    run.beforeOpen = [&] {
        reg::Key pdf = TheSettingsRoot().productKey().createSubKey("PDF\\Default Job Info");
        pdf.writeDword("Target", kTesseractTarget);
        pdf.writeDword("All Page to One", 1);
        pdf.writeString("File Path", out.string() + "/");
        pdf.writeString("PreFix", "Book");
    };
    const bool ran = run.run([&](WindowDriver& d) {
        ASSERT_TRUE(d.waitFirstPreview());
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(d.scanPage(kScanColor)) << "page " << i + 1;
        d.command(kRotate180);
        // The scanned JPEGs as they are before delivery, to compare with the document's.
        const auto pages = PageFiles(TheJobInfo());
        for (size_t i = 0; i < 3; ++i)
            fs::copy_file(pages[i], kept / ("p" + std::to_string(i) + ".jpg"));
        d.command(kDeliverButton);
        EXPECT_TRUE(d.waitFor([] { return TheJobInfo().outputCount == 0; }, 300000));
        for (const auto& page : pages)
            EXPECT_FALSE(fs::exists(page)) << page;
    });
    ASSERT_TRUE(ran);

    const fs::path pdf = out / "Book0001.PDF";
    ASSERT_TRUE(fs::exists(pdf));
    int code = -1;
    RunTool({"/usr/bin/qpdf", "--check", pdf.string()}, &code);
    EXPECT_EQ(code, 0) << "qpdf --check";

    // The page images: four JPEGs, the three upright ones exactly the scanned files.
    const fs::path images = run.folder / "img";
    fs::create_directories(images);
    RunTool({"/usr/bin/pdfimages", "-j", pdf.string(), (images / "i").string()}, &code);
    ASSERT_EQ(code, 0);
    for (int i = 0; i < 3; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "i-%03d.jpg", i);
        ASSERT_TRUE(fs::exists(images / name)) << name;
        EXPECT_TRUE(Slurp(images / name) == Slurp(kept / ("p" + std::to_string(i) + ".jpg")))
            << "page " << i + 1 << " was re-encoded";
    }
    EXPECT_TRUE(fs::exists(images / "i-003.jpg"));

    // The text: each page's opening words in reading order, the turned page's too.
    const std::vector<std::string> words = {"ON",    "PAPER", "AND",      "LIGHT", "Chapter",
                                            "Three", "The",   "Patience", "of",    "Paper"};
    for (int page = 1; page <= 4; ++page) {
        const fs::path text = run.folder / ("page" + std::to_string(page) + ".txt");
        RunTool({"/usr/bin/pdftotext", "-f", std::to_string(page), "-l", std::to_string(page),
                 pdf.string(), text.string()},
                &code);
        ASSERT_EQ(code, 0);
        std::string missing;
        const std::string found = ReadText(text);
        EXPECT_TRUE(InOrder(found, words, &missing))
            << "page " << page << " lacks " << missing << "\n"
            << found;
    }
}

// The OCR job with Tesseract as a person uses it: two pages to text files, one file a page;
// the scanner's delete button then removes the last page's file (found through the number
// table, not the panel's prefix) and nothing else; a third page to hOCR.
TEST(ProgramOcr, OcrJobWritesTextAndHocrAndDeleteRemovesTheLastPagesFile) {
    WindowRun run("ocr-text");
    const fs::path out = run.folder / "out";
    fs::create_directories(out);
    run.beforeOpen = [&] {
        reg::Key ocr = TheSettingsRoot().productKey().createSubKey("OCR\\Default Job Info");
        ocr.writeDword("Target", kTesseractTarget);
        ocr.writeDword("OutPutType", 1);
        ocr.writeDword("All Page to One", 0);
        ocr.writeString("Tesseract Language", "eng");
        ocr.writeString("File Path", out.string() + "/");
        ocr.writeString("PreFix", "Book");
    };
    const std::vector<std::string> words = {"ON", "PAPER", "AND", "LIGHT", "Chapter", "Three"};
    const bool ran = run.run([&](WindowDriver& d) {
        ASSERT_TRUE(d.waitFirstPreview());
        const int job = static_cast<int>(JobType::Ocr);
        ui::Hwnd list = d.item(kJobList);
        ASSERT_GE(ui::listFindData(list, job), 0);
        ui::testing::selectItem(list, ui::listFindData(list, job));
        ASSERT_TRUE(d.waitFor([&] { return d.panel(job) && ui::isWindowShown(d.panel(job)); }));
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(d.scanPage(kScanColor)) << "page " << i + 1;
        d.command(kDeliverButton);
        ASSERT_TRUE(d.waitFor([] { return TheJobInfo().outputCount == 0; }, 300000));
        for (const char* name : {"Book0001.txt", "Book0002.txt"}) {
            std::string missing;
            const std::string text = ReadText(out / name);
            EXPECT_TRUE(InOrder(text, words, &missing)) << name << " lacks " << missing << "\n"
                                                        << text;
        }
        ui::setItemText(d.panel(job), kPanelPrefix, "Other");
        d.send(kDeleteButton);
        EXPECT_FALSE(fs::exists(out / "Book0002.txt"));
        EXPECT_TRUE(fs::exists(out / "Book0001.txt"));

        ui::Hwnd format = ui::getDlgItem(d.panel(job), kPanelFormat);
        ASSERT_GE(ui::listFindData(format, 2), 0);
        ui::testing::selectItem(format, ui::listFindData(format, 2));
        ui::setItemText(d.panel(job), kPanelPrefix, "Book");
        ASSERT_TRUE(d.scanPage(kScanColor));
        d.command(kDeliverButton);
        ASSERT_TRUE(d.waitFor([] { return TheJobInfo().outputCount == 0; }, 300000));
        const std::string hocr = ReadText(out / "Book0001.html");
        EXPECT_NE(hocr.find("class='ocr_page'"), std::string::npos) << hocr.substr(0, 400);
        EXPECT_NE(hocr.find("ocrx_word"), std::string::npos);
        EXPECT_NE(hocr.find(">Chapter<"), std::string::npos);
    });
    EXPECT_TRUE(ran);
}

// Pictures of the PDF and OCR panels with Tesseract chosen, kept in the build folder
// ("screenshots/") for a person to look at.
TEST(ProgramOcr, ScreenshotsOfThePanelsWithTesseractChosen) {
    const fs::path folder = fs::path(PM_BINARY_DIR) / "screenshots";
    fs::create_directories(folder);
    WindowRun run("ocr-shots");
    run.beforeOpen = [] {
        for (const char* job : {"PDF", "OCR"}) {
            reg::Key key = TheSettingsRoot().productKey().createSubKey(std::string(job) +
                                                                       "\\Default Job Info");
            key.writeDword("Target", kTesseractTarget);
            key.writeString("Tesseract Language", "eng");
        }
    };
    const bool ran = run.run([&](WindowDriver& d) {
        ASSERT_TRUE(d.waitFirstPreview());
        ui::Hwnd list = d.item(kJobList);
        for (int job : {1, 0}) {
            ASSERT_GE(ui::listFindData(list, static_cast<uint32_t>(job)), 0) << "job " << job;
            ui::testing::selectItem(list, ui::listFindData(list, static_cast<uint32_t>(job)));
            ASSERT_TRUE(d.waitFor([&] { return d.panel(job) && ui::isWindowShown(d.panel(job)); }));
            ui::Hwnd target = ui::getDlgItem(d.panel(job), kPanelTarget);
            const auto chosen = ui::listData(target, ui::listSelection(target));
            EXPECT_EQ(chosen.value_or(0), kTesseractTarget);
            EXPECT_TRUE(ui::isWindowEnabled(ui::getDlgItem(d.panel(job), kPanelEngineOptions)));
            const std::string word(JobKeyWord(static_cast<JobType>(job)));
            EXPECT_TRUE(ui::testing::saveScreenshot(
                d.main(), (folder / ("main-" + word + "-tesseract.png")).string()));
        }
        // The engine's language dialog, from the OCR panel's "..." button, under its own title.
        ui::Hwnd panel = d.panel(static_cast<int>(JobType::Ocr));
        ui::postMessage(panel, ui::WM_COMMAND, ui::makeWParam(kPanelEngineOptions, ui::BN_CLICKED),
                        ui::toLParam(ui::getDlgItem(panel, kPanelEngineOptions)));
        ui::Hwnd dialog;
        ASSERT_TRUE(d.waitFor([&] {
            for (ui::Hwnd h : ui::topLevelWindows())
                if (ui::isDialog(h) && ui::isModalLoopRunning(h) && h != d.main())
                    dialog = h;
            return static_cast<bool>(dialog);
        }));
        EXPECT_EQ(ui::windowText(dialog), "Tesseract languages");
        EXPECT_TRUE(ui::testing::saveScreenshot(
            dialog, (folder / "tesseract-language-dialog.png").string()));
        ui::postMessage(dialog, ui::WM_COMMAND, ui::makeWParam(ui::IDOK, ui::BN_CLICKED),
                        ui::toLParam(ui::getDlgItem(dialog, ui::IDOK)));
        EXPECT_TRUE(d.waitFor([&] { return !ui::isWindow(dialog); }));
    });
    EXPECT_TRUE(ran);
}
