// The invisible text layer: where words land on the page and how they are encoded.
#include <gtest/gtest.h>

#include "ocr/text_layer.h"

using namespace pm::ocr;

TEST(TextLayer, WordsSitOnTheirBoxesInPointsAndEncodeAsUtf16) {
    RecognisedPage page;
    page.width = 600;
    page.height = 300;
    OcrLine line;
    line.box = {100, 100, 400, 130};
    line.baseX0 = 100, line.baseY0 = 125, line.baseX1 = 400, line.baseY1 = 125;
    line.words = {{"Hi", {100, 100, 160, 130}}, {"\xc3\xa9t\xc3\xa9", {200, 100, 400, 130}}};
    page.lines = {line};
    // The image fills a 288 x 144 point page from (8, 8): half a point per pixel... scaled.
    const std::string ops = TextLayerOperators(page, {8, 8, 288, 144}, "/OcrText");
    EXPECT_EQ(ops.rfind("BT\n3 Tr\n", 0), 0u) << ops;
    // Line height 30 px = 14.4 pt.
    EXPECT_NE(ops.find("/OcrText 14.4 Tf"), std::string::npos) << ops;
    // "Hi " reaches to the next word: 100 px = 48 pt over 3 glyphs of 7.2 pt.
    EXPECT_NE(ops.find("222.222 Tz\n1 0 0 1 56 92 Tm\n<004800690020> Tj"), std::string::npos)
        << ops;
    // The last word has no trailing space; accents stay single UTF-16 units.
    EXPECT_NE(ops.find("1 0 0 1 104 92 Tm\n<00E9007400E9> Tj"), std::string::npos) << ops;
    EXPECT_EQ(ops.substr(ops.size() - 3), "ET\n");
}

TEST(TextLayer, GlyphlessFontComesFromTesseractsData) {
    const auto objects = GlyphlessFontObjects();
    ASSERT_EQ(objects.size(), 6u);
    EXPECT_NE(objects[0].dictionary.find("/Type0"), std::string::npos);
    EXPECT_EQ(objects[4].stream.size(), 131072u);
    EXPECT_GT(objects[5].stream.size(), 100u);
    EXPECT_NE(objects[5].dictionary.find("/Length1 " + std::to_string(objects[5].stream.size())),
              std::string::npos);
}
