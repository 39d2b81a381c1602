// POSIX stand-ins for the Win32 facilities, and the pool's threads.
//
// The message box: there is no windowing system to ask, so the box goes to standard
// error, the caption on one line, then the text with its carriage returns shown as line
// breaks. Nobody has to press OK, so the result is that of OK; a box that could not be
// written was not shown, and its result is 0.
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "platform/message.h"
#include "platform/pool.h"
#include "platform/pool_platform.h"
#include "platform/text.h"

namespace qk {
namespace {

std::mutex text_lock;

}  // namespace

int32_t show_message(const char* caption, const char* text) {
    std::FILE* out = stderr;
    flockfile(out);
    clearerr(out);
    std::fputs(caption, out);
    std::putc('\n', out);
    for (const char* c = text; *c != '\0'; ++c) std::putc(*c == '\r' ? '\n' : *c, out);
    std::putc('\n', out);
    const bool written = std::fflush(out) == 0 && !std::ferror(out);
    funlockfile(out);
    return written ? 1 : 0;
}

int format_number(char* out, int32_t value) { return std::snprintf(out, 12, "%ld", static_cast<long>(value)); }

void lock_texts() { text_lock.lock(); }
void unlock_texts() { text_lock.unlock(); }

// --- the pool's threads ---------------------------------------------------------------
//
// Workers never leave on their own; when the library is unloaded (dlclose, or the end of
// the process) its destructor stops them and waits for their threads, so no worker runs
// once the code is gone. Waiting is safe there: a worker that ends takes no lock the
// unloading thread holds. The child of a fork has none of the parent's workers: it starts
// with an empty pool and fresh locks, and would otherwise wait for them at its end.

namespace {

// Adaptive: held for a few instructions at a time, by up to 64 threads joining one call at
// once; a thread that spins for it briefly is on its bands sooner than one put to sleep
// and woken. Measured: 8 threads on 300 us of work, 46 us a call in place of 53.
#if !defined(PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP)  // glibc's; emscripten's libc has plain mutexes
#define PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP PTHREAD_MUTEX_INITIALIZER
#endif
pthread_mutex_t pool_mutex = PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP;
pthread_cond_t work_condition = PTHREAD_COND_INITIALIZER;
pthread_cond_t done_condition = PTHREAD_COND_INITIALIZER;

pthread_mutex_t threads_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_t threads[kMaxThreads];
int32_t thread_total = 0;
bool threads_closed = false;

void* worker_thread(void*) {
    pool_worker_main();
    return nullptr;
}

// Around fork: the locks held, so that the child's copies are in a known state.
void before_fork() {
    pthread_mutex_lock(&threads_mutex);
    pthread_mutex_lock(&pool_mutex);
}
void after_fork_in_parent() {
    pthread_mutex_unlock(&pool_mutex);
    pthread_mutex_unlock(&threads_mutex);
}
void after_fork_in_child() {
    pool_mutex = PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP;
    threads_mutex = PTHREAD_MUTEX_INITIALIZER;
    work_condition = PTHREAD_COND_INITIALIZER;  // it may count the parent's sleeping workers
    done_condition = PTHREAD_COND_INITIALIZER;
    thread_total = 0;
    pool_after_fork();
}
bool fork_handlers = false;  // under threads_mutex

__attribute__((destructor)) void end_pool() {
    stop_pool();
    pthread_mutex_lock(&threads_mutex);
    threads_closed = true;
    const int32_t total = thread_total;
    pthread_mutex_unlock(&threads_mutex);
    for (int32_t i = 0; i < total; ++i) pthread_join(threads[i], nullptr);
}

}  // namespace

namespace pool_platform {

void lock() { pthread_mutex_lock(&pool_mutex); }
void unlock() { pthread_mutex_unlock(&pool_mutex); }

// Never asked for a limit here: idle_milliseconds() is -1.
bool sleep_worker(int32_t) {
    pthread_cond_wait(&work_condition, &pool_mutex);
    return true;
}

void wake_workers(int32_t count) {
    for (int32_t i = 0; i < count; ++i) pthread_cond_signal(&work_condition);
}

void sleep_caller() { pthread_cond_wait(&done_condition, &pool_mutex); }
void wake_callers() { pthread_cond_broadcast(&done_condition); }

// With every signal blocked, so that the host's handlers run on the host's threads.
bool start_worker() {
    pthread_mutex_lock(&threads_mutex);
    bool started = false;
    if (!fork_handlers) fork_handlers = pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child) == 0;
    if (!threads_closed && thread_total < kMaxThreads) {
        sigset_t all, before;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &before);
        started = pthread_create(&threads[thread_total], nullptr, worker_thread, nullptr) == 0;
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        if (started) ++thread_total;
    }
    pthread_mutex_unlock(&threads_mutex);
    return started;
}

int32_t idle_milliseconds() { return -1; }

int32_t processor_count() {
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
#endif
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int32_t>(online) : 1;
}

uint64_t ticks() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
}

uint64_t ticks_per_second() { return 1000000000u; }

}  // namespace pool_platform

}  // namespace qk
