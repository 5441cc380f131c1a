// The program's general settings: what start-up reads from the user root and the product
// key, the run-wide values of "Default Job Info", and what every settings load refreshes.
//
// One process-wide record, written on the user-interface thread; the scan thread only reads
// it (the level shifts, "Brightness_Level_Adjust_BW", "Show Compress Options").
#pragma once

#include <cstdint>

#include "settings/job_info.h"

namespace pm {

// "SHIFT HIGHLIGHT", "SHIFT SHADOW", "RATIO HIGHLIGHT", "RATIO SHADOW" of
// "KARST\Reflection Front": the automatic-density levels steering. They are read together
// with the general settings (LoadProgramSettings), which is why they live here; a missing
// value keeps the previous one.
struct LevelShifts {
    uint32_t shiftHighlight = 0;
    uint32_t shiftShadow = 0;
    uint32_t ratioHighlight = 0;
    uint32_t ratioShadow = 0;
};

inline constexpr int kMaxSecondLanguages = 10;

struct ProgramSettings {
    // ---- user root, read at start-up (ReadStartupSettings)
    uint32_t bwLevelAdjust = 50;                       // "Brightness_Level_Adjust_BW", percent
    uint64_t imageSizeThreshold = uint64_t{250} << 20; // "Image Size Threshold", in bytes
    char suiteLauncherPath[280] = {};                  // "SYSTEM DIRECTORY" + "OrvikPlus.exe"
    char productName[300] = {};                        // "PRODUCT NAME"
    char programName[300] = {};                        // "Program NAME"
    uint32_t bigChinaEdition = 0;                      // "Big-China"
    char sorellName[1024] = {};                        // "Sorell Name"
    char sorellUtilityName[1024] = {};                 // "Sorell Utility Name"
    char sorellRegedit[1024] = {};                     // "Sorell Regedit"
    char previewScanCaption[100] = {};                 // "Preview Scan"
    char scanColorCaption[100] = {};                   // "ScanColor"
    char scanGrayCaption[100] = {};                    // "ScanGray"
    char scanBwCaption[100] = {};                      // "ScanBW"

    // ---- product key, read at start-up; the Readiris values are saved with every job
    uint32_t readirisLanguage = 1;                     // "Readiris Language", 1-based
    uint32_t readirisSecondLanguageCount = 0;          // "Readiris Second Language", <= 10
    int32_t secondLanguages[kMaxSecondLanguages] = {}; // "SecondLanguageNumber"
    char driverPathname[260] = {};                     // "Driver Pathname"
    char onLineTooltips[200] = {};                     // "On Line Tooltips"
    char offLineTooltips[200] = {};                    // "Off Line Tooltips"
    uint32_t previewDpi = 75;                          // "Preview DPI"

    // ---- "Default Job Info", read by the first job load of the process
    bool runWideLoaded = false;
    uint32_t continueScanMax = 30;   // "continue scan Max"
    uint32_t continueScanMin = 1;    // "continue scan Min"
    uint32_t asiaEdition = 0;        // "Asia installshield"
    uint32_t fourCountryEdition = 0; // "Four_Country"
    bool jobEnabled[kJobTypeCount] = {true, true, true, true, true, true, true};
    uint32_t hanDefaultLanguage = 0;   // "Han Default Ocr Language"
    uint32_t abbyyDefaultLanguage = 0; // "Abbyy Default Ocr Language"
    char defaultFolder[260] = {};      // "File Path", read by every settings load

    // ---- product key, read by every job load
    bool continueScan = false;         // "continue scan" == 1
    uint32_t continueScanInterval = 0; // "continue scan Current"

    // ---- product key, read by LoadProgramSettings
    uint32_t modeIsRadio = 0;         // "Mode Is Radio"
    uint32_t showCompressOptions = 0; // "Show Compress Options"
    uint32_t adjustDialogLayout = 0;  // "Adjust Dialog Layout"
    char helpFile[260] = {};          // "Help File"
    LevelShifts levelShifts;

    // The resolutions the scanner takes, set by start-up from the scanner when it reports
    // them; the scan and preview resolutions are brought into this range as they load. Until
    // a scanner says otherwise, a range no book scanner goes beyond.
    uint32_t lowestDpi = 25;
    uint32_t highestDpi = 4800;

    // The glass size in thousandths of an inch, set by start-up from the scanner; when
    // non-zero it replaces "Crop-Right" and "Crop-Bottom" as they are loaded.
    int32_t glassWidth = 0;
    int32_t glassHeight = 0;
};

ProgramSettings& TheProgramSettings();

} // namespace pm
