/*
 * Scales an image across and then down, with weights worked out beforehand for each output column
 * and row. tent_table builds such a table, and compose can fold a kernel, for example from
 * gaussian_kernel, into it, so that smoothing needs no pass of its own. resample then runs one
 * band of output rows, or two at once on separate threads. The bands write separate rows and share
 * a row counter and a stop flag.
 */
#include "components/karst/resample.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

namespace karst {
namespace {

// Collects (index, weight) pairs of one output into a dense run clamped to the input.
struct Run {
    int lo = 0;
    std::vector<float> w;
    // Indices off the input land on its edge pixel, so no weight is lost and the edge counts as if
    // repeated outwards. The run grows with zeros at either end, and repeated indices add up.
    void add(int index, float weight, int inSize) {
        index = std::clamp(index, 0, inSize - 1);
        if (w.empty()) {
            lo = index;
            w.push_back(0);
        }
        if (index < lo) {
            w.insert(w.begin(), static_cast<size_t>(lo - index), 0.0f);
            lo = index;
        }
        if (index >= lo + static_cast<int>(w.size()))
            w.resize(static_cast<size_t>(index - lo + 1), 0.0f);
        w[index - lo] += weight;
    }
};

WeightTable pack(const std::vector<Run>& runs) {
    WeightTable t;
    for (const Run& r : runs)
        t.taps = std::max(t.taps, static_cast<int>(r.w.size()));
    t.weights.assign(runs.size() * t.taps, 0.0f);
    for (size_t i = 0; i < runs.size(); ++i) {
        t.start.push_back(runs[i].lo);
        t.count.push_back(static_cast<int>(runs[i].w.size()));
        std::copy(runs[i].w.begin(), runs[i].w.end(), t.weights.begin() + i * t.taps);
    }
    return t;
}

// Adding a half before truncating rounds to nearest: 99.6 gives 100. The clamp comes first because
// converting a float outside the byte's range is undefined.
uint8_t to_byte(float v) {
    return static_cast<uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f));
}

// Output rows [first, end): each input row is resampled horizontally once, into a ring that
// holds the rows the vertical weights of the current output row reach.
// Only the calling thread's band reports progress (`progress` null for the helper).
void resample_band(const PmImage* in, PmImage* out, const WeightTable& h, const WeightTable& v,
                   int first, int end, std::atomic<int>& done, std::atomic<bool>& stop,
                   const Progress* progress) {
    const int channels = in->header->type == PM_IMAGE_COLOUR ? 3 : 1;
    const int ow = out->header->width;
    const size_t rowValues = static_cast<size_t>(ow) * channels;
    // An output row reaches at most taps consecutive input rows, so their slots modulo taps never
    // collide while it is summed.
    const int ringSize = v.taps;
    std::vector<float> ring(rowValues * ringSize);
    std::vector<int> ringRow(ringSize, -1);
    std::vector<float> acc(rowValues);
    for (int y = first; y < end; ++y) {
        if (stop.load(std::memory_order_relaxed))
            return;
        // Reports on the band's 32nd row and every 32 after that; done counts the rows of both
        // bands. A refusal sets stop, which the other band sees at its next row.
        if (progress && (y - first) % 32 == 31 &&
            !progress->report(static_cast<uint32_t>(out->header->height),
                              static_cast<uint32_t>(done.load()))) {
            stop = true;
            return;
        }
        const int y0 = v.start[y], n = v.count[y];
        std::fill(acc.begin(), acc.end(), 0.0f);
        for (int k = 0; k < n; ++k) {
            const int src = y0 + k;
            float* line = &ring[static_cast<size_t>(src % ringSize) * rowValues];
            if (ringRow[src % ringSize] != src) {
                ringRow[src % ringSize] = src;
                const uint8_t* p = pm_image_row(in, src);
                for (int x = 0; x < ow; ++x) {
                    const float* w = &h.weights[static_cast<size_t>(x) * h.taps];
                    const uint8_t* q = p + static_cast<size_t>(h.start[x]) * channels;
                    const int taps = h.count[x];
                    if (channels == 1) {
                        float s = 0;
                        for (int t = 0; t < taps; ++t)
                            s += w[t] * q[t];
                        line[x] = s;
                    } else {
                        float s0 = 0, s1 = 0, s2 = 0;
                        for (int t = 0; t < taps; ++t) {
                            s0 += w[t] * q[3 * t];
                            s1 += w[t] * q[3 * t + 1];
                            s2 += w[t] * q[3 * t + 2];
                        }
                        line[3 * x] = s0;
                        line[3 * x + 1] = s1;
                        line[3 * x + 2] = s2;
                    }
                }
            }
            const float wy = v.weights[static_cast<size_t>(y) * v.taps + k];
            for (size_t i = 0; i < rowValues; ++i)
                acc[i] += wy * line[i];
        }
        uint8_t* dst = pm_image_row(out, y);
        for (size_t i = 0; i < rowValues; ++i)
            dst[i] = to_byte(acc[i]);
        done.fetch_add(1, std::memory_order_relaxed);
    }
}

} // namespace

WeightTable tent_table(int inSize, int outSize) {
    const double scale = static_cast<double>(inSize) / outSize;
    // When enlarging, the radius stays at 1, which is linear interpolation; when shrinking it
    // widens with the scale, so no input pixel is skipped.
    const double radius = std::max(1.0, scale);
    std::vector<Run> runs(outSize);
    for (int i = 0; i < outSize; ++i) {
        // Pixel centres line up, not corners. From 4 pixels to 2, scale and radius are 2 and
        // output 0 is centred at 0.5: pixels -1 to 2 weigh 0.25, 0.75, 0.75 and 0.25 of a total of
        // 2, and with -1 folded onto 0 the run is 0.5, 0.375, 0.125.
        const double centre = (i + 0.5) * scale - 0.5;
        const int j0 = static_cast<int>(std::ceil(centre - radius));
        const int j1 = static_cast<int>(std::floor(centre + radius));
        double total = 0;
        for (int j = j0; j <= j1; ++j)
            total += std::max(0.0, 1 - std::fabs(j - centre) / radius);
        for (int j = j0; j <= j1; ++j) {
            const double w = std::max(0.0, 1 - std::fabs(j - centre) / radius);
            if (w > 0)
                runs[i].add(j, static_cast<float>(w / total), inSize);
        }
        if (runs[i].w.empty())
            runs[i].add(static_cast<int>(std::lround(centre)), 1.0f, inSize);
    }
    return pack(runs);
}

// Spreads each tap over the kernel around it, which matches filtering the input with the kernel
// first and then applying t. The kernel needs an odd length, as its middle value belongs to offset
// 0.
WeightTable compose(const WeightTable& t, const std::vector<float>& kernel, int inSize) {
    const int r = static_cast<int>(kernel.size()) / 2;
    std::vector<Run> runs(t.start.size());
    for (size_t i = 0; i < t.start.size(); ++i)
        for (int k = 0; k < t.count[i]; ++k) {
            const float w = t.weights[i * t.taps + k];
            for (int m = -r; m <= r; ++m)
                runs[i].add(t.start[i] + k + m, w * kernel[m + r], inSize);
        }
    return pack(runs);
}

// Cut off at three sigma and scaled to sum to 1, so flat areas keep their brightness. Sigma must
// be above 0; sigma 1 gives r = 3 and seven values.
std::vector<float> gaussian_kernel(double sigma) {
    const int r = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
    std::vector<float> k(2 * r + 1);
    double total = 0;
    for (int i = -r; i <= r; ++i)
        total += k[i + r] = static_cast<float>(std::exp(-0.5 * i * i / (sigma * sigma)));
    for (float& v : k)
        v = static_cast<float>(v / total);
    return k;
}

bool resample(const PmImage* in, PmImage* out, const WeightTable& h, const WeightTable& v,
              const Progress& progress) {
    const int oh = out->header->height;
    std::atomic<int> done{0};
    std::atomic<bool> stop{false};
    const double work = static_cast<double>(out->header->width) * oh * (h.taps + v.taps);
    const bool split = work > 4e6 && std::thread::hardware_concurrency() > 1 && oh >= 64;
    const int mid = split ? oh / 2 : oh;
    std::thread helper;
    if (split) {
        try {
            helper =
                std::thread([&] { resample_band(in, out, h, v, mid, oh, done, stop, nullptr); });
        } catch (...) {
            // No thread to be had: this one does both halves.
        }
    }
    resample_band(in, out, h, v, 0, mid, done, stop, &progress);
    // The helper refers to this call's locals, so it has to finish before they go. With no helper,
    // mid < oh means the second half is still to do; after a stop that call returns at its first
    // row.
    if (helper.joinable())
        helper.join();
    else if (mid < oh)
        resample_band(in, out, h, v, mid, oh, done, stop, &progress);
    // A refusal of this last report also gives false, although all rows are written by then.
    return !stop.load() && progress.report(static_cast<uint32_t>(oh), static_cast<uint32_t>(oh));
}

} // namespace karst
