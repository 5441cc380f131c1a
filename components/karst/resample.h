// Separable resampling of grey and colour images with precomputed weights, so that a
// low-pass filter and the change of size happen in one pass over the pixels.
#pragma once

#include <cstdint>
#include <vector>

#include "pagemint/abi/image.h"
#include "pagemint/abi/records.h"

namespace karst {

// The caller's progress callback; report() is false once the caller asked to stop.
struct Progress {
    PmProgressFn fn = nullptr;
    void* context = nullptr;
    bool report(uint32_t total, uint32_t done) const {
        return !fn || fn(total, done, context) == 0;
    }
};

// One dimension of a resampling: output i is the weighted sum of inputs start[i] ..
// start[i] + count[i] - 1 with weights[i * taps ...]. Indices stay inside the input: weights
// that would fall outside are folded onto the border pixel.
struct WeightTable {
    int taps = 0;
    std::vector<int> start;
    std::vector<int> count;
    std::vector<float> weights;
};

// A tent filter as wide as the reduction (linear interpolation when enlarging), which keeps
// every input pixel's share equal when shrinking.
WeightTable tent_table(int inSize, int outSize);

// The table that first convolves with `kernel` (odd length, centred) and then applies `table`.
WeightTable compose(const WeightTable& table, const std::vector<float>& kernel, int inSize);

// A normalised Gaussian of the given standard deviation, three deviations wide.
std::vector<float> gaussian_kernel(double sigma);

// Resamples `in` into `out` (same type, grey or colour, any sizes matching the tables). Works
// on two threads for large images. False when the progress callback cancelled.
bool resample(const PmImage* in, PmImage* out, const WeightTable& horizontal,
              const WeightTable& vertical, const Progress& progress);

} // namespace karst
