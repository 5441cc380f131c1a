// The panels' rules without a window: list contents, target fix-ups, option buttons, and the
// COPY panel's copies and scale rules.
#include <gtest/gtest.h>

#include <cstring>

#include "panels/panel_rules.h"
#include "platform/ui/types.h"

using namespace pm;
using namespace pm::panels;
using namespace pm::ui;

namespace {

// The memset puts every field the tests don't name at zero, so a case differs from another only by
// target, output type and orientation. Job(1, 1, 5) is target 1, output 1, orientation 5 with
// nothing else set.
JobSettings Job(uint32_t target, uint32_t outPutType = 0, uint16_t orientation = 0) {
    JobSettings job;
    std::memset(&job, 0, sizeof job);
    job.target = target;
    job.outPutType = outPutType;
    job.pageOrientation = orientation;
    return job;
}

// Keeps the order of the list, so comparing the result with a vector checks the order of the
// entries as well as which ones are there.
std::vector<uint32_t> Values(const std::vector<ListItem>& items) {
    std::vector<uint32_t> values;
    for (const auto& item : items)
        values.push_back(item.value);
    return values;
}

} // namespace

TEST(PanelRules, CopiesFieldNeverHoldsMoreThanFourDigits) {
    // Shared by all the steps, so their order matters. "12345" shows "1234" because the step
    // before it left that text here, and "98765" shows "9876" for the same reason. Moving a
    // five-digit step changes what it should show.
    std::string remembered;
    struct Step {
        const char* typed;
        const char* shown;
        bool beep;
    } steps[] = {
        {"0", "1", false},       {"", "", false},          {"12", "12", false},
        {"1234", "1234", false}, {"12345", "1234", false}, {"12a4", "12", true},
        {"x", "", true},         {"9876", "9876", false},  {"98765", "9876", false},
        {"00", "00", false},
    };
    for (const Step& s : steps) {
        // Only a character that is no digit beeps; a fifth digit is dropped silently. The text is
        // cut at the first such character rather than cleaned of it, so "12a4" becomes "12" and
        // not "124". A lone "0" turns into "1", but "00" is left as typed.
        const CopiesResult result = ApplyCopiesRule(s.typed, remembered);
        EXPECT_EQ(result.text, s.shown) << "typed " << s.typed;
        EXPECT_EQ(result.beep, s.beep) << "typed " << s.typed;
    }
    // A fifth digit before any four-digit text empties the field.
    std::string none;
    EXPECT_EQ(ApplyCopiesRule("12345", none).text, "");
}

// Without further arguments the rule works from 100 to 400 with a page step of 25. From 124 a page
// up would reach 99 and stops at 100; from 376 a page down would reach 401 and stops at 400. The
// thumb counts only for the two thumb codes, and a thumb of 0 is raised to 100. TB_ENDTRACK
// changes nothing.
TEST(PanelRules, ScaleMovesByTheScrollCodeWithinItsBounds) {
    struct Case {
        int value;
        uint32_t code;
        int thumb;
        int expected;
    } cases[] = {
        {150, TB_LINEUP, 0, 149},       {100, TB_LINEUP, 0, 100},
        {150, TB_LINEDOWN, 0, 151},     {400, TB_LINEDOWN, 0, 400},
        {150, TB_PAGEUP, 0, 125},       {124, TB_PAGEUP, 0, 100},
        {125, TB_PAGEUP, 0, 100},       {150, TB_PAGEDOWN, 0, 175},
        {376, TB_PAGEDOWN, 0, 400},     {375, TB_PAGEDOWN, 0, 400},
        {150, TB_THUMBTRACK, 0, 100},   {150, TB_THUMBPOSITION, 333, 333},
        {150, TB_THUMBTRACK, 222, 222}, {150, TB_TOP, 0, 100},
        {150, TB_BOTTOM, 0, 400},       {150, TB_ENDTRACK, 0, 150},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ApplyScaleRule(c.value, c.code, c.thumb), c.expected)
            << c.value << " code " << c.code;
    // The last three arguments replace the lower bound, the upper bound and the page step: 5 + 2 =
    // 7, inside 1 to 10.
    EXPECT_EQ(ApplyScaleRule(5, TB_PAGEDOWN, 0, 1, 10, 2), 7);
    EXPECT_EQ(ScaleText(150), "1.50");
    EXPECT_EQ(ScaleText(100), "1.00");
    // The hundredths need their leading zero: 405 is 4 and 05, not "4.5". The value is also above
    // the slider's 400, so the text function does not clamp.
    EXPECT_EQ(ScaleText(405), "4.05");
}

// The expected lists show what each input adds. For OCR target 0 the office programs add 1 and 2
// to {0, 3}. For the File job supportPdf adds 5, while the Scan row has supportPdf set and still
// ends at 4.
TEST(PanelRules, FormatListsFollowJobTargetAndInstalledPrograms) {
    EngineSet none;
    EngineSet office;
    office.word = office.excel = true;
    struct Case {
        JobType job;
        uint32_t target;
        const EngineSet* engines;
        bool supportPdf;
        std::vector<uint32_t> values;
    } cases[] = {
        {JobType::Pdf, 0, &none, true, {0}},
        {JobType::Pdf, 1, &none, true, {0, 1}},
        {JobType::Pdf, 4, &none, true, {0}},
        {JobType::Ocr, 0, &none, false, {0, 3}},
        {JobType::Ocr, 0, &office, false, {0, 1, 2, 3}},
        {JobType::Ocr, 1, &none, false, {0, 2, 4}},
        {JobType::Ocr, 2, &none, false, {1}},
        {JobType::Ocr, 3, &office, false, {0, 1, 2}},
        {JobType::Ocr, 4, &none, false, {0, 1, 2, 3}},
        {JobType::File, 0, &none, false, {0, 1, 2, 3, 4}},
        {JobType::File, 0, &none, true, {0, 1, 2, 3, 4, 5}},
        {JobType::Email, 0, &none, true, {0, 1, 2, 3, 4, 5}},
        {JobType::Scan, 0, &none, true, {0, 1, 2, 3, 4}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Values(FormatItems(c.job, c.target, *c.engines, c.supportPdf)), c.values)
            << int(c.job) << " target " << c.target;
    // Here the Scan job does get value 5, with target 4 and a fifth argument set, unlike the last
    // row of the table.
    EXPECT_EQ(Values(FormatItems(JobType::Scan, 4, none, true, true)),
              (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
}

TEST(PanelRules, TargetListsOfferOnlyInstalledEngines) {
    EngineSet none;
    EngineSet all;
    // The tesseract flag stays unset, which is why target 5 is in none of the lists expected
    // below.
    all.readiris = all.abbyy = all.tavrin = all.german = all.fineReader7 = true;
    // Values() takes ListItem, and the target lists hold TargetItem, so they need a collector of
    // their own.
    auto ids = [](const std::vector<TargetItem>& items) {
        std::vector<uint32_t> v;
        for (const auto& i : items)
            v.push_back(i.value);
        return v;
    };
    // With no engine at all the PDF list still offers target 0, whereas the OCR list is empty.
    // Code that picks a first OCR target has to cope with that.
    EXPECT_EQ(ids(PdfTargets(none)), (std::vector<uint32_t>{0}));
    EXPECT_EQ(ids(PdfTargets(all)), (std::vector<uint32_t>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(OcrTargets(none).empty());
    EXPECT_EQ(ids(OcrTargets(all)), (std::vector<uint32_t>{0, 1, 2, 4}));
    EngineSet english = all;
    english.german = false; // the batch target needs a German interface
    EXPECT_EQ(ids(PdfTargets(english)), (std::vector<uint32_t>{0, 1, 2, 4}));
}

// Two different fives are meant here: a size of 5 is a list without the automatic entry, and a
// last value of 5 is that entry itself. Checking back() also requires it to come last.
TEST(PanelRules, OrientationOffersAutomaticOnlyForOcrCapableTargets) {
    EXPECT_EQ(OrientationValues(JobType::Pdf, 0).size(), 5u);
    EXPECT_EQ(OrientationValues(JobType::Pdf, 1).back(), 5u);
    EXPECT_EQ(OrientationValues(JobType::Pdf, 4).back(), 5u);
    EXPECT_EQ(OrientationValues(JobType::Ocr, 0).back(), 5u);
    EXPECT_EQ(OrientationValues(JobType::Ocr, 1).size(), 5u);
    EXPECT_EQ(OrientationValues(JobType::File, 0).size(), 5u);
}

// A setting survives only if the target that results can use it. Job(4, 0, 3) falls back to target
// 0 but keeps orientation 3, which is valid there; orientation 5 is automatic, which target 0 does
// not offer, so it becomes 0.
TEST(PanelRules, PdfFixUpsDropMissingEnginesAndTheirSettings) {
    EngineSet none;
    EngineSet readiris;
    readiris.readiris = true;
    struct Case {
        JobSettings job;
        const EngineSet* engines;
        uint32_t target, out;
        uint16_t orientation;
    } cases[] = {
        {Job(1, 1, 5), &none, 0, 0, 0},     // Readiris missing
        {Job(1, 1, 5), &readiris, 1, 1, 5}, // kept with its automatic orientation
        {Job(2, 0, 5), &none, 0, 0, 0},     {Job(4, 0, 3), &none, 0, 0, 3},
        {Job(3, 0, 5), &none, 3, 0, 0}, // no German interface: the batch target stays
        {Job(0, 1, 5), &none, 0, 0, 0}, // target 0 writes image PDFs only
    };
    // The reference must not be const: the fix-up edits the job inside the table row, and the
    // row's other fields are the expected result.
    for (Case& c : cases) {
        FixPdfTarget(c.job, *c.engines);
        EXPECT_EQ(c.job.target, c.target);
        EXPECT_EQ(c.job.outPutType, c.out);
        EXPECT_EQ(c.job.pageOrientation, c.orientation);
    }
}

TEST(PanelRules, OcrFixUpsChooseTheFirstAvailableEngineAndOffice) {
    EngineSet readiris;
    readiris.readiris = true;
    EngineSet abbyy;
    abbyy.abbyy = true;
    // Stored ABBYY on a machine with Readiris only shows Readiris.
    JobSettings job = Job(1, 0, 5);
    // Target 0 of the OCR job offers automatic orientation, so the 5 outlives the change from
    // target 1 to 0.
    FixOcrTarget(job, readiris);
    EXPECT_EQ(job.target, 0u);
    EXPECT_EQ(job.pageOrientation, 5);
    // Readiris missing, ABBYY there: the output the office programs cannot take falls back.
    job = Job(0, 1, 5);
    // Target 1 without the office programs offers outputs 0, 2 and 4, so the stored 1 becomes 0.
    // It has no automatic orientation either, so 5 becomes 0.
    FixOcrTarget(job, abbyy);
    EXPECT_EQ(job.target, 1u);
    EXPECT_EQ(job.outPutType, 0u);
    EXPECT_EQ(job.pageOrientation, 0);
    // Nothing installed: the stored target stays rather than turn into one no list offers.
    job = Job(0, 0);
    FixOcrTarget(job, EngineSet{});
    EXPECT_EQ(job.target, 0u);
    // Word missing: target 2's Word output becomes WordPad.
    job = Job(2, 0);
    // Without Word, target 2 offers output 1 alone, so that is the only value the stored 0 can
    // become.
    FixOcrOutput(job, EngineSet{});
    EXPECT_EQ(job.outPutType, 1u);
}

// Having options and joining pages are separate properties of an image format: 0 has options but
// joins nothing, 4 joins but has no options, and 3 and 5 do both.
TEST(PanelRules, OptionButtonsAndTheirDialogs) {
    EngineSet e;
    e.readiris = e.abbyy = e.tavrin = true;
    for (uint32_t t : {0u, 3u, 5u})
        EXPECT_TRUE(ImageFormatHasOptions(t)) << t;
    for (uint32_t t : {1u, 2u, 4u})
        EXPECT_FALSE(ImageFormatHasOptions(t)) << t;
    for (uint32_t t : {3u, 4u, 5u})
        EXPECT_TRUE(ImageFormatJoinsPages(t)) << t;
    EXPECT_FALSE(ImageFormatJoinsPages(0));
    EXPECT_TRUE(PdfEngineOptionsEnabled(2, e));
    EXPECT_FALSE(PdfEngineOptionsEnabled(0, e));
    EXPECT_FALSE(PdfEngineOptionsEnabled(1, EngineSet{}));
    // Set only after the PDF checks above. With it, OCR target 1 has its options disabled even
    // though abbyy is installed.
    e.sprintBasic = true;
    EXPECT_FALSE(OcrEngineOptionsEnabled(1, e));
    EXPECT_EQ(FormatOptionsTemplate(JobType::Pdf, 0, 0), 330u);
    // A result of 0 means there is no dialog for this combination.
    EXPECT_EQ(FormatOptionsTemplate(JobType::Pdf, 2, 0), 0u);
    EXPECT_EQ(FormatOptionsTemplate(JobType::File, 0, 3), 333u);
    EXPECT_EQ(FormatOptionsTemplate(JobType::Email, 0, 0), 334u);
    EXPECT_EQ(EngineOptionsTemplate(JobType::Ocr, 1), 300u);
    EXPECT_EQ(EngineOptionsTemplate(JobType::File, 1), 0u);
}

TEST(PanelRules, TesseractIsTargetFiveOfBothJobsWhenALanguageIsInstalled) {
    EngineSet with;
    with.tesseract = true;
    const EngineSet without;
    // Finding target 5 is not enough: the entry must also carry kTesseractName, so a wrong label
    // fails like a missing entry.
    auto hasFive = [](const std::vector<TargetItem>& items) {
        for (const TargetItem& item : items)
            if (item.value == kTesseractTarget)
                return item.stringId == kTesseractName;
        return false;
    };
    EXPECT_TRUE(hasFive(PdfTargets(with)));
    EXPECT_TRUE(hasFive(OcrTargets(with)));
    EXPECT_FALSE(hasFive(PdfTargets(without)));
    EXPECT_FALSE(hasFive(OcrTargets(without)));

    // Formats: searchable PDF for the PDF job; PDF, text and hOCR for the OCR job.
    EXPECT_EQ(Values(FormatItems(JobType::Pdf, kTesseractTarget, with, false)),
              (std::vector<uint32_t>{0}));
    EXPECT_EQ(Values(FormatItems(JobType::Ocr, kTesseractTarget, with, false)),
              (std::vector<uint32_t>{0, 1, 2}));
    // Automatic orientation, the language dialog, no quality dialog.
    EXPECT_EQ(OrientationValues(JobType::Pdf, kTesseractTarget).back(), 5u);
    EXPECT_EQ(OrientationValues(JobType::Ocr, kTesseractTarget).back(), 5u);
    EXPECT_EQ(EngineOptionsTemplate(JobType::Pdf, kTesseractTarget), 328u);
    EXPECT_EQ(EngineOptionsTemplate(JobType::Ocr, kTesseractTarget), 328u);
    EXPECT_TRUE(PdfEngineOptionsEnabled(kTesseractTarget, with));
    EXPECT_FALSE(PdfFormatOptionsEnabled(kTesseractTarget));

    // Fix-ups: kept while installed, replaced once it is gone; an unknown output becomes PDF.
    JobSettings pdf = Job(kTesseractTarget, 0, 5);
    FixPdfTarget(pdf, with);
    EXPECT_EQ(pdf.target, kTesseractTarget);
    EXPECT_EQ(pdf.pageOrientation, 5);
    // Runs on the record the first fix-up left alone, so the same stored job is seen kept while
    // the engine is there and moved to target 0 once it is not.
    FixPdfTarget(pdf, without);
    EXPECT_EQ(pdf.target, 0u);
    JobSettings ocr = Job(kTesseractTarget, 7);
    // Output 7 is not among the 0, 1 and 2 this target offers, so it falls back to 0 while the
    // target stays.
    FixOcrTarget(ocr, with);
    EXPECT_EQ(ocr.target, kTesseractTarget);
    EXPECT_EQ(ocr.outPutType, 0u);
    JobSettings readiris = Job(0);
    FixOcrTarget(readiris, with);
    EXPECT_EQ(readiris.target, kTesseractTarget) << "the one engine there is";
}

TEST(PanelRules, ResolutionListTakesTheCountAndLeavesOutWhatIsNoResolution) {
    struct Case {
        const char* text;
        std::vector<uint32_t> expected;
    };
    const Case cases[] = {
        {"7,75,100,150,200,300,400,600", {75, 100, 150, 200, 300, 400, 600}},
        {"3,75,100,150,200", {75, 100, 150}},       // the count rules
        {"4, 150 ,300 dpi,x,600", {150, 300, 600}}, // blanks and a word after a number
        {"2,0,65535", {}},                          // no such resolutions
        {"", {}},
        {"5", {}},
    };
    // The first number is an upper limit for the entries after it, not a resolution:
    // "3,75,100,150,200" stops after 150, and a lone "5" yields an empty list. The values 0 and
    // 65535 are left out even when the count covers them.
    for (const Case& c : cases)
        EXPECT_EQ(ParseResolutionList(c.text), c.expected) << c.text;
}
