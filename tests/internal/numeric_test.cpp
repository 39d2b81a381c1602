/*
 * Checks the numeric helpers that turn doubles into int32 or float, and the int32 shift, add and
 * multiply helpers, at the edges of their ranges. The rounding, truncation and shift tests walk
 * tables of input and expected output, naming the failing input; the others compare single calls.
 * No state passes between tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "frame/numeric.h"

namespace qk {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(Numeric, NearestRoundsHalvesToEven) {
    const struct {
        double in;
        int32_t out;
    } cases[] = {
        {0.5, 0},
        {1.5, 2},
        {2.5, 2},
        {3.5, 4},
        {-0.5, 0},
        {-1.5, -2},
        {-2.5, -2},
        {76.24, 76},
        {0.50000001, 1},
        {-0.50000001, -1},
        {2147483647.4, INT32_MAX},
        {-2147483648.5, INT32_MIN},
        // rounded results outside int32, and non-numbers, become -2^31
        {2147483647.5, kInvalidInt},
        {1e10, kInvalidInt},
        {-2147483649.0, kInvalidInt},
        {kInf, kInvalidInt},
        {-kInf, kInvalidInt},
        {kNaN, kInvalidInt},
    };
    for (const auto& c : cases) EXPECT_EQ(nearest(c.in), c.out) << c.in;
}

// The fraction goes before the range check, so 2147483647.9 still fits.
TEST(Numeric, TruncateCutsTowardZero) {
    const struct {
        double in;
        int32_t out;
    } cases[] = {
        {1.9, 1},
        {-1.9, -1},
        {0.99999, 0},
        {-0.99999, 0},
        {2147483647.9, INT32_MAX},
        {-2147483648.9, INT32_MIN},
        {2147483648.0, kInvalidInt},
        {-2147483649.0, kInvalidInt},
        {kNaN, kInvalidInt},
        {kInf, kInvalidInt},
    };
    for (const auto& c : cases) EXPECT_EQ(truncate(c.in), c.out) << c.in;
}

TEST(Numeric, ToFloatRoundsToNearestSingle) {
    // Floats just below 100 are about 0.0000076 apart, so this input, 0.000003 short, rounds up to
    // 100.
    EXPECT_EQ(to_f32(99.99999702), 100.0f);
    EXPECT_EQ(to_f32(1.0 / 3.0), 1.0f / 3.0f);
    EXPECT_EQ(to_f32(0.1), 0.1f);
}

TEST(Numeric, ArithmeticShiftRoundsTowardMinusInfinity) {
    const struct {
        int32_t in, out;
    } cases[] = {
        {100, 12},
        {7, 0},
        {8, 1},
        {15, 1},
        {256, 32},
        {255, 31},
        {300, 37},
        {-1, -1},
        {-8, -1},
        {-9, -2},
        {INT32_MIN, INT32_MIN / 8},
    };
    // Shifting by 3 floors: -9 / 8 is -1.125 and gives -2, where integer division gives -1.
    for (const auto& c : cases) EXPECT_EQ(asr(c.in, 3), c.out) << c.in;
}

TEST(Numeric, WrappingArithmeticIsModulo2To32) {
    EXPECT_EQ(wrap_add(1, INT32_MAX), INT32_MIN);
    EXPECT_EQ(wrap_add(INT32_MIN, -1), INT32_MAX);
    EXPECT_EQ(wrap_shl(0x80, 24), INT32_MIN);
    // 2 * 2^31 is 2^32, which leaves 0 in the low 32 bits.
    EXPECT_EQ(wrap_shl(2, 31), 0);
    EXPECT_EQ(wrap_shl(-1, 11), -2048);
    EXPECT_EQ(wrap_mul(65536, 65536), 0);
    EXPECT_EQ(wrap_mul(INT32_MIN, -1), INT32_MIN);
    EXPECT_EQ(wrap_mul(100, -1), -100);
}

}  // namespace
}  // namespace qk
