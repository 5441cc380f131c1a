// `JobInfo`: the one settings record of the running program.
//
// Seven job records (one per `JobType`), the working copy `CurrentJob` that every scan and
// delivery reads, and a run header. Every field of a job is named after the registry value
// that keeps it (see settings_store.h); texts are zero-terminated UTF-8 in fixed byte widths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pm {

enum class JobType : uint16_t {
    Pdf = 0,
    Ocr = 1,
    File = 2,
    Scan = 3,
    Copy = 4,
    Email = 5,
    Sorell = 6
};
inline constexpr int kJobTypeCount = 7;

// "Target" of the PDF and OCR jobs (`OcrEngineId`) that names Tesseract, the engine this
// platform brings; the other values name the Windows engines.
inline constexpr uint32_t kTesseractTarget = 5;

enum class ColorMode : int32_t { BW = 0, Gray = 1, Color = 2 };

inline bool IsJobType(int value) {
    return value >= 0 && value < kJobTypeCount;
}

// The registry key word of a job type: "PDF", "OCR", "File", "Scan", "COPY", "Email", "Sorell".
std::string_view JobKeyWord(JobType type);

// Scan parameters of the colour and grey modes. For grey, `baohe` is `GraySaturation`: never
// loaded or saved, so it stays 0.
struct ToneScanSettings {
    uint32_t resolution;  // "Resolution", dpi
    int32_t baohe;        // "Baohe", saturation
    int32_t descreen;     // "Descreen" level 0..3
    int32_t brightness;   // "Brightness"
    int32_t contrast;     // "Contrast"
    int32_t gamma;        // "Gamma", hundredths
    uint32_t autoDensity; // "Auto Density", always 0 after loading
};

struct BwScanSettings {
    uint32_t resolution; // "Resolution", dpi
    int32_t brightness;  // "Brightness": threshold level, scaled by "Brightness_Level_Adjust_BW"
};

struct JobSettings {
    int32_t mode;                 // "Mode": a ColorMode
    uint32_t applyFrameMask;      // "Apply Frame Mask"
    uint16_t pageOrientation;     // "Page Orientation"
    uint32_t allPageToOne;        // "All Page to One"
    ToneScanSettings color;       // Color key
    ToneScanSettings gray;        // Gray key
    BwScanSettings bw;            // BW key
    char filePath[260];           // "File Path", ends in '/'
    char preFix[100];             // "PreFix"
    uint32_t pad;                 // "Pad"
    uint32_t fileFormat;          // "File Format": page save format of the run
    uint32_t lastScanIsOdd;       // "Last Scan Is Odd"
    uint32_t outPutType;          // "OutPutType"
    uint32_t autoDeskew;          // "AutoDeskew"
    uint32_t autoCrop;            // "AutoCrop"
    uint32_t descreen;            // job-level "Descreen"
    char description[200];        // "Description"
    uint32_t target;              // "Target"
    uint16_t pdfQuality;          // "PDF Quality"
    uint16_t tifQuality;          // "Tif Quality"
    uint16_t jpegQuality;         // "JPEG Quality"
    uint16_t mergeParagraphs;     // Readiris "Merge paragraphs"
    uint16_t includeGraphics;     // "Include Graphics"
    uint16_t retainColorText;     // "Retain color text"
    uint16_t pageDeskew;          // "Page deskew"
    uint16_t bookMark;            // "BookMark"
    uint16_t numeric;             // "Numeric"
    uint16_t reduceDpi;           // "Reduce dpi"
    uint16_t blackAndWhite;       // "Black and white"
    uint16_t retainOrReduce;      // "Retain or Reduce"
    uint16_t readirisExtra;       // `ReadirisExtra`, never persisted
    uint16_t purpose;             // Readiris "Purpose"
    char defaultFilePath[1024];   // "Default File Path"
    uint32_t defaultAllPageToOne; // "Default All Page to One"
    uint32_t supportPdf;          // "support pdf"
    char tesseractLanguage[100];  // "Tesseract Language": "+"-joined codes, e.g. "eng+deu"

    ToneScanSettings& tone(ColorMode m) { return m == ColorMode::Color ? color : gray; }
};

// The COPY job's record: a JobSettings with four further fields that only the COPY job reads.
// They sit after the common fields so a reference to the record serves as a JobSettings; a
// copy between the record and `CurrentJob` takes the common part only, never these four.
struct CopyJobRecord : JobSettings {
    uint32_t scale;      // "Scale", percent
    uint32_t fitIn;      // "FitIn"
    uint32_t center;     // "Center"
    uint32_t copyNumber; // "COPYNumber"
};

// Application list texts of the Scan job, by slot.
struct ScanApplicationTexts {
    char names[6][1024];
    char exeNames[6][1024];
    char paths[6][1024];
};

struct JobInfo {
    // Run header.
    uint16_t scanMode;     // `ScanMode`: ColorMode of the scan under way
    uint32_t pageFileType; // `PageFileType`: 0 BMP, 1 JPEG, 2 TIFF, 3 PNG
    uint16_t outputCount;  // `OutputCount`
    char* outputNames;     // `OutputNames`: packed page paths (scanrun/state/page_list.h)
    int32_t cropLeft, cropTop, cropRight, cropBottom; // thousandths of an inch
    uint16_t purpose;                                 // "Purpose": the selected JobType
    uint32_t abbyyOcrLanguage;                        // "Abbyy Ocr Language"
    ScanApplicationTexts applications;
    uint32_t hanOcrLanguage; // "Han Ocr Language"
    uint32_t hanPdfq;        // "Han PDFQ"

    // The seven job records, in JobType order.
    JobSettings pdf, ocr, file, scan;
    CopyJobRecord copy;
    JobSettings email, sorell;

    // The working copy.
    JobSettings currentJob;

    // The record of `type`; null for a value outside 0..6.
    JobSettings* job(JobType type);
    JobSettings* job(int type) {
        return IsJobType(type) ? job(static_cast<JobType>(type)) : nullptr;
    }
};

// `CopyJobSettings`: toJob false copies the record of `jobType` into `CurrentJob`, true copies
// `CurrentJob` into the record. "Mode" moves only with `withMode`; the COPY record's four
// further fields never move; a `jobType` outside 0..6 copies nothing.
void CopyJobSettings(JobInfo& info, bool toJob, int jobType, bool withMode);

// The process-wide record, zeroed at start; start-up sets `ScanMode` and CurrentJob's "Mode" to 2.
JobInfo& TheJobInfo();

// Copies `text` into a fixed text field of `size` bytes, cut at a UTF-8 character boundary so
// the field always holds valid, zero-terminated text.
void CopyText(char* field, size_t size, std::string_view text);
template <size_t N> void CopyText(char (&field)[N], std::string_view text) {
    CopyText(field, N, text);
}

} // namespace pm
