// The NEON rows against their references: the per-channel engine's against its table
// rows, grey conversion's and the colour matrix's (as their row chains run them) against
// the per-pixel reference, colour replacement's against the scalar row.
// Widths around their 16-pixel step, every source and destination offset within a
// vector, apart and in place, between guard bytes that must come back as they were. The
// destination's own bytes (guards, byte 3 of 4-byte pixels) are random and must stay.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "engine/byte_neon.h"
#include "engine/channel_engine.h"
#include "engine/closed_neon.h"
#include "ops/arith/multiply.h"
#include "ops/arith/reduce.h"
#include "ops/arith/shift_combine.h"
#include "ops/arith/threshold.h"
#include "ops/colour/grey.h"
#include "ops/colour/matrix.h"
#include "ops/colour/replace.h"

namespace qk {
namespace {

namespace ce = channel_engine;
using Row = std::function<int32_t(const uint8_t*, uint8_t*, int32_t)>;
using Reference = std::function<void(const uint8_t*, uint8_t*, int32_t)>;

struct Case {
    const char* name;
    int bpp;
    Row fast;
    Reference table;
    int32_t step = 16;  // what `fast` does: whole steps of this many pixels
    bool apart = true;  // whether it does them into another buffer (else none there)
};

constexpr int32_t kWidths[] = {0, 1, 15, 16, 17, 31, 32, 33, 47, 48, 49, 64, 100};

void check_rows(const std::vector<Case>& cases, std::mt19937& rng) {
    constexpr size_t kPad = 64;
    for (const Case& c : cases) {
        for (const int32_t width : kWidths) {
            const size_t bytes = size_t(c.bpp) * size_t(width);
            for (size_t src_at = kPad; src_at < kPad + 16; ++src_at) {
                const size_t dst_at = kPad + (src_at * 7) % 16;
                std::vector<uint8_t> src(2 * kPad + bytes + 16), dst(src.size());
                for (auto& v : src) v = static_cast<uint8_t>(rng());
                for (auto& v : dst) v = static_cast<uint8_t>(rng());

                // apart: whole steps by the row, the rest by the table row
                std::vector<uint8_t> expected = dst, got = dst;
                c.table(src.data() + src_at, expected.data() + dst_at, width);
                const int32_t done = c.fast(src.data() + src_at, got.data() + dst_at, width);
                ASSERT_EQ(done, c.apart ? width / c.step * c.step : 0) << c.name << ", width " << width;
                c.table(src.data() + src_at + c.bpp * size_t(done), got.data() + dst_at + c.bpp * size_t(done),
                        width - done);
                ASSERT_EQ(got, expected) << c.name << ", width " << width << ", offsets " << src_at - kPad << "/"
                                         << dst_at - kPad;

                // in place
                std::vector<uint8_t> in_place = src, in_place_expected = src;
                c.table(in_place_expected.data() + src_at, in_place_expected.data() + src_at, width);
                const int32_t did = c.fast(in_place.data() + src_at, in_place.data() + src_at, width);
                c.table(in_place.data() + src_at + c.bpp * size_t(did), in_place.data() + src_at + c.bpp * size_t(did),
                        width - did);
                ASSERT_EQ(in_place, in_place_expected)
                    << c.name << " in place, width " << width << ", offset " << src_at - kPad;
            }
        }
    }
}

ce::ByteTables random_bytes(std::mt19937& rng) {
    ce::ByteTables t;
    for (int c = 0; c < 256; ++c) {
        t.b[c] = static_cast<uint8_t>(rng());
        t.g[c] = static_cast<uint8_t>(rng());
        t.r[c] = static_cast<uint8_t>(rng());
    }
    return t;
}

TEST(NeonRows, ByteTablesMatchTheTableRows) {
    std::mt19937 rng(71);
    for (int trial = 0; trial < 3; ++trial) {
        ce::ByteTables t = random_bytes(rng);
        if (trial == 0)  // the identity shows a lane taken from the wrong quarter at once
            for (int c = 0; c < 256; ++c) t.b[c] = t.g[c] = t.r[c] = static_cast<uint8_t>(c);
        const NeonByteTables n{t.b, t.g, t.r};
        ce::ByteTables shared = t;
        std::memcpy(shared.g, shared.b, 256);
        std::memcpy(shared.r, shared.b, 256);
        check_rows(
            {
                {"3 tables", 3, [&](const uint8_t* s, uint8_t* d, int32_t w) { return byte3_row_neon(n, s, d, w); },
                 [&](const uint8_t* s, uint8_t* d, int32_t w) { ce::byte_row<3>(t, s, d, w); }},
                {"4 tables", 4, [&](const uint8_t* s, uint8_t* d, int32_t w) { return byte4_row_neon(n, s, d, w); },
                 [&](const uint8_t* s, uint8_t* d, int32_t w) { ce::byte_row<4>(t, s, d, w); }},
                {"3 shared table", 3,
                 [&](const uint8_t* s, uint8_t* d, int32_t w) { return same3_row_neon(shared.b, s, d, w); },
                 [&](const uint8_t* s, uint8_t* d, int32_t w) { ce::byte_row<3>(shared, s, d, w); }},
            },
            rng);
    }
}

// Field entries with any byte set, high bits beyond the word included, and the plain
// shifted values.
TEST(NeonRows, FieldTablesMatchTheTableRow) {
    std::mt19937 rng(73);
    for (int trial = 0; trial < 3; ++trial) {
        ce::FieldTables t;
        for (uint32_t c = 0; c < 32; ++c) {
            t.r[c] = trial == 0 ? c << 11 : rng();
            t.g[c] = trial == 0 ? c << 6 : rng();
            t.b[c] = trial == 0 ? c : rng();
        }
        const FieldBytes s = channel_engine::split_fields(t);
        check_rows(
            {{"fields", 2, [&](const uint8_t* src, uint8_t* dst, int32_t w) { return field_row_neon(s, src, dst, w); },
              [&](const uint8_t* src, uint8_t* dst, int32_t w) { ce::field_row(t, src, dst, w); }}},
            rng);
    }
}

// Each operation's formula against its tables, where the formula holds: thresholds
// around and beyond the byte range, shifts of every count with addends and factors that
// wrap and saturate, steps of every size, and single-precision factors near halves,
// infinite and NaN.
template <class Op>
void closed_rows_match(const Op& op, std::mt19937& rng) {
    const auto p = op.template prepare<Pixel24>();
    ClosedBytes form{};
    ASSERT_TRUE(Op::closed(p, form));
    const ce::ByteTables t = ce::fill_bytes<Op>(p);
    if (!ce::closed_holds(form, t)) return;  // left to the tables, as the engine does
    check_rows(
        {
            {"closed 3 B", 3, [&](const uint8_t* s, uint8_t* d, int32_t w) { return closed3_row_neon(form, s, d, w); },
             [&](const uint8_t* s, uint8_t* d, int32_t w) { ce::byte_row<3>(t, s, d, w); }},
            {"closed 4 B", 4, [&](const uint8_t* s, uint8_t* d, int32_t w) { return closed4_row_neon(form, s, d, w); },
             [&](const uint8_t* s, uint8_t* d, int32_t w) { ce::byte_row<4>(t, s, d, w); }},
        },
        rng);
}

TEST(NeonRows, ClosedFormsMatchTheTables) {
    std::mt19937 rng(83);
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max(), kMin = std::numeric_limits<int32_t>::min();
    for (const int32_t t : {kMin, -1, 0, 1, 127, 128, 255, 256, 300, kMax})
        closed_rows_match(Threshold{t, t + (t < kMax), 255 - t / 2}, rng);
    for (int32_t n = 0; n < 12; ++n) {
        for (const int32_t k : {0, 1, -1, 255, 256, -257, 32767, -32769, 100000, kMin}) {
            SCOPED_TRACE(testing::Message() << "shift " << n << ", operand " << k);
            closed_rows_match(ShiftRightAdd{{n, n + 1, n + 2, k, wrap_add(k, 1), wrap_mul(k, -1)}}, rng);
            closed_rows_match(ShiftRightMultiply{{n, n + 3, n + 5, k, wrap_add(k, -1), wrap_add(k, 255)}}, rng);
            if (n <= 7) closed_rows_match(ShiftLeftAdd{{n, n, 7 - n % 8, k, k / 2, k}}, rng);
            if (testing::Test::HasFatalFailure()) return;
        }
    }
    for (const int32_t step : {kMin, -300, -255, -2, -1, 0, 1, 2, 3, 7, 37, 128, 200, 255, 256, 1000})
        closed_rows_match(Reduce{step, step / 2 + 1, -step}, rng);
    const float inf = std::numeric_limits<float>::infinity();
    for (const float f :
         {0.1f, 0.5f, 1.25f, 3.7f, 1.0f / 3, 0.0f, -1.0f, 255.0f, 8421505.0f, 1e38f, inf, -inf, std::nanf(""), 1e-40f})
        closed_rows_match(Multiply{f, 0.7f, f * 2}, rng);
}

// Weights whose sums land on halves, NaN and infinite ones, huge ones beyond int32, and
// plain ones, each row at the NEON level through its chain: grey and the colour matrix.
TEST(NeonRows, GreyAndMatrixMatchTheReference) {
    std::mt19937 rng(79);
    const float special[] = {0.299f,
                             0.587f,
                             0.114f,
                             0.5f,
                             -0.5f,
                             1.5f,
                             0.0f,
                             -0.0f,
                             1e10f,
                             -1e10f,
                             std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(),
                             8421504.5f,
                             1.0f / 3,
                             2.5e-8f};
    const auto weight = [&] {
        return rng() % 2 ? special[rng() % std::size(special)] : std::uniform_real_distribution<float>(-3, 3)(rng);
    };
    for (int trial = 0; trial < 24; ++trial) {
        Matrix m;
        for (auto& row : m.k)
            for (float& k : row) k = weight();
        const GreyWeights w = trial == 0 ? GreyWeights{0.5f, 0.25f, 0.25f} : GreyWeights{weight(), weight(), weight()};
        ASSERT_TRUE(Grey{w}.prepare<Pixel24>(Level::Neon).vectorised() &&
                    Grey{w}.prepare<Pixel32>(Level::Neon).vectorised());
        ASSERT_TRUE(ColourMatrix{m}.prepare<Pixel24>(Level::Neon).vectorised() &&
                    ColourMatrix{m}.prepare<Pixel32>(Level::Neon).vectorised());
        check_rows(
            {
                {"grey 3 B", 3,
                 [&](const uint8_t* s, uint8_t* d, int32_t n) {
                     Grey{w}.prepare<Pixel24>(Level::Neon)(s, d, n);
                     return n;
                 },
                 [&](const uint8_t* s, uint8_t* d, int32_t n) {
                     for (int32_t x = 0; x < n; ++x) grey_pixel<Pixel24>(s + 3 * size_t(x), d + 3 * size_t(x), w);
                 },
                 1},
                {"grey 4 B", 4,
                 [&](const uint8_t* s, uint8_t* d, int32_t n) {
                     Grey{w}.prepare<Pixel32>(Level::Neon)(s, d, n);
                     return n;
                 },
                 [&](const uint8_t* s, uint8_t* d, int32_t n) {
                     for (int32_t x = 0; x < n; ++x) grey_pixel<Pixel32>(s + 4 * size_t(x), d + 4 * size_t(x), w);
                 },
                 1},
                {"matrix 3 B", 3,
                 [&](const uint8_t* s, uint8_t* d, int32_t n) {
                     ColourMatrix{m}.prepare<Pixel24>(Level::Neon)(s, d, n);
                     return n;
                 },
                 [&](const uint8_t* s, uint8_t* d, int32_t n) {
                     for (int32_t x = 0; x < n; ++x) matrix_pixel<Pixel24>(s + 3 * size_t(x), d + 3 * size_t(x), m);
                 },
                 1},
                {"matrix 4 B", 4,
                 [&](const uint8_t* s, uint8_t* d, int32_t n) {
                     ColourMatrix{m}.prepare<Pixel32>(Level::Neon)(s, d, n);
                     return n;
                 },
                 [&](const uint8_t* s, uint8_t* d, int32_t n) {
                     for (int32_t x = 0; x < n; ++x) matrix_pixel<Pixel32>(s + 4 * size_t(x), d + 4 * size_t(x), m);
                 },
                 1},
            },
            rng);
        if (testing::Test::HasFatalFailure()) return;
    }
}

// Search colours and tolerances for each of the replacement row's paths: squares in 16-bit
// lanes (search colour near the channel range, bound below 65535), in 32-bit lanes (search
// colour further out, or a larger bound), and none (no bound, or nothing passes), with the
// call's table of blend factors and without. The edge of the test itself is the
// cross-kernel tests' (run at the NEON level too).
TEST(NeonRows, ReplacementMatchesTheScalarRow) {
    std::mt19937 rng(89);
    struct Params {
        Channels search;
        float tolerance;
    };
    const Params cases[] = {
        {{128, 128, 128}, 90.0f},
        {{0, 255, 10}, 200.0f},
        {{30, 200, 90}, 0.0f},
        {{255, 255, 255}, 254.0f},
        {{-1, 128, 128}, 100.0f},
        {{300, 128, 128}, 120.0f},
        {{128, 128, 128}, 300.0f},
        {{-1792, 0, 0}, 1900.0f},
        {{-1800, 0, 0}, 1900.0f},
        {{-1800, 2040, 0}, 2500.0f},
        {{2400, 0, 0}, 2600.0f},
        {{20000, 0, 0}, 30000.0f},
        {{128, 128, 128}, std::numeric_limits<float>::quiet_NaN()},
        {{128, 128, 128}, -1.0f},
    };
    std::vector<float> table(kFactorTable);
    const auto check = [&](auto pixel, const Params& c, bool with_table) {
        using Pixel = decltype(pixel);
        const ReplacementParams p = prepare_replacement<Pixel>({c.search, {200, 100, 50}, c.tolerance});
        std::fill(table.begin(), table.end(), ReplacementKernel<Pixel>::kUnset);
        const ReplacementRows rows{&p, with_table ? table.data() : nullptr};
        SCOPED_TRACE(testing::Message() << Pixel::bytes << "-byte, search " << c.search.r << " " << c.search.g << " "
                                        << c.search.b << ", tolerance " << c.tolerance << ", table " << with_table);
        check_rows({{"replacement", Pixel::bytes,
                     [&](const uint8_t* s, uint8_t* d, int32_t w) { return replace_row_neon<Pixel>(s, d, w, rows); },
                     [&](const uint8_t* s, uint8_t* d, int32_t w) { replace_row_scalar<Pixel>(s, d, w, rows); }, 16,
                     p.bounded && p.bound >= 0}},
                   rng);
    };
    for (const Params& c : cases) {
        for (const bool with_table : {false, true}) {
            check(Pixel555{}, c, with_table);
            check(Pixel24{}, c, with_table);
            check(Pixel32{}, c, with_table);
            if (testing::Test::HasFatalFailure()) return;
        }
    }
}

}  // namespace
}  // namespace qk
