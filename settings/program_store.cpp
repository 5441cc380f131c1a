// The general program settings: what start-up reads and what every opening of the main
// window reads again.
#include <algorithm>
#include <string>

#include "platform/core/system.h"
#include "settings/registry_values.h"
#include "settings/settings_store.h"

namespace pm {

namespace {

// "SecondLanguageNumber": signed decimal numbers separated by ","; entries past the end of
// the text are 0.
void ParseSecondLanguages(std::string_view text, ProgramSettings& program) {
    // Clears all ten entries first, so none from an earlier parse survives beyond the new count.
    for (int32_t& language : program.secondLanguages)
        language = 0;
    // The count must already be capped at ten, as ReadStartupSettings does. With a count of 2,
    // "1,5,9" gives 1 and 5; "3,,7" with a count of 3 gives 3, 0 and 7.
    for (uint32_t i = 0; i < program.readirisSecondLanguageCount && !text.empty(); ++i) {
        const size_t comma = text.find(',');
        program.secondLanguages[i] = LeadingNumber(text.substr(0, comma));
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    }
}

} // namespace

// Numbers missing from the registry get fixed defaults, while missing texts leave their fields as
// they were. Without a usable root, `program` is not touched.
void ReadStartupSettings(uint32_t defaultReadirisLanguage, SettingsRoot& root,
                         ProgramSettings& program) {
    if (!root)
        return;
    const reg::Key& user = root.userRoot();
    program.bwLevelAdjust = ReadNumber(user, "Brightness_Level_Adjust_BW", 50);
    // The stored number is in units of 2^20 bytes: 250 becomes 262144000. It is widened to 64 bits
    // before the shift, since 4096 would already overflow 32 bits.
    program.imageSizeThreshold = uint64_t{ReadNumber(user, "Image Size Threshold", 250)} << 20;
    char systemDirectory[260] = {};
    // No separator is added, so the stored directory must end in one. At most 259 characters are
    // read; with the 13 of the file name that makes 272, which fits the 280-byte field.
    if (ReadText(user, "SYSTEM DIRECTORY", systemDirectory))
        CopyText(program.suiteLauncherPath, std::string(systemDirectory) + "OrvikPlus.exe");
    ReadText(user, "PRODUCT NAME", program.productName);
    ReadText(user, "Program NAME", program.programName);
    program.bigChinaEdition = ReadNumber(user, "Big-China", 0);
    ReadText(user, "Sorell Name", program.sorellName);
    ReadText(user, "Sorell Utility Name", program.sorellUtilityName);
    ReadText(user, "Sorell Regedit", program.sorellRegedit);
    ReadText(user, "Preview Scan", program.previewScanCaption);
    ReadText(user, "ScanColor", program.scanColorCaption);
    ReadText(user, "ScanGray", program.scanGrayCaption);
    ReadText(user, "ScanBW", program.scanBwCaption);

    const reg::Key& product = root.productKey();
    const uint32_t language = ReadNumber(product, "Readiris Language", 0);
    // Language numbers start at 1, so 0 serves as "not stored" and selects the caller's default.
    program.readirisLanguage = language ? language : defaultReadirisLanguage;
    program.readirisSecondLanguageCount =
        std::min<uint32_t>(ReadNumber(product, "Readiris Second Language", 0), kMaxSecondLanguages);
    // A list that does not fit this buffer is refused whole by ReadText, which leaves the empty
    // text and so all languages 0.
    char secondLanguages[100] = {};
    ReadText(product, "SecondLanguageNumber", secondLanguages);
    ParseSecondLanguages(secondLanguages, program);
    ReadText(product, "Driver Pathname", program.driverPathname);
    ReadText(product, "On Line Tooltips", program.onLineTooltips);
    ReadText(product, "Off Line Tooltips", program.offLineTooltips);
}

// Can be called repeatedly. A missing "Mode Is Radio" keeps its present value, while the two
// settings after it fall back to 0. The preview resolution depends on the scanner's range already
// being in `program`.
void LoadProgramSettings(SettingsRoot& root, ProgramSettings& program) {
    if (!root)
        return;
    const reg::Key& product = root.productKey();
    program.modeIsRadio = ReadNumber(product, "Mode Is Radio", program.modeIsRadio);
    program.showCompressOptions = ReadNumber(product, "Show Compress Options", 0);
    program.adjustDialogLayout = ReadNumber(product, "Adjust Dialog Layout", 0);
    if (!ReadText(product, "Help File", program.helpFile))
        CopyText(program.helpFile, sys::programFolder() + "Ravelin.chm");
    // The preview reads the whole glass: more than 300 dpi only costs time and memory.
    program.previewDpi = ReadResolution(product, "Preview DPI", 75, program.lowestDpi,
                                        std::min<uint32_t>(program.highestDpi, 300));

    // ReadText accepts a key that did not open and returns false, so the previous default folder
    // then stays.
    ReadText(product.openSubKey("Default Job Info", reg::Access::Read), "File Path",
             program.defaultFolder);

    const reg::Key front = root.userRoot().openSubKey("KARST\\Reflection Front", reg::Access::Read);
    LevelShifts& shifts = program.levelShifts;
    shifts.shiftHighlight = ReadNumber(front, "SHIFT HIGHLIGHT", shifts.shiftHighlight);
    shifts.shiftShadow = ReadNumber(front, "SHIFT SHADOW", shifts.shiftShadow);
    shifts.ratioHighlight = ReadNumber(front, "RATIO HIGHLIGHT", shifts.ratioHighlight);
    shifts.ratioShadow = ReadNumber(front, "RATIO SHADOW", shifts.ratioShadow);
}

} // namespace pm
