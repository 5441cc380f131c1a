// Tone parameters of the scan source: the default gamma and the default saturation.
#include <string>
#include <vector>

#include "imaging/params/number_list.h"
#include "imaging/params/parameter_sets.h"
#include "settings/registry_values.h"

namespace pm {

// Position decides the channel, and a field without a number counts as 100: "120,,90" gives master
// 1.2, red 1.0, green 0.9 and blue 1.0. A written 0 stays 0.
bool ReadDefaultGamma(const reg::Key& userRoot, int colorMode, PmGammaRecord& gamma) {
    gamma = {1.0, 1.0, 1.0, 1.0};
    if (!userRoot || (colorMode != 1 && colorMode != 2))
        return false;
    const reg::Key front = userRoot.openSubKey(ScanSourceKeyPath(0), reg::Access::Read);
    char text[80] = {};
    if (colorMode == 1) {
        if (!ReadText(front, "Default Gamma - Gray", text))
            return false;
        const std::vector<std::optional<int32_t>> numbers = SplitNumberList(text);
        gamma.master = (numbers.empty() ? 100 : numbers[0].value_or(100)) / 100.0;
    } else {
        if (!ReadText(front, "Default Gamma - Color", text))
            return false;
        const std::vector<std::optional<int32_t>> numbers = SplitNumberList(text);
        const auto percent = [&](size_t i) {
            return (i < numbers.size() ? numbers[i].value_or(100) : 100) / 100.0;
        };
        gamma.master = percent(0);
        gamma.red = percent(1);
        gamma.green = percent(2);
        gamma.blue = percent(3);
    }
    // Exact comparison works here because 100 / 100.0 is exactly 1.0.
    return gamma.red != 1.0 || gamma.green != 1.0 || gamma.blue != 1.0 || gamma.master != 1.0;
}

// A stored 0 gives the same answer as a missing value: false, with nothing to apply. 120 becomes
// 1.2 and -20 becomes -0.2.
bool ReadDefaultSaturation(const reg::Key& userRoot, int sourceIndex, PmSaturationRecord& record) {
    record = {};
    const std::string_view path = ScanSourceKeyPath(sourceIndex);
    if (!userRoot || path.empty())
        return false;
    const reg::Key source = userRoot.openSubKey(path, reg::Access::Read);
    // A DWORD holding a negative percent reads back as its two's complement.
    const int32_t percent = static_cast<int32_t>(ReadNumber(source, "Default Saturation", 0));
    record.values[0] = percent / 100.0;
    return record.values[0] != 0.0;
}

// The caller must go on with the returned pointer, since the input may have been released.
PmImage* ApplyDefaultSaturation(const KarstApi* karst, const ImageLibApi* imageLib, PmImage* image,
                                const reg::Key& userRoot) {
    PmSaturationRecord record;
    if (!image || !karst || !karst->saturation || !ReadDefaultSaturation(userRoot, 0, record))
        return image;
    // Keep the input alive through the call, so a failed call still leaves a page.
    const uint32_t flags = image->flags;
    image->flags &= ~uint32_t{PM_IMAGE_RELEASE_INPUT};
    PmImage* result = karst->saturation(image, &record, 0, 0);
    // Getting the input back counts as no new image; releasing it below would destroy the page
    // being returned.
    if (!result || result == image) {
        // The page goes on to later steps, so it gets back the release flag it came with.
        image->flags = flags;
        return image;
    }
    if (imageLib && imageLib->releaseImage)
        imageLib->releaseImage(image);
    return result;
}

} // namespace pm
