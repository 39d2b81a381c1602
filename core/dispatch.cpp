// Built without extra code generation flags, so that it runs on any processor.
#include "core/dispatch.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace qk {

namespace {

std::atomic<int> g_cap{static_cast<int>(Level::Avx512)};

Level detect() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#if defined(QK_HAVE_AVX2_ROWS)
    __builtin_cpu_init();
    // every AVX2 processor made has FMA too; the sine's fused build counts on it
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) return Level::Sse2;
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi"))
        return Level::Avx512;
    return Level::Avx2;
#endif
#if defined(__SSE2__)
    return Level::Sse2;
#endif
#endif
    return Level::Scalar;
}

Level lower(Level a, Level b) { return a < b ? a : b; }

}  // namespace

Level processor_level() {
    static const Level level = detect();
    return level;
}

Level level_named(const char* text, Level otherwise) {
    if (text == nullptr) return otherwise;
    if (std::strcmp(text, "sse2") == 0) return Level::Sse2;
    if (std::strcmp(text, "avx2") == 0) return Level::Avx2;
    if (std::strcmp(text, "avx512") == 0) return Level::Avx512;
    return otherwise;
}

Level dispatch_level() {
    // Every call reads it: one plain load once known, rather than the guards of two
    // function statics. Threads that find it unknown work out the same value.
    static std::atomic<int> known{-1};
    int allowed = known.load(std::memory_order_relaxed);
    if (allowed < 0) {
        allowed = static_cast<int>(lower(processor_level(), level_named(std::getenv("QKIMAGE_SIMD"), Level::Avx512)));
        known.store(allowed, std::memory_order_relaxed);
    }
    return lower(static_cast<Level>(allowed), static_cast<Level>(g_cap.load(std::memory_order_relaxed)));
}

void cap_level(Level highest) { g_cap.store(static_cast<int>(highest), std::memory_order_relaxed); }

}  // namespace qk
