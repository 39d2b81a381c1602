// A scope in which calls may use a given number of threads, whatever QKIMAGE_THREADS says.
#pragma once

#include <cstdint>

#include "platform/pool.h"

namespace qktest {

class ThreadCount {
public:
    explicit ThreadCount(int32_t threads) { qk::set_thread_count(threads); }
    ~ThreadCount() { qk::set_thread_count(0); }
    ThreadCount(const ThreadCount&) = delete;
    ThreadCount& operator=(const ThreadCount&) = delete;
};

// A scope with other least sizes of bands and of calls that wake sleeping workers (1:
// every call, so that the workers take part however the test's calls follow each other).
class BandSizes {
public:
    BandSizes(int64_t band_minimum, int64_t wake_minimum) { qk::set_band_sizes(band_minimum, wake_minimum); }
    ~BandSizes() { qk::set_band_sizes(0, 0); }
    BandSizes(const BandSizes&) = delete;
    BandSizes& operator=(const BandSizes&) = delete;
};

}  // namespace qktest
