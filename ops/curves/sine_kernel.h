// The sine's arithmetic, built twice: for every processor (ops/curves/sine_function.cpp) and with fused
// multiply-adds (ops/curves/sine_function_avx2.cpp), where the exact low part of a product is one
// instruction instead of Dekker's seventeen. Both give the same bits: either way that low
// part is a * b - fl(a * b), exactly. All of it has internal linkage, so that neither
// file's code can stand in for the other's.
#pragma once

#include <bit>
#include <cstdint>

#include "frame/numeric.h"
#include "ops/curves/sine_function.h"

namespace qk {
namespace {  // NOLINT(google-build-namespaces, cert-dcl59-cpp): a copy for each build of it

struct Pair {
    double high;
    double low;
};

// a + b exactly, for any a and b.
inline Pair exact_sum(double a, double b) {
    const double s = a + b;
    const double b_part = s - a;
    return {s, (a - (s - b_part)) + (b - b_part)};
}

// a + b exactly, where |a| >= |b|.
inline Pair quick_sum(double a, double b) {
    const double s = a + b;
    return {s, b - (s - a)};
}

#if defined(__FMA__)
// a * b exactly, for products far from underflow: the fused multiply-add rounds once, and
// a * b - p is a double.
inline Pair exact_product(double a, double b) {
    const double p = a * b;
    return {p, __builtin_fma(a, b, -p)};
}
#else
// a in two halves of at most 26 bits each, so that their products are exact.
inline Pair halves(double a) {
    const double c = 134217729.0 * a;  // 2^27 + 1
    const double high = c - (c - a);
    return {high, a - high};
}

// a * b exactly, for |a|, |b| below 2^995 and products far from underflow.
inline Pair exact_product(double a, double b) {
    const double p = a * b;
    const Pair x = halves(a);
    const Pair y = halves(b);
    return {p, ((x.high * y.high - p) + x.high * y.low + x.low * y.high) + x.low * y.low};
}
#endif

// --- constants, each the correctly rounded double unless said otherwise ------------------

constexpr double kPiOver4 = 0x1.921fb54442d18p-1;
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
// pi/2 to 2^-157 in four pieces: the bits down to 2^-32, 2^-33 .. 2^-65, 2^-66 .. 2^-98,
// and the rest rounded. Each of the first three has at most 33 significant bits, so its
// product with a k below 2^19 is exact.
constexpr double kPiOver2Pieces[3] = {0x1.921fb544p+0, 0x1.0b4611a6p-34, 0x1.3198a2ep-69};
constexpr double kPiOver2Rest = 0x1.b839a252049c1p-104;
// Below this, k * pi/2 is taken off in pieces.
constexpr double kMediumLimit = 0x1p19;

// sin x = x + x^3 * (S3 + x^2 S5 + x^4 S7 + ...), S(2n+1) = (-1)^n / (2n+1)!; -1/6 as a pair.
constexpr double kS3High = -0x1.5555555555555p-3;
constexpr double kS3Low = -0x1.5555555555555p-57;
constexpr double kS5 = 0x1.1111111111111p-7;
constexpr double kS7 = -0x1.a01a01a01a01ap-13;
constexpr double kS9 = 0x1.71de3a556c734p-19;
constexpr double kS11 = -0x1.ae64567f544e4p-26;
constexpr double kS13 = 0x1.6124613a86d09p-33;
constexpr double kS15 = -0x1.ae7f3e733b81fp-41;
constexpr double kS17 = 0x1.952c77030ad4ap-49;

// cos x = 1 - x^2/2 + x^4 (C4 + x^2 C6 + ...), C(2n) = (-1)^n / (2n)!.
constexpr double kC4 = 0x1.5555555555555p-5;
constexpr double kC6 = -0x1.6c16c16c16c17p-10;
constexpr double kC8 = 0x1.a01a01a01a01ap-16;
constexpr double kC10 = -0x1.27e4fb7789f5cp-22;
constexpr double kC12 = 0x1.1eed8eff8d898p-29;
constexpr double kC14 = -0x1.93974a8c07c9dp-37;
constexpr double kC16 = 0x1.ae7f3e733b81fp-45;
constexpr double kC18 = -0x1.6827863b97d97p-53;

// --- sin and cos of a reduced argument x + y, |x| <= pi/4 (a little more is fine), y
// below half an ulp of x. The leading terms are carried as pairs and the sum is rounded
// once, so the result lies within a little over half an ulp.

QK_INLINE double sin_pair(double x, double y) {
    const Pair square = exact_product(x, x);
    const double z = square.high;
    Pair cube = exact_product(x, z);
    cube.low += x * square.low;
    const double tail = z * (kS5 + z * (kS7 + z * (kS9 + z * (kS11 + z * (kS13 + z * (kS15 + z * kS17))))));
    const Pair third = exact_product(cube.high, kS3High);  // -x^3/6, most of it
    const double rest = third.low + (cube.high * (kS3Low + tail) + cube.low * kS3High);
    const double shift = y - 0.5 * z * y;  // y cos x
    const Pair s = quick_sum(x, third.high);
    return s.high + (s.low + (rest + shift));
}

QK_INLINE double cos_pair(double x, double y) {
    const Pair square = exact_product(x, x);
    const double z = square.high;
    const double half = 0.5 * z;
    const double w = 1.0 - half;
    const double w_low = (1.0 - w) - half;  // exact: 1 - z/2 = w + w_low
    const double tail =
        z * z * (kC4 + z * (kC6 + z * (kC8 + z * (kC10 + z * (kC12 + z * (kC14 + z * (kC16 + z * kC18)))))));
    return w + (w_low + (tail - (0.5 * square.low + x * y)));  // - y sin x
}

// k = nearest(x * 2/pi) below 2^19, and x - k * pi/2 with each piece's product exact: the
// first difference is exact too (x and k * P1 lie within a factor of two), the others are
// carried as pairs.
inline sine_detail::Reduced reduce_medium_here(double x) {
    const int32_t k = nearest(x * kTwoOverPi);
    const double n = k;
    const double r1 = x - n * kPiOver2Pieces[0];
    const Pair a = exact_sum(r1, -(n * kPiOver2Pieces[1]));
    const Pair b = exact_sum(a.high, -(n * kPiOver2Pieces[2]));
    const Pair p = exact_product(n, kPiOver2Rest);
    const Pair c = exact_sum(b.high, -p.high);
    const double tail = ((a.low + b.low) + c.low) - p.low;
    const Pair r = exact_sum(c.high, tail);
    return {k & 3, r.high, r.low};
}

// sin x, for every double.
QK_INLINE void sine_here(double x, double* result) {
    using namespace sine_detail;
    const uint64_t bits = std::bit_cast<uint64_t>(x);
    const uint64_t magnitude = bits & ~(uint64_t{1} << 63);
    if (magnitude >= 0x7FF0000000000000ull) {  // NaN, for infinities too
        *result = x - x;
        return;
    }
    if (magnitude < 0x3E40000000000000ull) {  // below 2^-27 sin x rounds to x
        *result = x;
        return;
    }
    const double a = __builtin_fabs(x);  // not from the integer bits: on i686 that would go through memory
    double s;
    if (a <= kPiOver4) {
        s = sin_pair(a, 0.0);
    } else {
        Reduced r = a < kMediumLimit ? reduce_medium_here(a) : reduce_exact(a);
        // near a multiple of pi/2 the pieces' products lose the bits that then matter
        if (a < kMediumLimit && r.high > -0x1p-30 && r.high < 0x1p-30) r = reduce_exact(a);
        s = (r.quadrant & 1) != 0 ? cos_pair(r.high, r.low) : sin_pair(r.high, r.low);
        if ((r.quadrant & 2) != 0) s = -s;
    }
    *result = (bits >> 63) != 0 ? -s : s;
}

}  // namespace
}  // namespace qk
