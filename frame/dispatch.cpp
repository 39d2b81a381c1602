// Built without extra code generation flags, so that it runs on any processor.
#include "frame/dispatch.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace qk {

namespace {

std::atomic<int> g_cap{static_cast<int>(kTopLevel)};

Level detect() {
#if defined(QK_ARCH_X86) && defined(__GNUC__)
    __builtin_cpu_init();
    // every AVX2 processor made has FMA too; the sine's fused build counts on it
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) return Level::Sse2;
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx512vbmi"))
        return Level::Avx512;
    return Level::Avx2;
#else
    // NEON is part of aarch64, and a WebAssembly module with SIMD128 does not load where
    // it is missing: the build's top level is there.
    return kTopLevel;
#endif
}

Level lower(Level a, Level b) { return a < b ? a : b; }

struct Named {
    const char* name;
    Level level;
};

constexpr Named kNames[] = {
#if defined(QK_ARCH_X86)
    {"sse2", Level::Sse2},
    {"avx2", Level::Avx2},
    {"avx512", Level::Avx512},
#elif defined(QK_ARCH_ARM64)
    {"scalar", Level::Scalar},
    {"neon", Level::Neon},
#elif defined(QK_ARCH_WASM)
    {"scalar", Level::Scalar},
    {"simd128", Level::Simd128},
#else
    {"scalar", Level::Scalar},
#endif
};

}  // namespace

Level processor_level() {
    static const Level level = detect();
    return level;
}

Level level_named(const char* text, Level otherwise) {
    if (text == nullptr) return otherwise;
    for (const Named& n : kNames)
        if (std::strcmp(text, n.name) == 0) return n.level;
    return otherwise;
}

const char* level_name(Level level) {
    for (const Named& n : kNames)
        if (n.level == level) return n.name;
    return "scalar";
}

Level dispatch_level() {
    // Every call reads it: one plain load once known, rather than the guards of two
    // function statics. Threads that find it unknown work out the same value.
    static std::atomic<int> known{-1};
    int allowed = known.load(std::memory_order_relaxed);
    if (allowed < 0) {
        allowed = static_cast<int>(lower(processor_level(), level_named(std::getenv("QKIMAGE_SIMD"), kTopLevel)));
        known.store(allowed, std::memory_order_relaxed);
    }
    return lower(static_cast<Level>(allowed), static_cast<Level>(g_cap.load(std::memory_order_relaxed)));
}

void cap_level(Level highest) { g_cap.store(static_cast<int>(highest), std::memory_order_relaxed); }

}  // namespace qk
