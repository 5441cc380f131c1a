// Helpers shared by the operations of the image library.
#pragma once

#include <cstdint>
#include <functional>

#include "components/imagelib/image_record.h"
#include "pagemint/abi/records.h"
#include "pagemint/abi/tables.h" // result codes

// Pixel loops the compiler vectorises get a second build for AVX2, picked at load time where
// the processor has it: twice the samples per instruction.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define PM_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define PM_VECTOR_CLONES
#endif
// Clang cannot clone function templates yet: there they build for the baseline only.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define PM_TEMPLATE_CLONES PM_VECTOR_CLONES
#else
#define PM_TEMPLATE_CLONES
#endif

namespace pm::il {

// The caller's progress callback; report() is false once the caller asked to stop.
struct Progress {
    PmProgressFn fn = nullptr;
    void* context = nullptr;
    bool report(uint32_t total, uint32_t done) const {
        return !fn || fn(total, done, context) == 0;
    }
};

// Runs body(first, end) over the rows [0, rows) in bands, on two threads when `work` (bytes
// touched in all) makes it pay. The progress callback is called from the calling thread only,
// between bands. Returns false when the callback cancelled; the bands already started finish.
bool run_bands(int32_t rows, int64_t work, const Progress& progress,
               const std::function<void(int32_t first, int32_t end)>& body);

// How many threads heavy loops may use (PAGEMINT_IMAGELIB_THREADS overrides, for measuring).
int worker_count();

// Top-down row access with a signed step, for loops that walk the bottom-up rows.
inline uint8_t* row(const PmImage* image, int32_t y) {
    return pm_image_row(image, y);
}

inline uint8_t clamp_byte(int32_t v) {
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

} // namespace pm::il
