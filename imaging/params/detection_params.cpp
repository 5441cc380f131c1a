// Page detection parameters: the lid colours and the detection record, and the margins cut
// off the detected page.
#include <cstring>
#include <iterator>
#include <string>

#include "imaging/params/parameter_sets.h"
#include "settings/registry_values.h"

namespace pm {

namespace {

constexpr uint32_t kMaxBackgroundEntries = 5;
constexpr size_t kMaxSubKeyName = 99;

// Keeps only the low eight bits, so a stored 256 reads as 0 and 511 as 255; a missing value is 0.
uint8_t LowByte(const reg::Key& key, std::string_view name) {
    return static_cast<uint8_t>(ReadNumber(key, name, 0) & 0xFF);
}

} // namespace

// The order of the paths is a contract: ReadDetectionParameters treats indexes 1 and 2 as the
// transparency sources, and the margins and tone readers ask for index 0. The views point at
// string literals, so they stay valid after the return.
std::string_view ScanSourceKeyPath(int sourceIndex) {
    static constexpr std::string_view kPaths[] = {"KARST\\Reflection Front",
                                                  "KARST\\Positive Front", "KARST\\Negative Front",
                                                  "KARST\\ADF", "KARST\\SheetFed Front"};
    if (sourceIndex < 0 || sourceIndex >= static_cast<int>(std::size(kPaths)))
        return {};
    return kPaths[sourceIndex];
}

bool ReadBackgroundList(const reg::Key& autoCropKey, PmBackgroundList& list) {
    // Cleared before the first exit, so a failed read leaves a count of 0 rather than the entries
    // of an earlier call.
    std::memset(&list, 0, sizeof list);
    if (!autoCropKey)
        return false;
    const reg::Key background = autoCropKey.openSubKey("Background", reg::Access::Read);
    if (!background)
        return false;
    std::string name;
    const uint32_t subKeys = background.subKeyCount();
    for (uint32_t index = 0; index < subKeys && list.count < kMaxBackgroundEntries; ++index) {
        // A skipped subkey takes no slot: the limit of five counts the colours stored, not the
        // subkeys looked at.
        if (background.enumSubKey(index, name) != reg::Ok || name.size() > kMaxSubKeyName)
            continue;
        const reg::Key colour = background.openSubKey(name, reg::Access::Read);
        if (!colour)
            continue;
        PmBackgroundEntry& e = list.entries[list.count++];
        e.minimum[0] = LowByte(colour, "Minimum - Red");
        e.minimum[1] = LowByte(colour, "Minimum - Green");
        e.minimum[2] = LowByte(colour, "Minimum - Blue");
        // "Maxmum" is part of the value name being looked up; spelled otherwise, the lookup would
        // miss it and the maximum would fall to 0.
        e.maximum[0] = LowByte(colour, "Maxmum - Red");
        e.maximum[1] = LowByte(colour, "Maxmum - Green");
        e.maximum[2] = LowByte(colour, "Maxmum - Blue");
    }
    // True tells only that "Background" opened; the list may still hold no entries.
    return true;
}

void ConvertBackgroundToGrey(PmBackgroundList& list) {
    const auto grey = [](uint8_t(&c)[3]) {
        // The weights add up to 100, so the result fits a byte: 200, 100, 50 gives 15350 / 100 =
        // 153.
        const uint8_t g = static_cast<uint8_t>((c[0] * 59 + c[1] * 30 + c[2] * 11) / 100);
        c[0] = c[1] = c[2] = g;
    };
    for (uint32_t i = 0; i < list.count && i < kMaxBackgroundEntries; ++i) {
        grey(list.entries[i].minimum);
        grey(list.entries[i].maximum);
    }
}

bool ReadDetectionParameters(const reg::Key& autoCropKey, int sourceIndex,
                             PmDetectionRecord& record, PmBackgroundList& list, bool deskew,
                             bool keepCrop, bool crop) {
    std::memset(&record, 0, sizeof record);
    record.size = sizeof record;
    record.transparency = (sourceIndex == 1 || sourceIndex == 2) ? 1 : 0;
    const reg::Key& key = autoCropKey;
    // For the other sources these fields keep the 0 from the memset above.
    if (record.transparency) {
        record.transparencyShiftX = ReadNumber(key, "Transparency Crop Shift-X", 0);
        record.secondTransparencyShiftX = ReadNumber(key, "Second Transparency Crop Shift-X", 0);
        record.transparencyShiftY = ReadNumber(key, "Transparency Crop Shift-Y", 0);
        record.secondTransparencyShiftY = ReadNumber(key, "Second Transparency Crop Shift-Y", 0);
        record.transparencyRatioHighlight = ReadNumber(key, "Transparency Ratio HighLight", 0);
        record.transparencyRatioShadow = ReadNumber(key, "Transparency Ratio Shadow", 0);
        record.transparencyShiftHighlight = ReadNumber(key, "Transparency Shift HighLight", 0);
        record.transparencyShiftShadow = ReadNumber(key, "Transparency Shift Shadow", 0);
    }
    // The record keeps a pointer, not a copy, so `list` must outlive every use of the record. It
    // is filled only by the last line here, and DetectAndCropPage can still turn it grey
    // afterwards.
    record.background = &list;
    record.minWidth = ReadNumber(key, "Min. Width", 0);
    record.minHeight = ReadNumber(key, "Min. Height", 0);
    record.deskew = deskew ? 1 : 0;
    record.one = 1;
    record.shiftStdDevX = ReadNumber(key, "Shift for StdDev-X", 0);
    record.shiftStdDevY = ReadNumber(key, "Shift for StdDev-Y", 0);
    if (!keepCrop) {
        // The registry holds thousandths: 1500 becomes 1.5.
        record.keepCropStdDevR = ReadNumber(key, "StdDev for Keep Crop-R", 0) / 1000.0;
        record.keepCropStdDevG = ReadNumber(key, "StdDev for Keep Crop-G", 0) / 1000.0;
        record.keepCropStdDevB = ReadNumber(key, "StdDev for Keep Crop-B", 0) / 1000.0;
    }
    record.crop = crop ? 1 : 0;
    // The result speaks for the lid colours alone; the record is filled either way.
    return ReadBackgroundList(autoCropKey, list);
}

// Takes the user root, not the Auto Crop key, because these values lie one level higher, on the
// source's own key.
CutMargins ReadCutMargins(const reg::Key& userRoot) {
    CutMargins margins;
    if (!userRoot)
        return margins;
    const reg::Key front = userRoot.openSubKey(ScanSourceKeyPath(0), reg::Access::Read);
    margins.noRotateX = ReadNumber(front, "Auto Deskew No-Rotate Cutted-X", 0);
    margins.noRotateY = ReadNumber(front, "Auto Deskew No-Rotate Cutted-Y", 0);
    margins.rotatedX = ReadNumber(front, "Auto Deskew Cutted-X", 0);
    margins.rotatedY = ReadNumber(front, "Auto Deskew Cutted-Y", 0);
    return margins;
}

int32_t MarginPixels(uint32_t tenthsOfMillimetre, uint32_t dpi) {
    // 254 tenths of a millimetre make an inch. The product is formed in 64 bits so that it can't
    // overflow, and the division drops the fraction: 20 tenths at 300 dpi is 6000 / 254, hence 23
    // pixels.
    return static_cast<int32_t>(uint64_t{dpi} * tenthsOfMillimetre / 254);
}

} // namespace pm
