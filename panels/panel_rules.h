// The rules of the job panels that do not need a window: the list contents by job and
// target, the target fix-ups, which option buttons a format enables, the COPY panel's copies
// and scale rules. The panels apply them to their controls; tests check them directly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "settings/job_info.h"

namespace pm::panels {

// String 159 names Tesseract in the target lists; the OCR targets run from 0 to it.
inline constexpr uint32_t kTesseractName = 159;
inline constexpr uint32_t kOcrTargetCount = kTesseractTarget + 1;

// Which optional programs the machine has, as the lists and fix-ups see it.
struct EngineSet {
    bool readiris = false;
    bool abbyy = false;       // an ABBYY engine was found
    bool sprintBasic = false; // ... and it is the basic Sprint edition
    bool maxReader = false;   // NewSoft MaxReader
    bool tavrin = false;      // the Han OCR engine
    bool tesseract = false;   // Tesseract with at least one language
    bool german = false;      // the interface language is German (1031)
    bool fineReader7 = false; // FineReader 7.0 is present
    bool word = false;
    bool excel = false;
};

// The FineReader batch target is offered only on a German interface with FineReader 7.0.
inline bool FineReaderBatchOffered(const EngineSet& e) {
    return e.german && e.fineReader7;
}
// ... and dropped by the fix-ups only on a German interface without it.
inline bool FineReaderBatchMissing(const EngineSet& e) {
    return e.german && !e.fineReader7;
}

struct ListItem {
    std::string text;
    uint32_t value = 0;
};

// Orientation list: strings 147..151 (values 0..4), and 152 (value 5, automatic) for the PDF
// job with target 1 or 4 and the OCR job with target 0 or 4. Texts are string ids here.
std::vector<uint32_t> OrientationValues(JobType job, uint32_t target);

// Targets offered in the PDF and OCR lists: (string id, value) pairs.
struct TargetItem {
    uint32_t stringId;
    uint32_t value;
};
std::vector<TargetItem> PdfTargets(const EngineSet& engines);
std::vector<TargetItem> OcrTargets(const EngineSet& engines);

// The output format list of a job (values are positions in the full list).
std::vector<ListItem> FormatItems(JobType job, uint32_t target, const EngineSet& engines,
                                  bool supportPdf, bool scanPdfTarget = false);

// Target fix-ups at creation and after restoring defaults; they change `job` in place.
void FixPdfTarget(JobSettings& job, const EngineSet& engines);
void FixOcrTarget(JobSettings& job, const EngineSet& engines);
// Whether the fix-ups keep an OCR target (the lists offer fewer).
bool OcrTargetAvailable(uint32_t target, const EngineSet& engines);
// The output value of the OCR job checked against Word and Excel.
void FixOcrOutput(JobSettings& job, const EngineSet& engines);

// Format options (1307) and "All Page to One" (1006) of the File, Email and Scan panels.
bool ImageFormatHasOptions(uint32_t outPutType); // 0 JPEG, 3 compressed TIFF, 5 PDF
bool ImageFormatJoinsPages(uint32_t outPutType); // 3, 4, 5

// Engine options (1335) of the PDF and OCR panels.
bool PdfEngineOptionsEnabled(uint32_t target, const EngineSet& engines);
bool OcrEngineOptionsEnabled(uint32_t target, const EngineSet& engines);
bool PdfFormatOptionsEnabled(uint32_t target); // targets 0, 1, 4

// Option dialog templates opened by 1307 and 1335; 0 when the button opens none.
uint32_t FormatOptionsTemplate(JobType job, uint32_t target, uint32_t outPutType);
uint32_t EngineOptionsTemplate(JobType job, uint32_t target);

// The copies rule of the COPY panel, applied to each change of the copies field.
struct CopiesResult {
    std::string text;  // what the field should hold
    bool beep = false; // a character other than a digit was cut off
};
CopiesResult ApplyCopiesRule(std::string text, std::string& remembered);

// The scale rule of the COPY panel's track bar (and the quality sliders with their bounds).
int ApplyScaleRule(int value, uint32_t scrollCode, int thumbPos, int low = 100, int high = 400,
                   int page = 25);
// The value of the scan settings' resolution list's last item, a resolution of the user's own.
inline constexpr uint32_t kOwnResolution = 65535;
// "Reflection DPI": a count followed by that many resolutions, separated by commas. Fields
// that are not a resolution from 1 to 65534 are left out.
std::vector<uint32_t> ParseResolutionList(std::string_view text);

// "%d.%02d" of hundredths: 150 gives "1.50".
std::string ScaleText(uint32_t scale);

} // namespace pm::panels
