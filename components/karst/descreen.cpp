// Descreening.
//
// A printed picture is a grid of ink dots; scanned finer than the grid, the dots show as a
// fine periodic pattern, and scanned near the grid's own pitch they beat with the pixel grid
// into moire. The program therefore scans screened originals at a resolution well above the
// output's and asks for the output size here. The screen's frequency lies above what the
// output can show, so it is removed by a low-pass filter before the size is reduced: the
// installation's filter kernel for the screen ruling when the record carries one, else a
// Gaussian wide enough to leave less than a twentieth of anything at the output's limit or of
// a common 133-line screen, whichever needs more. A separable kernel (nearly every smoothing kernel
// is one) is merged with the resampling tent into one set of weights per axis, so the pixels are
// read once and the filter costs nothing at the full scan size; any other kernel is applied
// on its own first. When the record asks for it, an unsharp mask at the output size gives
// back the edges' crispness the low-pass took, with a threshold so that the faint remains of
// the screen are not raised again.
#include "components/karst/descreen.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "components/imagelib/image_record.h"

namespace karst {
namespace {

constexpr float kUnsharpAmount = 0.6f;
constexpr float kUnsharpThreshold = 3.0f;
constexpr double kUnsharpSigma = 1.0;

struct Kernel2D {
    int size = 0; // 3 or 5
    float k[5][5] = {};
};

Kernel2D read_kernel(const PmFilterRecord& f) {
    Kernel2D k;
    k.size = f.size5x5 ? 5 : 3;
    const float scale = f.scale ? static_cast<float>(f.scale) : 1.0f;
    for (int i = 0; i < k.size; ++i)
        for (int j = 0; j < k.size; ++j)
            k.k[i][j] = static_cast<float>(f.coefficients[i][j]) / scale;
    return k;
}

// Splits the kernel into a column times a row when it is one.
bool separate(const PmFilterRecord& f, std::vector<float>& column, std::vector<float>& row) {
    const int n = f.size5x5 ? 5 : 3;
    int p = 0, q = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            if (std::abs(f.coefficients[i][j]) > std::abs(f.coefficients[p][q])) {
                p = i;
                q = j;
            }
    const int64_t pivot = f.coefficients[p][q];
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            if (int64_t{f.coefficients[i][j]} * pivot !=
                int64_t{f.coefficients[i][q]} * f.coefficients[p][j])
                return false;
    const double scale = f.scale ? f.scale : 1;
    column.resize(n);
    row.resize(n);
    for (int i = 0; i < n; ++i) {
        row[i] = static_cast<float>(f.coefficients[p][i]);
        column[i] = static_cast<float>(f.coefficients[i][q] / (pivot * scale));
    }
    return true;
}

bool all_zero(const PmFilterRecord& f) {
    for (const auto& r : f.coefficients)
        for (int32_t c : r)
            if (c)
                return false;
    return true;
}

// The kernel applied at the input size, for kernels that do not separate.
PmImage* convolve(const PmImage* in, const Kernel2D& k, const Progress& progress) {
    const PmImageHeader* h = in->header;
    PmImage* out = pm::image_create_like(in, h->width, h->height);
    if (!out)
        return nullptr;
    const int c = h->type == PM_IMAGE_COLOUR ? 3 : 1;
    const int r = k.size / 2;
    std::vector<float> acc(static_cast<size_t>(h->width) * c);
    for (int y = 0; y < h->height; ++y) {
        std::fill(acc.begin(), acc.end(), 0.0f);
        for (int i = 0; i < k.size; ++i) {
            const uint8_t* src = pm_image_row(in, std::clamp(y + i - r, 0, h->height - 1));
            for (int j = 0; j < k.size; ++j) {
                const float w = k.k[i][j];
                if (w == 0)
                    continue;
                for (int x = 0; x < h->width; ++x) {
                    const int sx = std::clamp(x + j - r, 0, h->width - 1);
                    for (int ch = 0; ch < c; ++ch)
                        acc[static_cast<size_t>(x) * c + ch] += w * src[sx * c + ch];
                }
            }
        }
        uint8_t* dst = pm_image_row(out, y);
        for (size_t i = 0; i < acc.size(); ++i)
            dst[i] = static_cast<uint8_t>(std::clamp(acc[i] + 0.5f, 0.0f, 255.0f));
        if (y % 64 == 63 &&
            !progress.report(static_cast<uint32_t>(h->height), static_cast<uint32_t>(y))) {
            pm::image_free(out);
            return nullptr;
        }
    }
    return out;
}

bool unsharp(PmImage* image, const Progress& progress) {
    const PmImageHeader* h = image->header;
    PmImage* blurred = pm::image_create_like(image, h->width, h->height);
    if (!blurred)
        return false;
    const std::vector<float> g = gaussian_kernel(kUnsharpSigma);
    const WeightTable th = compose(tent_table(h->width, h->width), g, h->width);
    const WeightTable tv = compose(tent_table(h->height, h->height), g, h->height);
    const bool ok = resample(image, blurred, th, tv, progress);
    if (ok) {
        const size_t values = pm::image_row_bytes(h->type, h->width);
        for (int y = 0; y < h->height; ++y) {
            uint8_t* o = pm_image_row(image, y);
            const uint8_t* b = pm_image_row(blurred, y);
            for (size_t i = 0; i < values; ++i) {
                const float d = static_cast<float>(o[i]) - b[i];
                if (std::fabs(d) > kUnsharpThreshold)
                    o[i] = static_cast<uint8_t>(
                        std::clamp(o[i] + kUnsharpAmount * d + 0.5f, 0.0f, 255.0f));
            }
        }
    }
    pm::image_free(blurred);
    return ok;
}

// The Gaussian that leaves a twentieth of a screen of kTypicalRuling lines per inch, or of
// any finer one, in pixels at `dpi`: exp(-2 pi^2 sigma^2 f^2) = 0.05.
double screen_sigma(int dpi) {
    constexpr double kTypicalRuling = 133;
    return dpi > 0
               ? std::sqrt(3.0 / (2 * std::numbers::pi * std::numbers::pi)) / kTypicalRuling * dpi
               : 0.8;
}

int output_size(uint32_t requested, uint32_t outDpi, int inDpi, int inSize) {
    if (requested)
        return static_cast<int>(std::min<uint32_t>(requested, pm::kMaxImageSide + 1u));
    if (outDpi && inDpi > 0)
        return std::max(
            1, static_cast<int>(std::lround(static_cast<double>(inSize) * outDpi / inDpi)));
    return inSize;
}

int output_dpi(uint32_t requested, int inDpi, int inSize, int outSize) {
    if (requested)
        return static_cast<int>(std::min<uint32_t>(requested, 1u << 20));
    return static_cast<int>(std::lround(static_cast<double>(inDpi) * outSize / inSize));
}

} // namespace

PmImage* descreen_image(const PmImage* in, const PmDescreenRecord& rec, const Progress& progress) {
    const PmImageHeader* h = in->header;
    if (h->type != PM_IMAGE_GREY && h->type != PM_IMAGE_COLOUR)
        return nullptr;
    const int ow = output_size(rec.outputWidth, rec.outputXdpi, h->xdpi, h->width);
    const int oh = output_size(rec.outputHeight, rec.outputYdpi, h->ydpi, h->height);
    PmImage* out =
        pm::image_create(h->type, ow, oh, output_dpi(rec.outputXdpi, h->xdpi, h->width, ow),
                         output_dpi(rec.outputYdpi, h->ydpi, h->height, oh));
    if (!out)
        return nullptr;

    WeightTable th = tent_table(h->width, ow), tv = tent_table(h->height, oh);
    const PmImage* source = in;
    PmImage* filtered = nullptr;
    std::vector<float> column, row;
    if (!rec.filter || all_zero(*rec.filter)) {
        const double sx = static_cast<double>(h->width) / ow,
                     sy = static_cast<double>(h->height) / oh;
        row = gaussian_kernel(std::max(0.8 * sx, screen_sigma(h->xdpi)));
        column = gaussian_kernel(std::max(0.8 * sy, screen_sigma(h->ydpi)));
    } else if (!separate(*rec.filter, column, row)) {
        filtered = convolve(in, read_kernel(*rec.filter), progress);
        if (!filtered) {
            pm::image_free(out);
            return nullptr;
        }
        source = filtered;
    }
    if (!row.empty()) {
        th = compose(th, row, h->width);
        tv = compose(tv, column, h->height);
    }
    bool ok = resample(source, out, th, tv, progress);
    pm::image_free(filtered);
    if (ok && rec.applyUnsharp)
        ok = unsharp(out, progress);
    if (!ok) {
        pm::image_free(out);
        return nullptr;
    }
    return out;
}

} // namespace karst
