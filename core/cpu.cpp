// Which instruction sets the row kernels may use: detected once, thread-safe, on first
// use, in a file built without extra code generation flags so that it runs anywhere.
#include <atomic>

#include "core/cpu.h"

namespace qk {

namespace {
std::atomic<bool> g_avx2_allowed{true};

bool cpu_has_avx2() {
#if defined(QK_HAVE_AVX2_ROWS) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}
}  // namespace

bool avx2_rows_enabled() {
    static const bool has = cpu_has_avx2();
    return has && g_avx2_allowed.load(std::memory_order_relaxed);
}

void allow_avx2_rows(bool allowed) { g_avx2_allowed.store(allowed, std::memory_order_relaxed); }

}  // namespace qk
