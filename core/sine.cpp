#include "core/sine.h"

#include <bit>
#include <cstdint>

#include "core/numeric.h"

namespace qk {
namespace {

// --- pairs of doubles: exact sums and products under round to nearest, without FMA ------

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

inline double power_of_two(int n) {  // n in -1022 .. 1023
    return std::bit_cast<double>(static_cast<uint64_t>(1023 + n) << 52);
}

// --- constants, each the correctly rounded double unless said otherwise ------------------

constexpr double kPiOver4 = 0x1.921fb54442d18p-1;
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
// pi/2 to 2^-157 in four pieces: the bits down to 2^-32, 2^-33 .. 2^-65, 2^-66 .. 2^-98,
// and the rest rounded. Each of the first three has at most 33 significant bits, so its
// product with a k below 2^19 is exact.
constexpr double kPiOver2Pieces[3] = {0x1.921fb544p+0, 0x1.0b4611a6p-34, 0x1.3198a2ep-69};
constexpr double kPiOver2Rest = 0x1.b839a252049c1p-104;
// pi/2 as a pair: high + low to 2^-107.
constexpr double kPiOver2High = 0x1.921fb54442d18p+0;
constexpr double kPiOver2Low = 0x1.1a62633145c07p-54;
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

// The binary digits of 2/pi, 1280 of them, from the first after the point: more than the
// 971 + 192 that the largest doubles need. Made with integer arithmetic from Machin's
// formula, and checked by the tests against the C library's sine at every magnitude.
constexpr uint32_t kTwoOverPiBits[40] = {
    0xA2F9836E, 0x4E441529, 0xFC2757D1, 0xF534DDC0, 0xDB629599, 0x3C439041, 0xFE5163AB, 0xDEBBC561,
    0xB7246E3A, 0x424DD2E0, 0x06492EEA, 0x09D1921C, 0xFE1DEB1C, 0xB129A73E, 0xE88235F5, 0x2EBB4484,
    0xE99C7026, 0xB45F7E41, 0x3991D639, 0x835339F4, 0x9C845F8B, 0xBDF9283B, 0x1FF897FF, 0xDE05980F,
    0xEF2F118B, 0x5A0A6D1F, 0x6D367ECF, 0x27CB09B7, 0x4F463F66, 0x9E5FEA2D, 0x7527BAC7, 0xEBE5F17B,
    0x3D0739F7, 0x8A5292EA, 0x6BFB5FB1, 0x1F8D5D08, 0x56033046, 0xFC7B6BAB, 0xF0CFBC20, 0x9AF4361D,
};
constexpr int kWindowLimbs = 6;  // 192 bits of 2/pi at a time
constexpr int kProductLimbs = kWindowLimbs + 2;

// Bits lo .. lo + 63 of a number held in 32-bit limbs, least significant first; bits below
// 0 read as 0.
uint64_t bits_from(const uint32_t (&f)[kProductLimbs], int lo) {
    const auto limb = [&](int i) -> uint64_t { return i >= 0 && i < kProductLimbs ? f[i] : 0; };
    if (lo < 0) return (limb(0) | limb(1) << 32) << -lo;
    const int at = lo / 32;
    const int shift = lo % 32;
    const uint64_t a = limb(at) | limb(at + 1) << 32;
    const uint64_t b = limb(at + 2);
    return shift == 0 ? a : (a >> shift) | (b << (64 - shift));
}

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

}  // namespace

namespace sine_detail {

// k = nearest(x * 2/pi) below 2^19, and x - k * pi/2 with each piece's product exact: the
// first difference is exact too (x and k * P1 lie within a factor of two), the others are
// carried as pairs.
Reduced reduce_medium(double x) {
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

// x = m * 2^e with m an integer below 2^53. With 2/pi = sum of b_i 2^-i, x * 2/pi is
// m * sum b_i 2^(e-i), and the bits with e - i >= 2 add multiples of 4 quarter turns: they
// change nothing. So only the bits from i = e - 1 on count; 192 of them, times m, give
// x * 2/pi mod 4 as a fixed-point number with at least 190 bits after the point, off by
// less than 2^-137. Its integer part (rounded) is the quadrant, the rest r / (pi/2).
Reduced reduce_exact(double x) {
    const uint64_t bits = std::bit_cast<uint64_t>(x) & ~(uint64_t{1} << 63);
    const int e = static_cast<int>(bits >> 52) - 1075;  // x >= pi/4, so normal and e >= -53
    const uint64_t m = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
    const int first = e - 1 > 1 ? e - 1 : 1;
    uint32_t window[kWindowLimbs];  // bits first .. first + 191, least significant limb first
    const int word = (first - 1) / 32;
    const int shift = (first - 1) % 32;
    for (int j = 0; j < kWindowLimbs; ++j) {
        const uint32_t high = kTwoOverPiBits[word + j];
        const uint32_t low = kTwoOverPiBits[word + j + 1];
        window[kWindowLimbs - 1 - j] = shift == 0 ? high : (high << shift) | (low >> (32 - shift));
    }
    uint32_t p[kProductLimbs] = {};
    const uint32_t factor[2] = {static_cast<uint32_t>(m), static_cast<uint32_t>(m >> 32)};
    for (int i = 0; i < 2; ++i) {
        uint64_t carry = 0;
        for (int j = 0; j < kWindowLimbs; ++j) {
            const uint64_t t = uint64_t{factor[i]} * window[j] + p[i + j] + carry;
            p[i + j] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        p[i + kWindowLimbs] = static_cast<uint32_t>(carry);
    }
    const int point = first + 191 - e;  // bits below it are the fraction
    const auto bit = [&](int i) { return static_cast<int>((p[i / 32] >> (i % 32)) & 1u); };
    int quadrant = bit(point) | bit(point + 1) << 1;
    const bool upper_half = bit(point - 1) != 0;
    // the fraction alone, and when it is a half or more, 1 - fraction and the next quadrant
    for (int i = 0; i < kProductLimbs; ++i) {
        const int below = point - 32 * i;
        if (below <= 0) p[i] = 0;
        else if (below < 32) p[i] &= (uint32_t{1} << below) - 1;
    }
    if (upper_half) {
        ++quadrant;
        uint64_t borrow = 1;
        for (int i = 0; i < kProductLimbs; ++i) {  // 2^point - fraction, as ~f + 1 within point bits
            const uint64_t t = uint64_t{static_cast<uint32_t>(~p[i])} + borrow;
            p[i] = static_cast<uint32_t>(t);
            borrow = t >> 32;
        }
        for (int i = 0; i < kProductLimbs; ++i) {
            const int below = point - 32 * i;
            if (below <= 0) p[i] = 0;
            else if (below < 32) p[i] &= (uint32_t{1} << below) - 1;
        }
    }
    int top = -1;
    for (int i = kProductLimbs - 1; i >= 0 && top < 0; --i)
        if (p[i] != 0) top = 32 * i + 31 - std::countl_zero(p[i]);
    if (top < 0) return {quadrant & 3, 0.0, 0.0};
    // 105 bits from the leading one, as two doubles, in quarter turns
    const uint64_t high_bits = bits_from(p, top - 52) & ((uint64_t{1} << 53) - 1);
    const uint64_t low_bits = bits_from(p, top - 104) & ((uint64_t{1} << 52) - 1);
    const double high = std::bit_cast<double>((uint64_t{1075} << 52) | (high_bits & ((uint64_t{1} << 52) - 1)));
    const double low = std::bit_cast<double>(0x4330000000000000ull | low_bits) - 0x1p52;
    const double quarter_high = high * power_of_two(top - 52 - point);
    const double quarter_low = low * power_of_two(top - 104 - point);
    // times pi/2
    const Pair h = exact_product(quarter_high, kPiOver2High);
    const Pair r = quick_sum(h.high, h.low + (quarter_high * kPiOver2Low + quarter_low * kPiOver2High));
    return upper_half ? Reduced{quadrant & 3, -r.high, -r.low} : Reduced{quadrant & 3, r.high, r.low};
}

}  // namespace sine_detail

void sine_into(double x, double* result) {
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
    const double a = std::bit_cast<double>(magnitude);
    double s;
    if (a <= kPiOver4) {
        s = sin_pair(a, 0.0);
    } else {
        Reduced r = a < kMediumLimit ? reduce_medium(a) : reduce_exact(a);
        // near a multiple of pi/2 the pieces' products lose the bits that then matter
        if (a < kMediumLimit && r.high > -0x1p-30 && r.high < 0x1p-30) r = reduce_exact(a);
        s = (r.quadrant & 1) != 0 ? cos_pair(r.high, r.low) : sin_pair(r.high, r.low);
        if ((r.quadrant & 2) != 0) s = -s;
    }
    *result = (bits >> 63) != 0 ? -s : s;
}

}  // namespace qk
