// The library's own sine, so that the sine curves give the same bytes on every build and
// under every host: no C library, no x87 unit, only double additions, multiplications and
// conversions that SSE2 rounds the same way everywhere. Fused multiply-adds, where a call
// runs at the AVX2 level, only form products' exact low parts, which are the same bits.
//
//   sine(x)   sin(x) for x in radians, within 1 ulp of the true value for every finite
//             double; NaN for NaN and for infinities
//
// How: |x| = k * pi/2 + r, |r| <= pi/4, with r kept as a pair of doubles (about 100 bits),
// exact for every finite double: below 2^19 by subtracting k times pi/2 in four pieces,
// above (or where that leaves r within 2^-30 of 0, so that its low bits matter) by
// multiplying the significand with the bits of 2/pi from just where they stop contributing
// whole turns, in integers. Then sin r or cos r by their Taylor series, the leading terms
// carried in pairs of doubles, and one rounding at the end.
#pragma once

#include "frame/dispatch.h"
#include "frame/numeric.h"

namespace qk {

void sine_into(double x, double* result);
#if defined(QK_ARCH_X86)
// The same with fused multiply-adds, for processors at the AVX2 level: the same bits, faster.
void sine_into_fused(double x, double* result);
#endif

// The faster of the two that a call at `level` may run.
using SineFunction = void (*)(double x, double* result);
SineFunction sine_function(Level level);

QK_INLINE double sine(double x) {
    double result;
    sine_into(x, &result);
    return result;
}

namespace sine_detail {

// x = quadrant * pi/2 + (high + low), for finite |x| >= pi/4; quadrant is taken mod 4.
struct Reduced {
    int quadrant;
    double high;
    double low;
};

Reduced reduce_medium(double x);  // x below 2^19; low bits may be lost near multiples
Reduced reduce_exact(double x);   // any finite x

}  // namespace sine_detail
}  // namespace qk
