// The pool's queue and its workers' loop; the platform files supply the lock, the
// conditions, the threads and the clock.
//
// A call is a job on the caller's stack: its bands, the next one to hand out, how many
// workers may still join it and how many are on it. The queue and the seats are under
// the pool's lock; bands are taken by an atomic count, with no lock, and run with none
// held. The caller takes bands as the workers do; when none is left it takes the job out
// of the queue, so that no worker joins any more, and returns once no worker is on it.
// A worker touches a job only between joining it and leaving it, and leaving is the last
// it touches.
#include "platform/pool.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/float_env.h"
#include "platform/pool_platform.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qk {
namespace {

namespace platform = pool_platform;

// How long a worker spins for the next call after its last band, and a caller for the
// last bands of its own call, before sleeping: long enough to cover the gap between the
// calls of a host working through pictures, short enough to cost little when it stops.
constexpr uint64_t kSpinMicroseconds = 500;

struct Job {
    BandFunction run;
    const void* context;
    int32_t bands;
    int32_t seats;                    // workers that may still join; under the lock
    bool wake;                        // whether sleeping workers are woken for it, or only awake ones join
    std::atomic<int32_t> next{0};     // the next band to take
    std::atomic<int32_t> workers{0};  // workers on it
    bool queued = true;               // under the lock
    Job* later = nullptr;             // under the lock
};

struct Pool {
    Job* first = nullptr;  // jobs that workers may join, oldest first
    Job* last = nullptr;
    std::atomic<int32_t> open{0};  // of those, the jobs with seats: what spinning workers watch
    std::atomic<bool> stopping{false};
    int32_t workers = 0;  // alive or starting
    int32_t sleeping_workers = 0;
    int32_t sleeping_callers = 0;
    // The spinning time in clock ticks: set under the lock by the first call that queues
    // a job, before any worker starts, and never changed. (No static in code the workers
    // run: on Windows its guard would tie per-thread state to a thread that may outlive
    // the library.)
    uint64_t spin_ticks = 0;
};

// Constant-initialised and trivially destructible: nothing runs for it at load or unload.
constinit Pool pool;
std::atomic<int32_t> g_override{0};
// 32 bits: plain moves on every build
std::atomic<int32_t> g_wake_minimum{kWakePixels};

int32_t setting() {
    static const int32_t threads = threads_named(std::getenv("QKIMAGE_THREADS"), platform::processor_count());
    return threads;
}

inline void pause() {
#if defined(__SSE2__)
    _mm_pause();
#endif
}

// Spins until done() holds or the spinning time has passed; whether it holds.
template <class Done>
bool spin_until(const Done& done) {
    const uint64_t start = platform::ticks();
    for (;;) {
        for (int i = 0; i < 32; ++i) {
            if (done()) return true;
            pause();
        }
        if (platform::ticks() - start >= pool.spin_ticks) return done();
    }
}

// Runs the job's bands that are left, as long as there are any. A worker runs each in
// the library's floating-point environment, whatever the band before it left.
template <bool Worker>
void take_bands(Job& job, BandFunction run, const void* context, int32_t bands) {
    for (int32_t band = job.next.fetch_add(1, std::memory_order_relaxed); band < bands;
         band = job.next.fetch_add(1, std::memory_order_relaxed)) {
        if constexpr (Worker) enter_library_float();
        run(context, band);
    }
}

// With the lock held: the job out of the queue.
void unlink(Job& job) {
    Job* before = nullptr;
    Job** at = &pool.first;
    while (*at != &job) {
        before = *at;
        at = &before->later;
    }
    *at = job.later;
    if (pool.last == &job) pool.last = before;
    if (job.seats > 0) pool.open.fetch_sub(1, std::memory_order_relaxed);
    job.queued = false;
}

// With the lock held: the oldest job that a worker may still join, which takes one of
// its seats and counts the worker on it.
Job* join_job() {
    for (Job* job = pool.first; job != nullptr; job = job->later) {
        if (job->seats == 0) continue;
        if (--job->seats == 0) pool.open.fetch_sub(1, std::memory_order_relaxed);
        job->workers.fetch_add(1, std::memory_order_relaxed);
        return job;
    }
    return nullptr;
}

// A worker leaves the job; after this the job may be gone.
void leave_job(Job* job) {
    if (job->workers.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    platform::lock();
    if (pool.sleeping_callers > 0) platform::wake_callers();
    platform::unlock();
}

// Queues the job, wakes sleeping workers for its seats and starts the workers missing.
void publish(Job& job, int32_t workers_wanted) {
    platform::lock();
    if (pool.spin_ticks == 0) pool.spin_ticks = platform::ticks_per_second() * kSpinMicroseconds / 1000000;
    if (pool.last != nullptr) pool.last->later = &job;
    else pool.first = &job;
    pool.last = &job;
    pool.open.fetch_add(1, std::memory_order_relaxed);
    if (job.wake && pool.sleeping_workers > 0)
        platform::wake_workers(job.seats < pool.sleeping_workers ? job.seats : pool.sleeping_workers);
    int32_t missing = pool.stopping.load(std::memory_order_relaxed) ? 0 : workers_wanted - pool.workers;
    if (missing > 0) pool.workers += missing;
    platform::unlock();
    for (; missing > 0; --missing) {
        if (platform::start_worker()) continue;
        platform::lock();
        --pool.workers;
        platform::unlock();
    }
}

}  // namespace

std::atomic<int32_t> g_band_minimum{kMinBandPixels};

int32_t threads_named(const char* text, int32_t processors) {
    const auto capped = [](int64_t n) { return n < 1 ? 1 : n > kMaxThreads ? kMaxThreads : static_cast<int32_t>(n); };
    if (text == nullptr || *text == '\0') return 1;
    if (std::strcmp(text, "auto") == 0) return capped(processors);
    int64_t n = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return 1;
        n = n * 10 + (*c - '0');
        if (n > kMaxThreads) n = kMaxThreads;  // and no overflow, however many digits
    }
    return capped(n);
}

int32_t thread_count() {
    const int32_t chosen = g_override.load(std::memory_order_relaxed);
    return chosen > 0 ? chosen : setting();
}

void set_thread_count(int32_t threads) {
    g_override.store(threads < 0 ? 0 : threads > kMaxThreads ? kMaxThreads : threads, std::memory_order_relaxed);
}

void set_band_sizes(int64_t band_minimum, int64_t wake_minimum) {
    const auto chosen = [](int64_t pixels, int64_t otherwise) {
        return static_cast<int32_t>(pixels > 0 && pixels < (int64_t{1} << 30) ? pixels : otherwise);
    };
    g_band_minimum.store(chosen(band_minimum, kMinBandPixels), std::memory_order_relaxed);
    g_wake_minimum.store(chosen(wake_minimum, kWakePixels), std::memory_order_relaxed);
}

int32_t band_count(int64_t pixels, int32_t rows) {
    const int64_t minimum = g_band_minimum.load(std::memory_order_relaxed);
    if (pixels < 2 * minimum || rows < 2) return 1;
    const int32_t threads = thread_count();
    if (threads < 2) return 1;
    int64_t bands = pixels / minimum;
    if (bands > int64_t{threads} * kBandsPerThread) bands = int64_t{threads} * kBandsPerThread;
    if (bands > rows) bands = rows;
    return static_cast<int32_t>(bands);
}

void run_bands(int32_t bands, int64_t pixels, BandFunction run, const void* context) {
    const int32_t threads = thread_count();
    const int32_t helpers = bands - 1 < threads - 1 ? bands - 1 : threads - 1;
    if (helpers < 1 || pool.stopping.load(std::memory_order_relaxed)) {
        for (int32_t band = 0; band < bands; ++band) run(context, band);
        return;
    }
    Job job{run, context, bands, helpers, pixels >= g_wake_minimum.load(std::memory_order_relaxed)};
    publish(job, threads - 1);
    // The caller takes bands as the workers do; it never waits for a worker to start.
    take_bands<false>(job, run, context, bands);
    platform::lock();
    if (job.queued) unlink(job);
    platform::unlock();
    const auto done = [&job] { return job.workers.load(std::memory_order_acquire) == 0; };
    if (spin_until(done)) return;
    platform::lock();
    ++pool.sleeping_callers;
    while (!done()) platform::sleep_caller();
    --pool.sleeping_callers;
    platform::unlock();
}

void pool_worker_main() {
    const int32_t idle = platform::idle_milliseconds();
    const auto called = [] {
        return pool.open.load(std::memory_order_relaxed) > 0 || pool.stopping.load(std::memory_order_relaxed);
    };
    platform::lock();
    while (!pool.stopping.load(std::memory_order_relaxed)) {
        Job* const job = join_job();
        if (job == nullptr) {
            platform::unlock();
            const bool woken = spin_until(called);
            platform::lock();
            if (woken || called()) continue;
            ++pool.sleeping_workers;
            const bool in_time = platform::sleep_worker(idle);
            --pool.sleeping_workers;
            if (!in_time && !called()) {
                --pool.workers;  // idle for long enough: the platform ends the thread
                break;
            }
            continue;
        }
        const BandFunction run = job->run;
        const void* const context = job->context;
        const int32_t bands = job->bands;
        platform::unlock();
        take_bands<true>(*job, run, context, bands);
        leave_job(job);
        platform::lock();
    }
    platform::unlock();
}

void pool_after_fork() {
    pool.first = pool.last = nullptr;
    pool.open.store(0, std::memory_order_relaxed);
    pool.workers = pool.sleeping_workers = pool.sleeping_callers = 0;
}

void stop_pool() {
    platform::lock();
    pool.stopping.store(true, std::memory_order_relaxed);
    platform::wake_workers(pool.sleeping_workers);
    platform::unlock();
}

int32_t pool_workers() {
    platform::lock();
    const int32_t n = pool.workers;
    platform::unlock();
    return n;
}

}  // namespace qk
