// Convolution filters: the deskew filter of the Auto Crop key and the descreen sets.
#include <cstring>
#include <string>

#include "imaging/params/number_list.h"
#include "imaging/params/parameter_sets.h"
#include "settings/registry_values.h"

namespace pm {

namespace {

constexpr int kRulings[] = {85, 150, 200}; // descreen levels 1, 2, 3
constexpr uint32_t kMaxFilterBytes = 30;

// Places coefficients row by row: a 3 x 3 kernel fills the first three places of the first
// three rows; missing ones stay 0.
template <typename Source> void FillKernel(PmFilterRecord& filter, Source&& coefficient) {
    const int side = filter.size5x5 ? 5 : 3;
    for (int i = 0; i < side * side; ++i)
        filter.coefficients[i / side][i % side] = coefficient(i);
}

// The subkey whose number is the smallest not below `target`; on equal distance the first in
// enumeration order. Empty when none qualifies.
std::string ClosestSubKeyAtOrAbove(const reg::Key& key, int64_t target) {
    std::string chosen;
    int64_t best = 100000;
    std::string name;
    const uint32_t count = key.subKeyCount();
    for (uint32_t i = 0; i < count; ++i) {
        if (key.enumSubKey(i, name) != reg::Ok || name.size() > 99)
            continue;
        const int64_t distance = int64_t{LeadingNumber(name)} - target;
        if (distance >= 0 && distance < best) {
            best = distance;
            chosen = name;
        }
    }
    return chosen;
}

// "Filter": byte 0 kernel size (3 selects 3 x 3), byte 1 scale, then unsigned coefficients.
bool ReadBinaryFilter(const reg::Key& key, PmFilterRecord& filter) {
    uint8_t bytes[kMaxFilterBytes] = {};
    uint32_t size = sizeof bytes;
    reg::Type type = reg::Type::None;
    if (key.queryValue("Filter", &type, bytes, &size) != reg::Ok || type != reg::Type::Binary ||
        size < 2)
        return false;
    std::memset(&filter, 0, sizeof filter);
    filter.size5x5 = bytes[0] == 3 ? 0 : 1;
    filter.scale = bytes[1];
    FillKernel(filter, [&](int i) { return 2u + i < size ? int32_t{bytes[2 + i]} : 0; });
    return true;
}

} // namespace

bool ReadDeskewFilter(const reg::Key& autoCropKey, PmFilterRecord& filter) {
    char text[150] = {};
    if (!ReadText(autoCropKey, "Filter for Auto Deskew", text))
        return false;
    std::string_view view(text);
    while (!view.empty() && (view.front() == ' ' || view.front() == '\t'))
        view.remove_prefix(1);
    // An empty value would be an all-zero kernel that blanks the page: no filter instead.
    if (view.empty())
        return false;
    const std::vector<std::optional<int32_t>> numbers = SplitNumberList(view);
    std::memset(&filter, 0, sizeof filter);
    filter.size5x5 = view.front() == '3' ? 0 : 1;
    filter.scale = numbers.size() > 1 ? numbers[1].value_or(0) : 0;
    FillKernel(filter, [&](int i) {
        const size_t at = 2 + static_cast<size_t>(i);
        return at < numbers.size() ? numbers[at].value_or(0) : 0;
    });
    return true;
}

PmImage* ApplyDeskewFilter(const ImageLibApi* imageLib, PmImage* image, const reg::Key& autoCropKey,
                           PmProgressFn progress, void* context) {
    PmFilterRecord filter;
    if (!image || !imageLib || !imageLib->filterImage || !ReadDeskewFilter(autoCropKey, filter))
        return image;
    // The input is released here rather than by the library, so a failed filter keeps the page.
    const uint32_t flags = image->flags;
    image->flags &= ~uint32_t{PM_IMAGE_RELEASE_INPUT};
    PmImage* filtered = imageLib->filterImage(image, &filter, 0, progress, context);
    if (!filtered || filtered == image) {
        image->flags = flags;
        return image;
    }
    if (imageLib->releaseImage)
        imageLib->releaseImage(image);
    return filtered;
}

bool ChooseDescreenSet(const reg::Key& userRoot, int level, uint32_t requestedDpi,
                       uint32_t& scanDpi, PmDescreenRecord& record, PmFilterRecord& filter) {
    scanDpi = requestedDpi;
    if (level < 1 || level > 3 || !userRoot)
        return false;
    const reg::Key descreen = userRoot.openSubKey(kDescreenKeyPath, reg::Access::Read);
    if (!descreen)
        return false;
    const std::string ruling = ClosestSubKeyAtOrAbove(descreen, kRulings[level - 1]);
    if (ruling.empty())
        return false;
    const reg::Key rulingKey = descreen.openSubKey(ruling, reg::Access::Read);
    if (!rulingKey)
        return false;
    const std::string resolution = ClosestSubKeyAtOrAbove(rulingKey, requestedDpi);
    if (resolution.empty())
        return false;
    const reg::Key set = rulingKey.openSubKey(resolution, reg::Access::Read);
    if (!set)
        return false;

    std::memset(&record, 0, sizeof record);
    // Without "Scan DPI" the scanner keeps the requested resolution.
    scanDpi = ReadNumber(set, "Scan DPI", requestedDpi);
    record.outputXdpi = requestedDpi;
    record.outputYdpi = requestedDpi;
    record.applyUnsharp = ReadNumber(set, "Apply Unsharp", 0);
    record.filter = ReadBinaryFilter(set, filter) ? &filter : nullptr;
    return true;
}

} // namespace pm
