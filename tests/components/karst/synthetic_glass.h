// Synthetic scans of a book page lying on a scanner glass, with the exact page geometry.
#pragma once

#include <cstdint>

#include "pagemint/abi/image.h"
#include "pagemint/abi/records.h"

namespace karst_test {

// Dark: a book scanner's black lid. Light: a flatbed's white lid as the lamp shows it, with the
// page's shadow. Grey: a mid-grey lid. Pattern: the page on a checked cloth.
enum class Lid { Dark, Light, Grey, Pattern };

struct GlassRecipe {
    int dpi = 150;
    int type = PM_IMAGE_COLOUR;
    double glassWidth = 8.5, glassHeight = 11.7; // inches
    double pageWidth = 5.8, pageHeight = 8.3;    // inches
    double centreX = 4.1, centreY = 5.9;         // page centre on the glass, inches
    // The angle detection should report: rotating the image by it (clockwise positive, as the
    // image library turns) straightens the page. The page lies turned the other way.
    double skew = 0;
    // The print turned on the page by this much more than the page (degrees, same sense): a
    // page cut or printed crooked. The text lines lie at skew + textSkew.
    double textSkew = 0;
    Lid lid = Lid::Dark;
    bool picture = true; // a halftone picture on the page
    bool bleed = false;  // a black photograph running off the page's left side
    bool spread = false; // two pages side by side, the page size being the spread's
    // An old page under uneven light: the paper browns and darkens smoothly over this many
    // inches towards its sides, most into the gutter on the left; the print runs on over it.
    double aged = 0;
    double noise = 4; // standard deviation of the sensor noise, levels
    uint32_t seed = 1;
};

struct Glass {
    PmImage* image = nullptr;        // made with pm::image_create; the caller releases it
    double corners[4][2];            // page corners on the glass, pixels (pixel i spans [i, i + 1))
    double left, top, right, bottom; // bounding box of the part of the page on the glass
};

Glass make_glass(const GlassRecipe& recipe);

// The benchmarks' glass: A4 (8.27 x 11.69 in), a 6 x 9 in page a little right of its middle.
GlassRecipe a4_recipe(int dpi, double skew, Lid lid);

// The recipe's glass made a 4.5 x 6 inch window in the middle of a larger page: no side of the
// page in sight, as when a page fills the scanner's frame.
void fill_the_glass(GlassRecipe& recipe, double pageWidth = 7, double pageHeight = 9);

// The lid's colour ranges as the installation would list them (grey values for grey images).
PmBackgroundList lid_ranges(Lid lid, int type);

// The list the default installation ships, whatever the lid in front of the scanner: the dark
// lid only.
PmBackgroundList installed_lid_ranges(int type);

// A screened print: a smooth picture as round dots on a 45-degree grid of `lpi` lines per inch,
// scanned at `dpi`; `tone` receives the picture's grey level at a pixel (0 ink, 1 paper).
PmImage* make_halftone(int width, int height, int dpi, double lpi, int type);
double halftone_tone(double xInch, double yInch);

} // namespace karst_test
