// The library's own sine: within 1 ulp of the true value for every finite double, the
// same on every build.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "ops/curves/sine_function.h"
#include "levels.h"

namespace qk {
namespace {

// Doubles in the order of the number line as integers: neighbours differ by 1.
int64_t ordinal(double x) {
    const auto i = std::bit_cast<int64_t>(x);
    return i < 0 ? std::numeric_limits<int64_t>::min() - i : i;
}

int64_t ulps_apart(double a, double b) {
    const int64_t d = ordinal(a) - ordinal(b);
    return d < 0 ? -d : d;
}

std::string hex(double x) {
    char text[40];
    std::snprintf(text, sizeof text, "%a", x);
    return text;
}

// Arguments whose reduction is hard (near multiples of pi/2, at every magnitude), with
// their correctly rounded sines, worked out with exact rational arithmetic and pi to 2600
// bits.
struct Known {
    double x;
    double sine;
};
const Known kHardCases[] = {
    {0x1.6ac5b262ca1ffp+849, 0x1p+0},                // 6381956970095103 * 2^797: 2^-60.9 from an odd multiple
    {0x1.921fb54442d18p+1, 0x1.1a62633145c07p-53},   // the double nearest pi
    {0x1.921fb54442d18p+0, 0x1p+0},                  // nearest pi/2
    {0x1.921fb54442d18p+2, -0x1.1a62633145c07p-52},  // nearest 2 pi
    {0x1.0f0cf064dd592p+73, -0x1.b453ab76bf397p-1},  // 1e22
    {0x1.fffffffffffffp+1023, 0x1.452fc98b34e97p-8},
    {0x1p+1023, 0x1.205248cbdb760p-1},
    {0x1p+19, 0x1.57481ec90fde3p-3},  // either side of where the reductions change
    {0x1.fffffffffffffp+18, 0x1.57481ec7171cap-3},
    {0x1.bf9b3c6059d24p+18, 0x1.6c8132f84c309p-51},  // the nearest to multiples of pi below 2^19
    {0x1.65a1dd290660fp+17, 0x1.049c6e4971285p-51},
    {0x1.65a1dd290660fp+18, -0x1.049c6e4971285p-50},
    {0x1.39c6fd67805a7p+18, -0x1p+0},
};

TEST(Sine, HardReductionsStayWithinAnUlp) {
    for (const Known& k : kHardCases) {
        EXPECT_LE(ulps_apart(sine(k.x), k.sine), 1)
            << "sine(" << hex(k.x) << ") = " << hex(sine(k.x)) << ", correctly rounded " << hex(k.sine);
        EXPECT_LE(ulps_apart(sine(-k.x), -k.sine), 1) << "sine(-" << hex(k.x) << ")";
    }
}

TEST(Sine, SpecialValues) {
    EXPECT_TRUE(std::isnan(sine(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_TRUE(std::isnan(sine(std::numeric_limits<double>::infinity())));
    EXPECT_TRUE(std::isnan(sine(-std::numeric_limits<double>::infinity())));
    EXPECT_EQ(std::bit_cast<uint64_t>(sine(0.0)), std::bit_cast<uint64_t>(0.0));
    EXPECT_EQ(std::bit_cast<uint64_t>(sine(-0.0)), std::bit_cast<uint64_t>(-0.0));
    const double tiny = std::numeric_limits<double>::denorm_min();
    EXPECT_EQ(sine(tiny), tiny);
    EXPECT_EQ(sine(-0x1p-30), -0x1p-30);
}

// The pieces of pi/2 below 2^19 give the reduction the integers give, wherever they keep
// their bits (away from multiples of pi/2, where sine() takes the integers).
TEST(Sine, BothReductionsAgreeBelowTheirBorder) {
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> magnitude(std::log2(0.8), 19.0);
    for (int i = 0; i < 200000; ++i) {
        const double x = std::exp2(magnitude(rng));
        const sine_detail::Reduced a = sine_detail::reduce_medium(x);
        if (std::fabs(a.high) < 0x1p-30) continue;
        const sine_detail::Reduced b = sine_detail::reduce_exact(x);
        ASSERT_EQ(a.quadrant, b.quadrant) << hex(x);
        ASSERT_LE(std::fabs((a.high - b.high) + (a.low - b.low)), 0x1p-100 * std::fabs(a.high)) << hex(x);
    }
}

#if defined(QK_ARCH_X86)
// The build with fused multiply-adds forms the same exact products, so it gives the same
// bits: on random doubles of every magnitude, next to multiples of pi/2 and on the hard
// cases above.
TEST(Sine, TheFusedBuildGivesTheSameBits) {
    if (processor_level() < Level::Avx2) GTEST_SKIP() << "this processor has no AVX2 with FMA";
    std::mt19937_64 rng(5);
    int differ = 0;
    const auto check = [&](double x) {
        double plain, fused;
        sine_into(x, &plain);
        sine_into_fused(x, &fused);
        if (std::bit_cast<uint64_t>(plain) != std::bit_cast<uint64_t>(fused) && ++differ <= 5)
            ADD_FAILURE() << "sine(" << hex(x) << "): " << hex(plain) << " but fused " << hex(fused);
    };
    for (int i = 0; i < 1000000; ++i) {
        const uint64_t exponent = 0x3C0 + rng() % 0x80;  // 2^-63 .. 2^64, where most arguments lie
        check(std::bit_cast<double>((rng() >> 63) << 63 | exponent << 52 | (rng() & ((uint64_t{1} << 52) - 1))));
        const double any = std::bit_cast<double>(rng());
        if (std::isfinite(any)) check(any);
    }
    for (int64_t k = 1; k < 400000; k += 7) {
        const double near = static_cast<double>(k) * 1.5707963267948966;
        check(near);
        check(std::nextafter(near, 0.0));
        check(std::nextafter(near, 1e300));
    }
    for (const Known& k : kHardCases) {
        check(k.x);
        check(-k.x);
    }
    EXPECT_EQ(differ, 0);
}
#endif

#if !defined(_WIN32)
// Against the C library's sine, which reduces exactly too: 10^6 arguments spread over
// every binade from the smallest denormal to the largest double, and the neighbours of
// multiples of pi/2, where reductions go wrong first.
TEST(Sine, WithinAnUlpOfTheCLibraryEverywhere) {
    std::mt19937_64 rng(1);
    int64_t worst = 0;
    double worst_at = 0;
    const auto check = [&](double x) {
        const int64_t d = ulps_apart(sine(x), std::sin(x));
        if (d > worst) {
            worst = d;
            worst_at = x;
        }
    };
    for (int i = 0; i < 1000000; ++i) {
        const uint64_t exponent = rng() % 2047;  // every biased exponent but infinities'
        const uint64_t bits = (rng() >> 63) << 63 | exponent << 52 | (rng() & ((uint64_t{1} << 52) - 1));
        check(std::bit_cast<double>(bits));
    }
    for (int64_t k = 1; k < 400000; k += 3) {
        const double near = static_cast<double>(k) * 1.5707963267948966;
        check(near);
        check(std::nextafter(near, 0.0));
        check(std::nextafter(near, 1e300));
    }
    EXPECT_LE(worst, 1) << "sine(" << hex(worst_at) << ") = " << hex(sine(worst_at)) << ", the C library's "
                        << hex(std::sin(worst_at));
}
#else
TEST(Sine, WithinAnUlpOfTheCLibraryEverywhere) {
    GTEST_SKIP() << "the C runtime's sine here is the x87 one, which reduces large arguments inexactly";
}
#endif

}  // namespace
}  // namespace qk
