// Bands of a call's rows on several threads, where the host asks for them.
//
// QKIMAGE_THREADS in the environment, read at the first call that could split, says how
// many threads a call may use: a count, or `auto` for the processors this process may run
// on; without it, or with anything else, calls run on the caller's thread alone, as they
// always have. A call splits only where its pixels are independent of each other (the
// frame decides) and where each band has enough pixels to pay for handing it over.
//
// The pool: the calling thread works on its own call's bands and is joined by up to
// count - 1 workers, which take bands of the calls queued first; calls of several host
// threads at once queue their bands in one pool. A worker spins for a moment after its
// last band, so that the next call of a busy host finds it awake, then sleeps. Workers
// start at the first call that splits, never in the library's entry point, and run
// every band in the library's floating-point environment. Their end is the platform's
// business (platform_win32.cpp, platform_posix.cpp): the library must not be unloaded
// under a running worker.
#pragma once

#include <atomic>
#include <cstdint>

namespace qk {

inline constexpr int32_t kMaxThreads = 64;

// A band has at least this many pixels, or the call stays on one thread. Measured
// (bench/threads_bench.cpp --only split): the cheapest operations (inversion, the table
// lookups) gain from a second, awake thread from about this size on; below it handing a
// band over costs what it saves.
inline constexpr int64_t kMinBandPixels = int64_t{1} << 17;
// Only calls of at least this many pixels wake sleeping workers; smaller ones take the
// workers that are awake (spinning after a call) and leave the rest asleep. Measured the
// same way: waking a sleeping worker takes as long as some 0.5 ms of work on a virtual
// machine, which calls below about this size do not recover.
inline constexpr int64_t kWakePixels = int64_t{1} << 20;
// Bands per thread: several, so that threads which start late or run slower (a shared
// machine) leave their share to the others. The count was measured against others, calls
// on several threads timed in alternation; the figures are in bench/NOTES.md.
inline constexpr int32_t kBandsPerThread = 8;

// The threads a call may use: QKIMAGE_THREADS as read once, or what set_thread_count set.
int32_t thread_count();
// What a QKIMAGE_THREADS text asks for, given the processors there are: 1 for none or
// anything that is no count.
int32_t threads_named(const char* text, int32_t processors);
// Tests and the benchmark: the threads calls may use from now on; 0 goes back to the
// setting.
void set_thread_count(int32_t threads);

// Tests and the benchmark that measures them: the least pixels of a band, and of a call
// that wakes sleeping workers (1: every call), from now on; 0 goes back to
// kMinBandPixels, kWakePixels.
void set_band_sizes(int64_t band_minimum, int64_t wake_minimum);

// How many bands a region of `pixels` in `rows` whole rows goes in: 1 where it stays on
// the calling thread.
int32_t band_count(int64_t pixels, int32_t rows);

// The least pixels of a band now (set_band_sizes changes it).
extern std::atomic<int32_t> g_band_minimum;

// Whether a region of `pixels` is large enough to be split at all: checked inline first,
// so that a small call pays one load for the pool, whatever the setting.
inline bool may_split(int64_t pixels) { return pixels >= 2 * int64_t{g_band_minimum.load(std::memory_order_relaxed)}; }

// The first row of band `band` of `bands` over `rows` rows; band `bands` gives `rows`.
inline int32_t band_start(int32_t rows, int32_t bands, int32_t band) {
    return static_cast<int32_t>(int64_t{rows} * band / bands);
}

// Runs run(context, b) once for every b in 0 .. bands - 1, on the calling thread and the
// pool's workers, and returns when all have returned; `pixels`, the call's in all, say
// whether it wakes sleeping workers. The bands must touch disjoint memory, or memory that
// none of them writes.
using BandFunction = void (*)(const void* context, int32_t band);
void run_bands(int32_t bands, int64_t pixels, BandFunction run, const void* context);

// Tests: the workers alive now.
int32_t pool_workers();

}  // namespace qk
