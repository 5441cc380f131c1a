// The pixel operations behind the table's slots. Each takes a valid image and returns a new one
// (null when the arguments are refused, memory is short or the progress callback cancelled);
// releasing the input is the slot's business, not theirs.
#pragma once

#include <cstdint>

#include "components/imagelib/internal.h"
#include "pagemint/abi/records.h"

namespace pm::il {

PmImage* copy_rect(const PmImage* image, const PmRect* rect);
// The same for an input that is released once the copy is made: the input's memory goes back
// to the system as its rows are copied, so the two images never hold their full size at once.
PmImage* copy_rect_consuming(PmImage* image, const PmRect* rect);
PmImage* convert_type(const PmImage* image, int32_t targetType, int32_t method, int32_t threshold);
PmImage* scale_to(const PmImage* image, int32_t width, int32_t height, const Progress& progress);
PmImage* resample_to(const PmImage* image, int32_t xdpi, int32_t ydpi, const Progress& progress);
PmImage* rotate(const PmImage* image, double degrees, const PmFillColour& fill,
                const Progress& progress);
PmImage* convolve(const PmImage* image, const PmFilterRecord& filter, const Progress& progress);
PmImage* adjust_saturation(const PmImage* image, int32_t saturation, int32_t lightness,
                           const Progress& progress);

// Tone: 8-bit lookup tables per channel (blue, green, red for colour; the first for grey).
struct Lut8 {
    uint8_t channel[3][256];
};
bool lut_from_tone_table(const PmToneTable& table, Lut8& lut);
PmImage* apply_lut(const PmImage* image, const Lut8& lut, const Progress& progress);

int32_t analyse_levels(const PmImage* image, int32_t highlightRatio, int32_t shadowRatio,
                       PmLevelsRecord& levels);

int32_t fill_brightness(const PmBrightnessRecord& record, PmToneTable& table);
int32_t fill_contrast(const PmBrightnessRecord& record, PmToneTable& table);
int32_t fill_gamma(const PmGammaRecord& record, PmToneTable& table);
int32_t fill_levels(const PmLevelsRecord& record, PmToneTable& table);
int32_t compose(PmToneTable& target, const PmToneTable& after);
bool gamma_lut(const PmGammaRecord& record, int32_t type, Lut8& lut);

// Grey value of a colour pixel by conversion method (0 red, 1 green, 2 blue, 3 luminance).
inline uint8_t grey_of(const uint8_t* bgr, int32_t method) {
    switch (method) {
    case 0:
        return bgr[2];
    case 1:
        return bgr[1];
    case 2:
        return bgr[0];
    default:
        return static_cast<uint8_t>((bgr[2] * 77 + bgr[1] * 150 + bgr[0] * 29 + 128) >> 8);
    }
}

} // namespace pm::il
