// The sine for every processor, the reduction of large arguments that both builds of the
// sine share, and the choice between them.
#include "ops/curves/sine_function.h"

#include <bit>
#include <cstdint>

#include "ops/curves/sine_kernel.h"

namespace qk {
namespace {

inline double power_of_two(int n) {  // n in -1022 .. 1023
    return std::bit_cast<double>(static_cast<uint64_t>(1023 + n) << 52);
}

// pi/2 as a pair: high + low to 2^-107.
constexpr double kPiOver2High = 0x1.921fb54442d18p+0;
constexpr double kPiOver2Low = 0x1.1a62633145c07p-54;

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

}  // namespace

namespace sine_detail {

Reduced reduce_medium(double x) { return reduce_medium_here(x); }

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

void sine_into(double x, double* result) { sine_here(x, result); }

SineFunction sine_function(Level level) {
    return widest_at<SineFunction>(level, {
#if defined(QK_ARCH_X86)
        {Level::Avx2, &sine_into_fused},
#endif
            {Level::Scalar, &sine_into},
    });
}

}  // namespace qk
