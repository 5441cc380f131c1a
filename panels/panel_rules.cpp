/*
 * Works out which targets, output formats and orientations a job can use from its type, its target
 * number and the programs found, and repairs stored settings that no longer fit. The parts are
 * tied together by plain numbers: a format's value is its position in the full list of its target,
 * and the fix-ups and dialog tables test those same positions. Target numbers differ by job, so
 * the `readiris` engine is 1 for PDF but 0 for OCR. No state is kept here: the fix-ups change the
 * record they are given, and the copies rule updates text its caller holds.
 */
#include "panels/panel_rules.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/ui/types.h"

namespace pm::panels {

namespace {

constexpr const char* kJpeg = "JPEG image (*.jpg)";
constexpr const char* kBmp = "Bitmap image (*.bmp)";
constexpr const char* kPng = "PNG image (*.png)";
constexpr const char* kTiffCompressed = "Compressed TIFF (*.tif)";
constexpr const char* kTiffPlain = "Uncompressed TIFF (*.tif)";
constexpr const char* kPdfImage = "PDF of page images (*.pdf)";
constexpr const char* kPdfSearchable = "Searchable PDF (*.pdf)";
constexpr const char* kWordDoc = "Word document (*.doc)";
constexpr const char* kWordRtf = "Word document (*.rtf)";
constexpr const char* kWordPad = "WordPad document (*.rtf)";
constexpr const char* kHtml = "Web page (*.htm)";
constexpr const char* kExcel = "Excel workbook (*.xls)";
constexpr const char* kText = "Plain text (*.txt)";
constexpr const char* kHocr = "hOCR web page (*.html)";

enum class Needs { Nothing, Word, Excel };

struct FormatEntry {
    const char* text;
    Needs needs;
};

// The value counts skipped entries too, so a stored format number means the same whether or not a
// program is installed. For OCR target 1 without Word, the list holds values 0, 2, 3 and 4: the
// entry at 1 is left out and the later ones do not move up. Adding an entry anywhere but at the
// end of a list changes what stored numbers mean.
std::vector<ListItem> Listed(std::initializer_list<FormatEntry> entries, const EngineSet& e) {
    std::vector<ListItem> items;
    uint32_t value = 0;
    for (const FormatEntry& entry : entries) {
        const bool present = entry.needs == Needs::Nothing ||
                             (entry.needs == Needs::Word && e.word) ||
                             (entry.needs == Needs::Excel && e.excel);
        if (present)
            items.push_back({entry.text, value});
        ++value;
    }
    return items;
}

bool IsOcrJob(JobType job) {
    return job == JobType::Pdf || job == JobType::Ocr;
}

} // namespace

// Value 5 is offered just for the targets listed here. The fix-ups and ChooseTarget put a stored 5
// back to 0 for the other PDF and OCR targets, so a change to this condition has to be made there
// as well.
std::vector<uint32_t> OrientationValues(JobType job, uint32_t target) {
    std::vector<uint32_t> values = {0, 1, 2, 3, 4};
    const bool automatic = (job == JobType::Pdf && (target == 1 || target == 4)) ||
                           (job == JobType::Ocr && (target == 0 || target == 4)) ||
                           (IsOcrJob(job) && target == kTesseractTarget);
    if (automatic)
        values.push_back(5);
    return values;
}

std::vector<TargetItem> PdfTargets(const EngineSet& e) {
    // Target 0 needs no engine and is listed on every machine, which is why FixPdfTarget can fall
    // back to it without a check.
    std::vector<TargetItem> items = {{145, 0}};
    if (e.readiris)
        items.push_back({143, 1});
    if (e.abbyy)
        items.push_back({144, 2});
    if (FineReaderBatchOffered(e))
        items.push_back({146, 3});
    if (e.tavrin)
        items.push_back({158, 4});
    if (e.tesseract)
        items.push_back({kTesseractName, kTesseractTarget});
    return items;
}

bool OcrTargetAvailable(uint32_t target, const EngineSet& e) {
    switch (target) {
    case 0:
        return e.readiris;
    case 1:
        return e.abbyy;
    case 2:
        // This asks whether the target is known to be missing, not whether it is offered. With
        // `german` false both helpers return false, so a stored target 2 is kept although
        // OcrTargets does not list it.
        return !FineReaderBatchMissing(e);
    case 3:
        return e.maxReader;
    case 4:
        return e.tavrin;
    case kTesseractTarget:
        return e.tesseract;
    default:
        return false;
    }
}

std::vector<TargetItem> OcrTargets(const EngineSet& e) {
    // Indexed by target number, so the order must follow the cases of OcrTargetAvailable.
    const uint32_t ids[kOcrTargetCount] = {143, 144, 146, 153, 158, kTesseractName};
    std::vector<TargetItem> items;
    for (uint32_t target = 0; target < kOcrTargetCount; ++target) {
        const bool offered =
            target == 2 ? FineReaderBatchOffered(e) : OcrTargetAvailable(target, e);
        if (offered)
            items.push_back({ids[target], target});
    }
    return items;
}

// The order inside each list fixes the stored values, and FixOcrOutput tests them by number. The
// same format can sit at different positions: the searchable PDF is 3 for OCR target 0, 4 for
// target 1 and 0 for kTesseractTarget. Jobs without a format list get an empty one.
std::vector<ListItem> FormatItems(JobType job, uint32_t target, const EngineSet& e, bool supportPdf,
                                  bool scanPdfTarget) {
    const Needs none = Needs::Nothing, word = Needs::Word, excel = Needs::Excel;
    switch (job) {
    case JobType::Pdf:
        if (target == 0)
            return Listed({{kPdfImage, none}}, e);
        if (target == 1)
            return Listed({{kPdfSearchable, none}, {kPdfImage, none}}, e);
        return Listed({{kPdfSearchable, none}}, e);
    case JobType::Ocr:
        switch (target) {
        case 0:
            return Listed(
                {{kWordPad, none}, {kWordDoc, word}, {kHtml, excel}, {kPdfSearchable, none}}, e);
        case 1:
            return Listed({{kText, none},
                           {kWordRtf, word},
                           {kWordPad, none},
                           {kExcel, excel},
                           {kPdfSearchable, none}},
                          e);
        case 2:
            return Listed({{kWordDoc, word}, {kWordPad, none}}, e);
        case 3:
            return Listed({{kWordDoc, word}, {kWordPad, none}, {kExcel, excel}}, e);
        case kTesseractTarget:
            return Listed({{kPdfSearchable, none}, {kText, none}, {kHocr, none}}, e);
        default:
            return Listed(
                {{kWordDoc, none}, {kWordRtf, none}, {kText, none}, {kPdfSearchable, none}}, e);
        }
    case JobType::File:
    case JobType::Email:
    case JobType::Scan: {
        auto items = Listed({{kJpeg, none},
                             {kBmp, none},
                             {kPng, none},
                             {kTiffCompressed, none},
                             {kTiffPlain, none}},
                            e);
        // The scan job needs an application that accepts PDF as well as `supportPdf`; File and
        // Email need only the latter. The entry is added by hand with value 5, the next position
        // after the five image formats at 0 to 4.
        const bool pdf = supportPdf && (job != JobType::Scan || scanPdfTarget);
        if (pdf)
            items.push_back({kPdfImage, 5});
        return items;
    }
    default:
        return {};
    }
}

// The steps build on each other: a missing target becomes 0 first, and the output and orientation
// are then checked against the new target. With target 4, orientation 5 and no `tavrin`, the
// record ends with target 0, output 0 and orientation 0.
void FixPdfTarget(JobSettings& job, const EngineSet& e) {
    const bool missing = (job.target == 1 && !e.readiris) || (job.target == 2 && !e.abbyy) ||
                         (job.target == 3 && FineReaderBatchMissing(e)) ||
                         (job.target == 4 && !e.tavrin) ||
                         (job.target == kTesseractTarget && !e.tesseract) ||
                         job.target > kTesseractTarget;
    if (missing)
        job.target = 0;
    if (job.target == 0 || job.target == kTesseractTarget)
        job.outPutType = 0;
    if ((job.target == 0 || job.target == 2 || job.target == 3) && job.pageOrientation == 5)
        job.pageOrientation = 0;
}

// The numbers are positions in the FormatItems list of the same target. The fallback is an entry
// that needs no other program: 0 for targets 0 and 1, but 1 for targets 2 and 3, whose entry 0
// needs Word. So target 3 with output 2 and no Excel gets 1.
void FixOcrOutput(JobSettings& job, const EngineSet& e) {
    uint32_t& out = job.outPutType;
    switch (job.target) {
    case 0:
        if ((out == 1 && !e.word) || (out == 2 && !e.excel))
            out = 0;
        break;
    case 1:
        if ((out == 1 && !e.word) || (out == 3 && !e.excel))
            out = 0;
        break;
    case 2:
        if (out == 0 && !e.word)
            out = 1;
        break;
    case 3:
        if ((out == 0 && !e.word) || (out == 2 && !e.excel))
            out = 1;
        break;
    case kTesseractTarget:
        if (out > 2)
            out = 0;
        break;
    default:
        break;
    }
}

// The first offered target in number order replaces a missing one. If none is offered the target
// stays as it is, and the later steps still run on it. The output is checked last because its
// meaning depends on the final target.
void FixOcrTarget(JobSettings& job, const EngineSet& e) {
    if (!OcrTargetAvailable(job.target, e)) {
        // The replacement is one the target list can show.
        const bool batchOffered = FineReaderBatchOffered(e);
        for (uint32_t t = 0; t < kOcrTargetCount; ++t) {
            const bool offered = t == 2 ? batchOffered : OcrTargetAvailable(t, e);
            if (t != job.target && offered) {
                job.target = t;
                break;
            }
        }
    }
    if (job.target >= 1 && job.target <= 3 && job.pageOrientation == 5)
        job.pageOrientation = 0;
    FixOcrOutput(job, e);
}

bool ImageFormatHasOptions(uint32_t t) {
    // These are the formats for which FormatOptionsTemplate has a dialog; the two must agree, or
    // an enabled button would open nothing.
    return t == 0 || t == 3 || t == 5;
}
bool ImageFormatJoinsPages(uint32_t t) {
    return t >= 3 && t <= 5;
}

bool PdfFormatOptionsEnabled(uint32_t target) {
    return target == 0 || target == 1 || target == 4;
}

bool PdfEngineOptionsEnabled(uint32_t target, const EngineSet& e) {
    return (target == 1 && e.readiris) || (target == 2 && e.abbyy) || (target == 4 && e.tavrin) ||
           (target == kTesseractTarget && e.tesseract);
}

bool OcrEngineOptionsEnabled(uint32_t target, const EngineSet& e) {
    // The basic edition is excluded for OCR target 1 only; PdfEngineOptionsEnabled does not look
    // at `sprintBasic`.
    return (target == 0 && e.readiris) || (target == 1 && e.abbyy && !e.sprintBasic) ||
           (target == 4 && e.tavrin) || (target == kTesseractTarget && e.tesseract);
}

uint32_t FormatOptionsTemplate(JobType job, uint32_t target, uint32_t outPutType) {
    switch (job) {
    case JobType::Pdf:
        return target == 0 ? 330 : target == 1 ? 329 : target == 4 ? 336 : 0;
    case JobType::Ocr:
        return target == 0 ? 329 : 0;
    case JobType::File:
    case JobType::Email:
    case JobType::Scan:
        return outPutType == 0 ? 334 : outPutType == 3 ? 333 : outPutType == 5 ? 330 : 0;
    default:
        return 0;
    }
}

// Both jobs share the same dialogs but number the engines differently: template 300 belongs to
// `abbyy`, which is target 2 for PDF and 1 for OCR. Target 4 is the same engine in both. The batch
// target, 3 for PDF and 2 for OCR, has no dialog and gives 0.
uint32_t EngineOptionsTemplate(JobType job, uint32_t target) {
    // Tesseract's languages are chosen in the Readiris language dialog, filled with its own.
    if (job == JobType::Pdf)
        return target == 1 || target == kTesseractTarget ? 328
               : target == 2                             ? 300
               : target == 4                             ? 335
                                                         : 0;
    if (job == JobType::Ocr)
        return target == 0 || target == kTesseractTarget ? 328
               : target == 1                             ? 300
               : target == 4                             ? 335
                                                         : 0;
    return 0;
}

// `remembered` must live as long as the field, since it carries the last four-digit text from one
// change to the next. After "1234", typing a fifth digit gives "12345", which is put back to
// "1234" without a beep. "12a" is cut to "12" with a beep, and an empty field stays empty so that
// the user can clear it and type again.
CopiesResult ApplyCopiesRule(std::string text, std::string& remembered) {
    if (text.size() > 99)
        text.resize(99);
    if (text == "0")
        return CopiesResult{std::string(1, '1'), false};
    bool beep = false;
    const size_t bad = text.find_first_not_of("0123456789");
    if (bad != std::string::npos) {
        text.resize(bad);
        beep = true;
    }
    if (text.size() == 4)
        remembered = text;
    else if (text.size() > 4)
        text = remembered;
    return CopiesResult{std::move(text), beep};
}

// Page steps stop at the bounds: with the defaults, page up from 120 gives 100 and from 130 gives
// 105, while page down from 380 gives 400. `low` must not exceed `high`, as std::clamp requires.
// Scroll codes not listed leave the value alone.
int ApplyScaleRule(int value, uint32_t code, int thumbPos, int low, int high, int page) {
    using namespace pm::ui;
    switch (code) {
    case TB_LINEUP:
        return std::max(low, value - 1);
    case TB_LINEDOWN:
        return std::min(high, value + 1);
    case TB_PAGEUP:
        return value < low + page ? low : value - page;
    case TB_PAGEDOWN:
        return value > high - page ? high : value + page;
    case TB_THUMBPOSITION:
    case TB_THUMBTRACK:
        return std::clamp(thumbPos, low, high);
    case TB_TOP:
        return low;
    case TB_BOTTOM:
        return high;
    default:
        return value;
    }
}

std::string ScaleText(uint32_t scale) {
    char text[32];
    // Two padded digits keep the zero of small fractions: 105 gives "1.05", not "1.5".
    std::snprintf(text, sizeof text, "%u.%02u", scale / 100, scale % 100);
    return text;
}

std::vector<uint32_t> ParseResolutionList(std::string_view text) {
    // Each field is read as its leading number, so "300 dpi" still counts as 300.
    auto leading = [](std::string_view field) -> long {
        const size_t start = field.find_first_not_of(" \t");
        if (start == std::string_view::npos)
            return 0;
        field.remove_prefix(start);
        long value = 0;
        for (char c : field) {
            // Stopping once the value passes 1000000 keeps the sum within a 32-bit long however
            // many digits follow. Such a value is already far above the resolution limit and is
            // dropped by the caller.
            if (c < '0' || c > '9' || value > 1000000)
                break;
            value = value * 10 + (c - '0');
        }
        return value;
    };
    std::vector<uint32_t> out;
    const size_t comma = text.find(',');
    const long count = leading(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    // The count limits the values kept, not the fields read, so a skipped field does not use up a
    // place. "3,200,abc,300 dpi,600" gives 200, 300 and 600. A missing or zero count gives an
    // empty list.
    while (!text.empty() && static_cast<long>(out.size()) < count) {
        const size_t next = text.find(',');
        const long value = leading(text.substr(0, next));
        // kOwnResolution marks the user's own entry in the resolution list, so a field may not
        // produce that value.
        if (value > 0 && value < static_cast<long>(kOwnResolution))
            out.push_back(static_cast<uint32_t>(value));
        text = next == std::string_view::npos ? std::string_view{} : text.substr(next + 1);
    }
    return out;
}

} // namespace pm::panels
