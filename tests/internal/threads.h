// A scope in which calls may use a given number of threads, whatever QKIMAGE_THREADS says.
#pragma once

#include <cstdint>

#include "core/pool.h"

namespace qktest {

class ThreadCount {
public:
    explicit ThreadCount(int32_t threads) { qk::set_thread_count(threads); }
    ~ThreadCount() { qk::set_thread_count(0); }
    ThreadCount(const ThreadCount&) = delete;
    ThreadCount& operator=(const ThreadCount&) = delete;
};

}  // namespace qktest
