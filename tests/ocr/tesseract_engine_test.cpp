// Recognition through libtesseract: the words of a real page in reading order, the model
// loaded once per worker for many pages, a page scanned upside down found and turned, and a
// page that cannot be read reported without stopping the others.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include <leptonica/allheaders.h>

#include "ocr/tesseract_engine.h"
#include "ocr/tesseract_languages.h"
#include "ocr_test_pages.h"
#include "platform/core/process.h"

namespace fs = std::filesystem;
using namespace pm::ocr;

namespace pm::ocrtest {

// The file name carries the resolution, so the default gives page-300.png and another dpi in the
// same folder gets its own file. A page that already exists is returned without starting glassgen
// again, which lets tests sharing a folder share the drawing.
std::string SamplePage(const std::string& folder, int dpi) {
    const std::string path = folder + "/page-" + std::to_string(dpi) + ".png";
    if (!fs::exists(path)) {
        // glassgen picks the offscreen platform itself when none is set.
        pm::Process glassgen =
            pm::Process::start({PM_GLASSGEN, "--page", path, std::to_string(dpi)});
        // EXPECT is used because an ASSERT macro can only return from a void function. A process
        // that did not start counts as exit code -1, so wait() is not called on it.
        EXPECT_TRUE(glassgen);
        EXPECT_EQ(glassgen ? glassgen.wait() : -1, 0);
    }
    return path;
}

std::string TurnedCopy(const std::string& page, int degrees, const std::string& folder,
                       const std::string& name) {
    Pix* pix = pixRead(page.c_str());
    // Leptonica counts clockwise quarter turns, so 180 degrees becomes 2. Only whole multiples of
    // 90 make sense here, since the division drops any remainder.
    Pix* turned = pixRotateOrth(pix, degrees / 90);
    const std::string path = folder + "/" + name;
    pixWrite(path.c_str(), turned, IFF_PNG);
    // Both images belong to this function: the rotation returns a new one and leaves the source to
    // be released as well.
    pixDestroy(&pix);
    pixDestroy(&turned);
    return path;
}

bool InOrder(const std::string& text, const std::vector<std::string>& words, std::string* missing) {
    // The search position only moves forward. Words are matched as plain substrings, so "a" is
    // also found inside a longer word; the check proves order, not word boundaries.
    size_t at = 0;
    for (const std::string& word : words) {
        const size_t found = text.find(word, at);
        if (found == std::string::npos) {
            if (missing)
                *missing = word;
            return false;
        }
        // Continues behind the match: a two-letter word found at 10 makes the next search start at
        // 12, so the same letters cannot serve two words.
        at = found + word.size();
    }
    return true;
}

} // namespace pm::ocrtest

namespace {

using namespace pm::ocrtest;

// One folder for the whole test process, made on the first call. mkdtemp replaces the X's in the
// string it is given, hence the writable pattern.
std::string TempFolder() {
    static const std::string folder = [] {
        std::string pattern = (fs::temp_directory_path() / "pm-ocr-XXXXXX").string();
        return std::string(::mkdtemp(pattern.data()));
    }();
    return folder;
}

TEST(TesseractLanguages, TableRowsMapToInstalledModels) {
    EXPECT_EQ(TesseractCode(1033), "eng");
    EXPECT_EQ(TesseractCode(1031), "deu");
    EXPECT_EQ(TesseractCode(2052), "chi_sim");
    EXPECT_EQ(TesseractCode(1), "");
    ASSERT_FALSE(TessdataFolder().empty()) << "the install script installs tesseract-ocr-eng";
    const auto installed = InstalledLanguages();
    EXPECT_NE(std::find(installed.begin(), installed.end(), "eng"), installed.end());
    // The orientation data is a model file too, but not a language anyone can choose.
    EXPECT_EQ(std::find(installed.begin(), installed.end(), "osd"), installed.end());
    // A stored choice keeps its installed languages, in its order, once each.
    EXPECT_EQ(LanguagesToLoad("xyz+eng+eng"), "eng");
    // An empty choice and one with nothing installed both fall back to English, while CanLoad
    // below refuses the same code and names it in its message.
    EXPECT_EQ(LanguagesToLoad(""), "eng");
    EXPECT_EQ(LanguagesToLoad("zzz"), "eng");
    std::string error;
    EXPECT_FALSE(CanLoad("zzz", &error));
    EXPECT_NE(error.find("zzz"), std::string::npos);
}

TEST(TesseractEngine, ReadsPagesInOrderTurnsUpsideDownPageAndReportsUnreadableOne) {
    const std::string folder = TempFolder();
    const std::string page = SamplePage(folder);
    const std::string upsideDown = TurnedCopy(page, 180, folder, "upside-down.png");
    // This file is never created. It goes between two readable pages to show that its failure does
    // not stop the page after it.
    const std::string missing = folder + "/missing.png";

    RecognitionOptions options;
    options.wantHocr = true;
    int reported = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto pages =
        RecognisePages({page, missing, upsideDown}, options, [&](int) { ++reported; });
    std::printf("3 pages in %.1f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    ASSERT_EQ(pages.size(), 3u);
    // The callback counts the unreadable page too, so progress reaches the full number.
    EXPECT_EQ(reported, 3);

    std::string absent;
    ASSERT_TRUE(pages[0].ok) << pages[0].error;
    EXPECT_EQ(pages[0].turned, 0);
    EXPECT_TRUE(InOrder(pages[0].text, kOpeningWords, &absent)) << absent << "\n" << pages[0].text;
    EXPECT_NE(pages[0].hocr.find("ocr_page"), std::string::npos);
    ASSERT_FALSE(pages[0].lines.empty());
    const OcrWord& first = pages[0].lines.front().words.front();
    EXPECT_EQ(first.text, "ON");
    EXPECT_LT(first.box.left, first.box.right);

    EXPECT_FALSE(pages[1].ok);
    EXPECT_NE(pages[1].error.find("missing.png"), std::string::npos);

    ASSERT_TRUE(pages[2].ok) << pages[2].error;
    // The value is the turn that made the page upright; half a turn leaves the width equal to that
    // of the first page.
    EXPECT_EQ(pages[2].turned, 180);
    EXPECT_EQ(pages[2].width, pages[0].width);
    EXPECT_TRUE(InOrder(pages[2].text, kOpeningWords, &absent)) << absent << "\n" << pages[2].text;
}

TEST(TesseractEngine, SidewaysPageIsTurnedUpright) {
    const std::string folder = TempFolder();
    const std::string sideways = TurnedCopy(SamplePage(folder), 90, folder, "sideways.png");
    const auto pages = RecognisePages({sideways}, {});
    ASSERT_TRUE(pages[0].ok) << pages[0].error;
    // The copy was turned 90 degrees clockwise, so another 270 complete the circle. The size is
    // the upright one, taller than wide.
    EXPECT_EQ(pages[0].turned, 270);
    EXPECT_GT(pages[0].height, pages[0].width);
    std::string absent;
    EXPECT_TRUE(InOrder(pages[0].text, kOpeningWords, &absent)) << absent;
}

} // namespace
