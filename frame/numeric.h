// Numeric helpers shared by every operation. The float semantics are pinned here and in
// the build flags (SSE2 arithmetic on 32-bit x86, no contraction, no fast-math), so every
// build gives the same bits.
//
//   nearest(x)   double -> int32, round to nearest, halves to even
//   truncate(x)  double -> int32, toward zero
//   to_f32(x)    double -> the nearest 32-bit float
//   Both integer conversions give -2^31 for NaN and for results outside int32, which is
//   what the x86 conversion instructions deliver; nothing here is undefined behaviour.
//
//   asr(v, n)    arithmetic shift right: division by 2^n rounded toward minus infinity
//   wrap_add, wrap_mul, wrap_shl   32-bit two's-complement arithmetic, modulo 2^32
//
// The rounding conversions use the current rounding mode: round to nearest, which every
// export that computes in floating point sets for its work (float_env.h).
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// 32-bit x86 returns floats and doubles in the x87 unit, whose state belongs to the host:
// a function that returns one is inlined (QK_INLINE where the compiler might not), or
// hands its result back through memory.
#define QK_INLINE inline __attribute__((always_inline))

namespace qk {

inline constexpr int32_t kInvalidInt = std::numeric_limits<int32_t>::min();

inline int32_t nearest(double x) {
#if defined(__SSE2__)
    return _mm_cvtsd_si32(_mm_set_sd(x));
#else
    const double r = std::nearbyint(x);
    return (r >= -2147483648.0 && r <= 2147483647.0) ? static_cast<int32_t>(r) : kInvalidInt;
#endif
}

inline int32_t truncate(double x) {
#if defined(__SSE2__)
    return _mm_cvttsd_si32(_mm_set_sd(x));
#else
    return (x > -2147483649.0 && x < 2147483648.0) ? static_cast<int32_t>(x) : kInvalidInt;
#endif
}

inline float to_f32(double x) { return static_cast<float>(x); }

inline constexpr int32_t asr(int32_t v, int n) { return v >> n; }

inline constexpr int32_t wrap_add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

inline constexpr int32_t wrap_mul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// n must lie in 0..31; callers mask their shift counts.
inline constexpr int32_t wrap_shl(int32_t v, int n) { return static_cast<int32_t>(static_cast<uint32_t>(v) << n); }

}  // namespace qk
