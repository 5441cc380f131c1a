// The image-processing parameter sets that the installation leaves in the registry, read at
// the moment they are needed and turned into the records the image libraries take.
//
// Every key lies under the user root of the settings ("KARST\..."), opened for reading. A
// missing key or value never reports an error: each reader says below what it yields then.
// The level shifts of "KARST\Reflection Front" are read with the program settings
// (settings/program_settings.h, `LevelShifts`).
#pragma once

#include <cstdint>
#include <string_view>

#include "pagemint/abi/tables.h"
#include "platform/core/registry.h"

namespace pm {

// "KARST\Reflection Front", "KARST\Positive Front", "KARST\Negative Front", "KARST\ADF",
// "KARST\SheetFed Front" for source 0..4; empty for any other index.
std::string_view ScanSourceKeyPath(int sourceIndex);
inline constexpr std::string_view kAutoCropKeyPath = "KARST\\Reflection Front\\Auto Crop";
inline constexpr std::string_view kDescreenKeyPath = "KARST\\Descreen";

// Default gamma of a colour mode (1 grey: "Default Gamma - Gray", the master gamma; 2 colour:
// "Default Gamma - Color", master,red,green,blue), in percent; a missing number is 100. Fills
// `gamma` (1.0 where nothing is given) and tells whether any value differs from 1.0. Mode 0
// has no default gamma.
bool ReadDefaultGamma(const reg::Key& userRoot, int colorMode, PmGammaRecord& gamma);

// The lid colours under "Background" of the Auto Crop key: at most five subkeys in
// enumeration order, each with "Minimum - Red" .. "Maxmum - Blue" (low byte, missing 0).
// False (and an empty list) only when "Background" does not open.
bool ReadBackgroundList(const reg::Key& autoCropKey, PmBackgroundList& list);

// For an image that is not colour: each entry's minimum and maximum become one grey byte,
// (red * 59 + green * 30 + blue * 11) / 100, written to all three places.
void ConvertBackgroundToGrey(PmBackgroundList& list);

// Fills the page-detection record from the Auto Crop key (missing values 0), points it at
// `list` and reads the list. The transparency values are read only for sources 1 and 2, the
// keep-crop deviations only when `keepCrop` is false. Returns what ReadBackgroundList returns.
bool ReadDetectionParameters(const reg::Key& autoCropKey, int sourceIndex,
                             PmDetectionRecord& record, PmBackgroundList& list, bool deskew,
                             bool keepCrop, bool crop = true);

// Margins cut off a detected page, in tenths of a millimetre ("KARST\Reflection Front";
// all 0 when it does not open).
struct CutMargins {
    uint32_t noRotateX = 0; // "Auto Deskew No-Rotate Cutted-X": the page needed no rotation
    uint32_t noRotateY = 0; // "Auto Deskew No-Rotate Cutted-Y"
    uint32_t rotatedX = 0;  // "Auto Deskew Cutted-X": after a rotation
    uint32_t rotatedY = 0;  // "Auto Deskew Cutted-Y"
};
CutMargins ReadCutMargins(const reg::Key& userRoot);
// m tenths of a millimetre at r dpi: r * m / 254 pixels.
int32_t MarginPixels(uint32_t tenthsOfMillimetre, uint32_t dpi);

// "Filter for Auto Deskew" of the Auto Crop key: kernel size ("3..." selects 3 x 3, anything
// else 5 x 5), scale, coefficients row by row. False when the value is missing or empty.
bool ReadDeskewFilter(const reg::Key& autoCropKey, PmFilterRecord& filter);

// Filters `image` with the deskew filter (image library slot 21) and releases the input;
// without a filter, or when the library returns nothing, the input comes back unchanged.
PmImage* ApplyDeskewFilter(const ImageLibApi* imageLib, PmImage* image, const reg::Key& autoCropKey,
                           PmProgressFn progress, void* context);

// Descreen level 1, 2, 3 (screen rulings 85, 150, 200): under "KARST\Descreen" the ruling key
// with the smallest number not below the ruling, inside it the resolution key with the
// smallest number not below `requestedDpi`; its "Scan DPI" drives the scanner. Fills `record`
// (output resolution = requested, "Apply Unsharp", the filter from the binary "Filter", or a
// null filter pointer when it has none) and `filter`. Returns whether descreening applies;
// `scanDpi` is the requested resolution when it does not.
bool ChooseDescreenSet(const reg::Key& userRoot, int level, uint32_t requestedDpi,
                       uint32_t& scanDpi, PmDescreenRecord& record, PmFilterRecord& filter);

// "Default Saturation" (percent) of the source's key: first value / 100, the rest 0.
bool ReadDefaultSaturation(const reg::Key& userRoot, int sourceIndex, PmSaturationRecord& record);
// Applies the reflective source's default saturation (KARST slot 9) when there is one. A new
// image from the library replaces the input, which is released; otherwise the input is kept.
PmImage* ApplyDefaultSaturation(const KarstApi* karst, const ImageLibApi* imageLib, PmImage* image,
                                const reg::Key& userRoot);

} // namespace pm
