/*
 * Splits a range of rows into bands and runs a callback over them on the calling thread and, for
 * large jobs, on helper threads too. Threads draw bands from a shared atomic counter, so a slow
 * band holds up only its own thread. A refused progress report or an exception raises one stop
 * flag; bands already running still finish, and the helpers are joined before the outcome reaches
 * the caller.
 */
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>

#include "components/imagelib/internal.h"

namespace pm::il {
namespace {

// Below this much memory traffic a second thread costs more than it saves.
constexpr int64_t kThreadedWork = 4 << 20;

} // namespace

int worker_count() {
    static const int count = [] {
        if (const char* v = std::getenv("PAGEMINT_IMAGELIB_THREADS")) {
            const int n = std::atoi(v);
            if (n >= 1)
                return std::min(n, 8);
        }
        return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 2);
    }();
    return count;
}

// With helpers running, body is called concurrently on disjoint row ranges, so it must not share
// unguarded state between bands.
bool run_bands(int32_t rows, int64_t work, const Progress& progress,
               const std::function<void(int32_t, int32_t)>& body) {
    if (rows <= 0)
        return true;
    // 6400 rows give bands of 100; 100 rows give 1, raised to 8.
    const int32_t band = std::clamp(rows / 64, 8, 256);
    std::atomic<int32_t> next{0};
    std::atomic<int32_t> finished{0};
    std::atomic<bool> stop{false};
    std::exception_ptr failure;
    std::mutex failureLock;
    auto take = [&](bool reporting) noexcept {
        for (;;) {
            if (stop.load(std::memory_order_relaxed))
                return;
            const int32_t first = next.fetch_add(band);
            if (first >= rows)
                return;
            const int32_t end = std::min(rows, first + band);
            try {
                body(first, end);
            } catch (...) {
                std::lock_guard lock(failureLock);
                failure = std::current_exception();
                stop = true;
                return;
            }
            // fetch_add returns the old total, so this band's rows are added once more.
            const int32_t done = finished.fetch_add(end - first) + (end - first);
            if (reporting &&
                !progress.report(static_cast<uint32_t>(rows), static_cast<uint32_t>(done)))
                stop = true;
        }
    };

    const int threads = work >= kThreadedWork ? worker_count() : 1;
    // Enough for worker_count()'s limit of 8, as the calling thread is one of them.
    std::thread helpers[7];
    int started = 0;
    for (int i = 1; i < threads; ++i) {
        try {
            helpers[started] = std::thread(take, false);
            ++started;
        } catch (...) {
            break; // no thread to be had: the calling thread does it all
        }
    }
    take(true);
    for (int i = 0; i < started; ++i)
        helpers[i].join();
    // After the joins nothing can still write failure, so no lock is needed.
    if (failure)
        std::rethrow_exception(failure);
    return !stop.load();
}

} // namespace pm::il
