// What the pool (pool.cpp) needs of the platform, supplied by platform_win32.cpp and
// platform_posix.cpp: one lock, two conditions under it, threads, a clock.
#pragma once

#include <cstdint>

namespace qk::pool_platform {

// The pool's lock, over its queue and counts.
void lock();
void unlock();

// With the lock held: sleeps until woken, or until `milliseconds` have passed when that is
// 0 or more; false when the time passed.
bool sleep_worker(int32_t milliseconds);
void wake_workers(int32_t count);  // up to `count` sleeping workers
// With the lock held: sleeps until woken (callers wait for the bands of their calls).
void sleep_caller();
void wake_callers();  // all of them

// Starts a thread that runs pool_worker_main(); false when it could not.
bool start_worker();
// How long a worker sleeps without work before it leaves; -1: it never leaves on its own.
int32_t idle_milliseconds();

// The processors this process may run on.
int32_t processor_count();

// A monotonic clock, for the spinning.
uint64_t ticks();
uint64_t ticks_per_second();

}  // namespace qk::pool_platform

namespace qk {

// A worker's life: returns when the worker is to end (the platform then ends the thread).
void pool_worker_main();

// POSIX: ends the workers that are asleep or spinning and makes those busy end after their
// band; no worker starts afterwards. The platform then waits for their threads.
void stop_pool();
// POSIX, in the child of a fork, whose one thread is the one that forked: a pool with no
// workers and no jobs (the parent's threads did not come along).
void pool_after_fork();

}  // namespace qk
