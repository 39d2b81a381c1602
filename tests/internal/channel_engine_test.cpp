// The per-channel engine against direct per-pixel evaluation of each operation's channel
// function (threshold, channel arithmetic, tone curves): every 2-byte word and every byte value per channel on each
// table path, at edge and random parameters, then a randomized grid of formats, paths, sizes, pitches and destinations
// with guard bytes.
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "engine/channel_engine.h"
#include "ops/arith/multiply.h"
#include "ops/arith/reduce.h"
#include "ops/arith/shift_combine.h"
#include "ops/arith/threshold.h"
#include "ops/curves/circular.h"
#include "ops/curves/sine.h"
#include "internal/levels.h"
#include "support.h"

namespace qk {
namespace {

using qktest::Canvas;
using qktest::Layout;
using qktest::levels_here;

// The level the engine runs at in the test at hand.
Level g_level = kFloorLevel;
using qktest::Record;

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// Integers where the arithmetic changes behaviour: scaling by 8, the channel tops, the
// five-bit shift mask, wrap-around.
const int32_t kEdgeInts[] = {0, 1, 7, 8, 15, 16, 31, 32, 33, 100, 248, 255, 256, -1, -8, -9, 24, 27, kMax, kMin};
const float kEdgeFloats[] = {0.0f,
                             0.5f,
                             1.0f,
                             1.25f,
                             2.5f,
                             0.16666667f,
                             -1.0f,
                             1e8f,
                             2.1e8f,
                             1e9f,
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::denorm_min(),
                             31.999f,
                             0.0078125f};

int32_t pick_int(std::mt19937& rng) {
    switch (rng() % 3) {
        case 0:
            return kEdgeInts[rng() % std::size(kEdgeInts)];
        case 1:
            return static_cast<int32_t>(rng() % 600) - 300;
        default:
            return static_cast<int32_t>(rng());
    }
}

float pick_float(std::mt19937& rng) {
    switch (rng() % 3) {
        case 0:
            return kEdgeFloats[rng() % std::size(kEdgeFloats)];
        case 1:
            return std::uniform_real_distribution<float>(-2.0f, 10.0f)(rng);
        default: {
            const uint32_t bits = rng();
            float f;
            std::memcpy(&f, &bits, sizeof f);
            return f;
        }
    }
}

// Parameter sets for each operation: the edge values on every channel first, then random.
template <class Op>
Op make(std::mt19937& rng, size_t i);

template <>
Threshold make<Threshold>(std::mt19937& rng, size_t i) {
    if (i < std::size(kEdgeInts))
        return {kEdgeInts[i], kEdgeInts[(i + 5) % std::size(kEdgeInts)], kEdgeInts[(i + 11) % std::size(kEdgeInts)]};
    return {pick_int(rng), pick_int(rng), pick_int(rng)};
}

template <class Op>
Op make_shift(std::mt19937& rng, size_t i) {
    const size_t n = std::size(kEdgeInts);
    if (i < n)
        return Op{{kEdgeInts[i], kEdgeInts[(i + 3) % n], kEdgeInts[(i + 7) % n], kEdgeInts[(i + 1) % n],
                   kEdgeInts[(i + 13) % n], kEdgeInts[(i + 17) % n]}};
    return Op{{pick_int(rng), pick_int(rng), pick_int(rng), pick_int(rng), pick_int(rng), pick_int(rng)}};
}
template <>
ShiftRightAdd make<ShiftRightAdd>(std::mt19937& rng, size_t i) {
    return make_shift<ShiftRightAdd>(rng, i);
}
template <>
ShiftLeftAdd make<ShiftLeftAdd>(std::mt19937& rng, size_t i) {
    return make_shift<ShiftLeftAdd>(rng, i);
}
template <>
ShiftRightMultiply make<ShiftRightMultiply>(std::mt19937& rng, size_t i) {
    return make_shift<ShiftRightMultiply>(rng, i);
}

template <>
Multiply make<Multiply>(std::mt19937& rng, size_t i) {
    const size_t n = std::size(kEdgeFloats);
    if (i < n) return {kEdgeFloats[i], kEdgeFloats[(i + 4) % n], kEdgeFloats[(i + 9) % n]};
    return {pick_float(rng), pick_float(rng), pick_float(rng)};
}

template <>
Reduce make<Reduce>(std::mt19937& rng, size_t i) {
    if (i < std::size(kEdgeInts))
        return {kEdgeInts[i], kEdgeInts[(i + 6) % std::size(kEdgeInts)], kEdgeInts[(i + 15) % std::size(kEdgeInts)]};
    return {pick_int(rng), pick_int(rng), pick_int(rng)};
}

template <>
CircleDarken make<CircleDarken>(std::mt19937&, size_t) {
    return {};
}
template <>
CircleLighten make<CircleLighten>(std::mt19937&, size_t) {
    return {};
}

const float kEdgeAngles[] = {0.0f,
                             90.0f,
                             180.0f,
                             360.0f,
                             -90.0f,
                             45.0f,
                             720.0f,
                             1e6f,
                             -0.5f,
                             31.0f,
                             255.0f,
                             std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN()};

template <class Op>
Op make_angles(std::mt19937& rng, size_t i) {
    const size_t n = std::size(kEdgeAngles);
    if (i < n) return Op{{kEdgeAngles[i], kEdgeAngles[(i + 2) % n], kEdgeAngles[(i + 5) % n]}};
    // every channel alike, which fills one table for all three; and zeros of both signs
    if (i < 2 * n) return Op{{kEdgeAngles[i - n], kEdgeAngles[i - n], kEdgeAngles[i - n]}};
    if (i == 2 * n) return Op{{0.0f, -0.0f, 0.0f}};
    std::uniform_real_distribution<float> any(-720.0f, 720.0f);
    return Op{{any(rng), any(rng), any(rng)}};
}
template <>
SineDip make<SineDip>(std::mt19937& rng, size_t i) {
    return make_angles<SineDip>(rng, i);
}
template <>
SineBump make<SineBump>(std::mt19937& rng, size_t i) {
    return make_angles<SineBump>(rng, i);
}
template <>
SineBend make<SineBend>(std::mt19937& rng, size_t i) {
    return make_angles<SineBend>(rng, i);
}

constexpr size_t kParameterSets = std::size(kEdgeInts) + 12;

// Every candidate of the engine's table, by name, and the engine's own choice (null).
template <class Pixel, class Op>
std::vector<const char*> paths_for() {
    std::vector<const char*> names;
    for (const auto& c : kChannelCandidates<Pixel, Op>) names.push_back(c.name);
    names.push_back(nullptr);
    return names;
}

// The candidates with vector rows.
template <class Pixel, class Op>
std::vector<const char*> vector_paths() {
    std::vector<const char*> names;
    for (const auto& c : kChannelCandidates<Pixel, Op>)
        if (c.level != Level::Scalar) names.push_back(c.name);
    return names;
}

const char* name(const char* path) { return path == nullptr ? "auto" : path; }

// What the target must hold: each region pixel of the source read, each channel passed
// through the operation's function, and written with the pixel type; every other byte as
// it was.
template <class Pixel, class Op>
std::vector<uint8_t> expected_after(const Op& op, Canvas& src, Canvas& target, int width, int height) {
    const auto p = op.template prepare<Pixel>();
    std::vector<uint8_t> out = target.snapshot();
    const std::vector<uint8_t> in = src.snapshot();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Channels c = Pixel::read(in.data() + src.index_of(x, y));
            Pixel::write(out.data() + target.index_of(x, y),
                         {Op::apply(c.r, p[0]), Op::apply(c.g, p[1]), Op::apply(c.b, p[2])});
        }
    }
    return out;
}

template <class Pixel, class Op>
void run(const Op& op, const Record& src, const Record* dst, const char* path) {
    const Frame f = open_frame(src.info(), dst ? dst->info() : nullptr);
    run_channels<Pixel, Op>(f, op.template prepare<Pixel>(), g_level, path);
}

template <class Op>
void every_word() {
    std::mt19937 rng(11);
    Canvas start({256, 256, 2});
    for (int v = 0; v < 65536; ++v) {
        const auto word = static_cast<uint16_t>(v);
        std::memcpy(start.pixel(v % 256, v / 256), &word, 2);
    }
    for (size_t i = 0; i < kParameterSets; ++i) {
        const Op op = make<Op>(rng, i);
        for (const char* path : paths_for<Pixel555, Op>()) {
            Canvas src = start;
            Record rec(src, 1);
            const auto expected = expected_after<Pixel555>(op, src, src, 256, 256);
            run<Pixel555>(op, rec, nullptr, path);
            ASSERT_TRUE(same_bytes(expected, src)) << "parameter set " << i << ", " << name(path);
        }
    }
}

template <class Pixel, class Op>
void every_byte_once(const Op& op, Canvas& start, int32_t format, size_t set) {
    for (const char* path : paths_for<Pixel, Op>()) {
        Canvas src = start;
        Record rec(src, format);
        const auto expected = expected_after<Pixel>(op, src, src, 256, 1);
        run<Pixel>(op, rec, nullptr, path);
        ASSERT_TRUE(same_bytes(expected, src))
            << "in place, format " << format << ", parameter set " << set << ", " << name(path);
        Canvas dst({256, 1, Pixel::bytes}, static_cast<uint32_t>(set));
        Record dst_rec(dst, format);
        const auto into = expected_after<Pixel>(op, start, dst, 256, 1);
        run<Pixel>(op, Record(start, format), &dst_rec, path);
        ASSERT_TRUE(same_bytes(into, dst))
            << "to destination, format " << format << ", parameter set " << set << ", " << name(path);
    }
}

// In place and into a destination.
template <class Op>
void every_byte() {
    std::mt19937 rng(12);
    for (const int32_t format : {3, 4}) {
        // Pixel i holds b = i, g = 255 - i and r = 7i + 3 (mod 256): each channel takes all 256 values.
        Canvas start({256, 1, format});
        for (int i = 0; i < 256; ++i) {
            uint8_t* px = start.pixel(i, 0);
            px[0] = static_cast<uint8_t>(i);
            px[1] = static_cast<uint8_t>(255 - i);
            px[2] = static_cast<uint8_t>(7 * i + 3);
        }
        for (size_t i = 0; i < kParameterSets; ++i) {
            const Op op = make<Op>(rng, i);
            if (format == 3) every_byte_once<Pixel24>(op, start, format, i);
            else every_byte_once<Pixel32>(op, start, format, i);
            if (testing::Test::HasFatalFailure()) return;
        }
    }
}

// Odd widths, some past a 32-pixel step and one past where the 4-byte pair row starts
// asking for the lines ahead, blocks 0-3 bytes off alignment, padded and
// negative pitches, in place and into a destination that is sometimes narrower and
// shorter, on every path.
template <class Pixel, class Op>
void grid(int32_t format, uint32_t seed) {
    std::mt19937 rng(seed);
    for (const int width : {1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 31, 33, 65, 161}) {
        for (int variant = 0; variant < 6; ++variant) {
            const Op op = make<Op>(rng, rng() % kParameterSets);
            const int height = 1 + static_cast<int>(rng() % 4);
            for (const char* path : paths_for<Pixel, Op>()) {
                Canvas src({width, height, Pixel::bytes, static_cast<int>(rng() % 2 ? rng() % 9 : 0), variant % 2 == 1,
                            static_cast<int>(rng() % 4)},
                           rng());
                Record src_rec(src, format, static_cast<int>(rng() % 4));
                if (variant < 2) {
                    const auto expected = expected_after<Pixel>(op, src, src, width, height);
                    run<Pixel>(op, src_rec, nullptr, path);
                    ASSERT_TRUE(same_bytes(expected, src)) << "in place, width " << width << ", " << name(path);
                    continue;
                }
                const bool smaller = variant >= 4;
                const int dw = smaller ? 1 + static_cast<int>(rng() % width) : width + static_cast<int>(rng() % 3);
                const int dh = smaller ? 1 + static_cast<int>(rng() % height) : height;
                Canvas dst(
                    {dw, dh, Pixel::bytes, static_cast<int>(rng() % 5), rng() % 2 == 0, static_cast<int>(rng() % 4)},
                    rng());
                Record dst_rec(dst, format, static_cast<int>(rng() % 4));
                const auto src_before = src.snapshot();
                const auto expected = expected_after<Pixel>(op, src, dst, std::min(width, dw), std::min(height, dh));
                run<Pixel>(op, src_rec, &dst_rec, path);
                ASSERT_TRUE(same_bytes(expected, dst)) << "to destination, width " << width << ", " << name(path);
                ASSERT_TRUE(same_bytes(src_before, src)) << "source changed, " << name(path);
            }
        }
    }
}

// The vector rows around their steps (32 pixels, 64 bytes): widths 0-100 (three steps and
// more) on two rows apart (so the rows are not joined), 0-3 bytes off alignment, in place
// and into a destination. Byte 3 of 4-byte pixels, the padding and the guards must stay
// as they were.
template <class Pixel, class Op>
void around_the_step(int32_t format, uint32_t seed, const char* path) {
    std::mt19937 rng(seed);
    for (int width = 0; width <= 100; ++width) {
        const Op op = make<Op>(rng, rng() % kParameterSets);
        const int offset = width % 4;
        Canvas src({width, 2, Pixel::bytes, 5, width % 2 == 1, offset}, rng());
        Record src_rec(src, format);
        Canvas dst({width, 2, Pixel::bytes, 3, false, 3 - offset}, rng());
        Record dst_rec(dst, format);
        const auto into = expected_after<Pixel>(op, src, dst, width, 2);
        run<Pixel>(op, src_rec, &dst_rec, path);
        ASSERT_TRUE(same_bytes(into, dst)) << "to destination, width " << width << ", " << name(path);
        const auto expected = expected_after<Pixel>(op, src, src, width, 2);
        run<Pixel>(op, src_rec, nullptr, path);
        ASSERT_TRUE(same_bytes(expected, src)) << "in place, width " << width << ", " << name(path);
    }
}

template <class Op>
void all_formats() {
    grid<Pixel555, Op>(1, 21);
    grid<Pixel555, Op>(2, 22);
    grid<Pixel24, Op>(3, 23);
    grid<Pixel32, Op>(4, 24);
}

// A destination inside the source's own memory, shifted by a few pixels and rows: the
// result must be that of the pixel loop, which reads what earlier pixels wrote.
template <class Pixel, class Op>
void overlapping(int32_t format, uint32_t seed) {
    std::mt19937 rng(seed);
    for (int shift = -3; shift <= 3; ++shift) {
        for (const int row_shift : {0, 1}) {
            const Op op = make<Op>(rng, rng() % kParameterSets);
            for (const char* path : paths_for<Pixel, Op>()) {
                const int width = 37, height = 5;
                Canvas block({width + 8, height + 2, Pixel::bytes}, rng());
                Record src, dst;
                src.set(block.row_stride(), block.pixel(4, 0), width, height, 0, format);
                dst.set(block.row_stride(), block.pixel(4 + shift, row_shift), width, height, 0, format);
                std::vector<uint8_t> expected = block.snapshot();
                const auto p = op.template prepare<Pixel>();
                const auto at = [&](int x, int y) { return block.index_of(x, y); };
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x)
                        apply_pixel<Pixel, Op>(p, expected.data() + at(4 + x, y),
                                               expected.data() + at(4 + shift + x, y + row_shift));
                run<Pixel>(op, src, &dst, path);
                ASSERT_TRUE(same_bytes(expected, block)) << "shift " << shift << "/" << row_shift << ", " << name(path);
            }
        }
    }
}

template <class Op>
class ChannelEngine : public testing::Test {};
using Operations = testing::Types<Threshold, ShiftRightAdd, ShiftLeftAdd, ShiftRightMultiply, Multiply, Reduce,
                                  CircleDarken, CircleLighten, SineDip, SineBump, SineBend>;
TYPED_TEST_SUITE(ChannelEngine, Operations);

// Each test at every level the processor has: the paths that have AVX2 rows fall back to
// their plain form below that level.
template <class Body>
void at_both_levels(const Body& body) {
    for (const Level level : levels_here()) {
        SCOPED_TRACE(level_name(level));
        g_level = level;
        body();
    }
}

TYPED_TEST(ChannelEngine, EveryTwoByteWordOnEveryPath) {
    at_both_levels([] { every_word<TypeParam>(); });
}
TYPED_TEST(ChannelEngine, EveryByteValueOnEveryPath) {
    at_both_levels([] { every_byte<TypeParam>(); });
}
TYPED_TEST(ChannelEngine, RandomizedGridOnEveryPath) {
    at_both_levels([] { all_formats<TypeParam>(); });
}
TYPED_TEST(ChannelEngine, VectorRowsAroundTheirStep) {
    at_both_levels([] {
        for (const char* path : vector_paths<Pixel24, TypeParam>()) around_the_step<Pixel24, TypeParam>(3, 41, path);
        for (const char* path : vector_paths<Pixel32, TypeParam>()) around_the_step<Pixel32, TypeParam>(4, 42, path);
        for (const char* path : vector_paths<Pixel555, TypeParam>()) around_the_step<Pixel555, TypeParam>(1, 43, path);
    });
}
// The identity, except that a channel with `last` set maps 255 to 0: its table differs
// from the others in the last entry only.
struct LastEntry {
    struct Channel {
        bool last;
    };
    ChannelSet<Channel> p;

    template <class Pixel>
    ChannelSet<Channel> prepare() const {
        return p;
    }
    static int32_t apply(int32_t c, const Channel& ch) { return ch.last && c == 255 ? 0 : c; }
};

// Channels that share one table take a row of their own on large regions, and tables
// that differ in one entry must not: 80 x 52 pixels with padded rows, in place and into a
// destination, on the permute and shuffle paths and as the engine chooses.
template <class Pixel>
void shared_tables(int32_t format) {
    std::mt19937 rng(format);
    const auto check = [&](const auto& op, const char* what) {
        for (const char* path : paths_for<Pixel, std::decay_t<decltype(op)>>()) {
            Canvas src({80, 52, Pixel::bytes, 5}, rng());
            Canvas dst({80, 52, Pixel::bytes, 3}, rng());
            Record src_rec(src, format), dst_rec(dst, format);
            const auto into = expected_after<Pixel>(op, src, dst, 80, 52);
            run<Pixel>(op, src_rec, &dst_rec, path);
            ASSERT_TRUE(same_bytes(into, dst)) << what << " to destination, " << name(path);
            const auto in_place = expected_after<Pixel>(op, src, src, 80, 52);
            run<Pixel>(op, src_rec, nullptr, path);
            ASSERT_TRUE(same_bytes(in_place, src)) << what << " in place, " << name(path);
        }
    };
    check(CircleDarken{}, "circle darken");
    check(Threshold{100, 100, 100}, "one threshold");
    check(LastEntry{{{{true}, {false}, {false}}}}, "red's last entry apart");
    check(LastEntry{{{{false}, {true}, {false}}}}, "green's last entry apart");
    check(LastEntry{{{{false}, {false}, {true}}}}, "blue's last entry apart");
}

TEST(SharedTables, LargeRegionsGiveTheTableBytes) {
    at_both_levels([] {
        shared_tables<Pixel24>(3);
        shared_tables<Pixel32>(4);
    });
}

#if defined(QK_ARCH_X86)
// The AVX2 rows of pixels sharing one table against the table rows: widths around their
// 32-pixel step, every source offset within a vector, apart (3-byte pixels) and in place, between guard
// bytes. (The engine takes them only on large regions, where the test above reaches them
// with one width.)
TEST(SharedTables, TheAvx2RowsMatchTheTableRows) {
    if (processor_level() < Level::Avx2) GTEST_SKIP() << "no AVX2 on this processor";
    namespace ce = channel_engine;
    std::mt19937 rng(61);
    ce::ByteTables t;
    for (int c = 0; c < 256; ++c) t.b[c] = static_cast<uint8_t>(rng());
    std::memcpy(t.g, t.b, 256);
    std::memcpy(t.r, t.b, 256);
    NibbleTables n;
    fill_nibble_tables(t.b, t.b, t.b, n);
    using Row = std::function<void(const uint8_t*, uint8_t*, int32_t)>;
    const struct {
        int bpp;
        Row fast, table;
    } rows[] = {
        {3,
         [&](const uint8_t* s, uint8_t* d, int32_t w) {
             const int32_t x = same3_row_avx2(n, s, d, w);
             ce::byte_row<3>(t, s + 3 * size_t(x), d + 3 * size_t(x), w - x);
         },
         [&](const uint8_t* s, uint8_t* d, int32_t w) { ce::byte_row<3>(t, s, d, w); }},
        {4,
         [&](const uint8_t* s, uint8_t* d, int32_t w) {
             const int32_t x = same4_row_avx2(n, s, d, w);
             ce::byte_row<4>(t, s + 4 * size_t(x), d + 4 * size_t(x), w - x);
         },
         [&](const uint8_t* s, uint8_t* d, int32_t w) { ce::byte_row<4>(t, s, d, w); }},
    };
    constexpr size_t kPad = 64;
    for (const auto& row : rows) {
        for (const int32_t width : {0, 1, 31, 32, 33, 63, 64, 65, 100}) {
            for (size_t at = kPad; at < kPad + 32; ++at) {
                std::vector<uint8_t> src(2 * kPad + size_t(row.bpp) * size_t(width) + 32), dst(src.size());
                for (auto& v : src) v = static_cast<uint8_t>(rng());
                for (auto& v : dst) v = static_cast<uint8_t>(rng());
                if (row.bpp == 3) {  // 4-byte pixels take this row in place only
                    std::vector<uint8_t> expected = dst, got = dst;
                    row.table(src.data() + at, expected.data() + kPad, width);
                    row.fast(src.data() + at, got.data() + kPad, width);
                    ASSERT_EQ(got, expected) << row.bpp << " B, width " << width << ", source at " << at - kPad;
                }
                std::vector<uint8_t> in_place = src, in_place_expected = src;
                row.table(in_place_expected.data() + at, in_place_expected.data() + at, width);
                row.fast(in_place.data() + at, in_place.data() + at, width);
                ASSERT_EQ(in_place, in_place_expected)
                    << row.bpp << " B in place, width " << width << ", at " << at - kPad;
            }
        }
    }
}

#endif  // QK_ARCH_X86

TYPED_TEST(ChannelEngine, DestinationOverlappingTheSource) {
    at_both_levels([] {
        overlapping<Pixel555, TypeParam>(1, 31);
        overlapping<Pixel24, TypeParam>(3, 33);
        overlapping<Pixel32, TypeParam>(4, 34);
    });
}

#if defined(QK_ARCH_X86) || defined(QK_ARCH_WASM)
// The operations' formulas for byte pixels against their tables, on every byte value, for
// every shift count with the operands where their arithmetic turns (the 8 and 16-bit
// bounds, saturation and the 32-bit wrap) and every step up to past 256. Each parameter
// set here is one the formula is meant to cover, and must take it.
template <class Op>
void closed_form_covers(const Op& op, const char* path = "closed vectors") {
    ClosedBytes form{};
    if constexpr (HasClosedForm<Op>) {
        ASSERT_TRUE(Op::closed(op.template prepare<Pixel24>(), form)) << "no formula";
    }
    Canvas start({256, 1, 3});
    for (int i = 0; i < 256; ++i) {
        uint8_t* px = start.pixel(i, 0);
        px[0] = static_cast<uint8_t>(i);
        px[1] = static_cast<uint8_t>(255 - i);
        px[2] = static_cast<uint8_t>(7 * i + 3);
    }
    for (const int32_t format : {3, 4}) {
        Canvas src = format == 3 ? start : Canvas({256, 1, 4}, 9);
        if (format == 4)
            for (int i = 0; i < 256; ++i) std::memcpy(src.pixel(i, 0), start.pixel(i, 0), 3);
        Record rec(src, format);
        const auto expected =
            format == 3 ? expected_after<Pixel24>(op, src, src, 256, 1) : expected_after<Pixel32>(op, src, src, 256, 1);
        if (format == 3) run<Pixel24>(op, rec, nullptr, path);
        else run<Pixel32>(op, rec, nullptr, path);
        ASSERT_TRUE(same_bytes(expected, src)) << "format " << format;
    }
}

const int32_t kClosedOperands[] = {0,      1,      2,       127,  128,      255,          256,    257,
                                   -1,     -128,   -255,    -256, -257,     32767,        32768,  -32768,
                                   -32769, 100000, -100000, kMin, kMin + 1, kMax - 32640, -65536, 65535};

TEST(ClosedForms, MatchTheTablesWhereverTheyAreTaken) {
#if defined(QK_ARCH_X86)
    if (processor_level() < Level::Avx2) GTEST_SKIP() << "no AVX2 on this processor";
    g_level = Level::Avx2;
#else
    g_level = Level::Simd128;
#endif
    for (int32_t n = 0; n < 32; ++n) {
        for (const int32_t k : kClosedOperands) {
            SCOPED_TRACE(testing::Message() << "shift " << n << ", operand " << k);
            closed_form_covers(ShiftRightAdd{{n, n + 1, n + 2, k, wrap_add(k, 1), wrap_mul(k, -1)}});
            closed_form_covers(ShiftRightMultiply{{n, n + 3, n + 5, k, wrap_add(k, -1), wrap_add(k, 255)}});
            if (n <= 7 && k <= kMax - 32640) closed_form_covers(ShiftLeftAdd{{n, n, 7 - n % 8, k, k / 2, k}});
            if (testing::Test::HasFatalFailure()) return;
        }
    }
    for (int32_t t = -300; t <= 300; ++t) {
        SCOPED_TRACE(testing::Message() << "threshold or step " << t);
        closed_form_covers(Threshold{t, t + 1, 255 - t});
        closed_form_covers(Reduce{t, t + 1, -t});
        if (testing::Test::HasFatalFailure()) return;
    }
    for (const int32_t t : {kMin, kMin + 1, kMax, 65536, -65536}) {
        closed_form_covers(Threshold{t, t, t});
        closed_form_covers(Reduce{t, t, t});
    }
    // The single-precision product: decimal factors (whose products land next to halves),
    // factors with exact halves, the edges of the 32-bit range and random ones, each with two
    // others on the other channels. Every one settles within a few ulps and takes the formula.
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> factors = {0.5f,  1.25f,  1.5f,   0.1f,       0.7f,       3.7f,          1.0f / 3,
                                  0.0f,  -0.0f,  -1.0f,  inf,        -inf,       std::nanf(""), 1e-40f,
                                  1e38f, 255.0f, 256.0f, 8388608.0f, 8421504.0f, 8421505.0f};
    for (int k = 1; k <= 800; ++k) factors.push_back(static_cast<float>(k) / 100);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> any(0.0f, 300.0f);
    for (int k = 0; k < 300; ++k) factors.push_back(any(rng));
    for (size_t i = 0; i < factors.size(); ++i) {
        const Multiply op{factors[i], factors[(i + 1) % factors.size()], factors[(i + 7) % factors.size()]};
        SCOPED_TRACE(testing::Message() << "factors " << op.red << ", " << op.green << ", " << op.blue);
        const auto p = op.prepare<Pixel24>();
        ClosedBytes taken{};
        ASSERT_TRUE(Multiply::closed(p, taken));
        ASSERT_TRUE(channel_engine::closed_holds(taken, channel_engine::fill_bytes<Multiply>(p)));
        closed_form_covers(op);
        if (testing::Test::HasFatalFailure()) return;
    }
    // past its bounds the left shift's formula does not hold, and leaves the row to the tables
    ClosedBytes form{};
    EXPECT_FALSE(ShiftLeftAdd::closed(ShiftLeftAdd{{8, 0, 0, 0, 0, 0}}.prepare<Pixel24>(), form));
    EXPECT_FALSE(ShiftLeftAdd::closed(ShiftLeftAdd{{0, 0, 0, kMax - 32639, 0, 0}}.prepare<Pixel24>(), form));
}

#endif  // QK_ARCH_X86 || QK_ARCH_WASM

#if defined(QK_ARCH_X86)
// At the AVX-512 level every formula but the single-precision product takes a row of its
// own on the permute path, with no table: the same parameter sets.
TEST(ClosedForms, TheAvx512RowsMatchTheTables) {
    if (processor_level() < Level::Avx512) GTEST_SKIP() << "no AVX-512 with VBMI on this processor";
    g_level = Level::Avx512;
    const char* const kRows = "formula lanes";
    for (int32_t n = 0; n < 32; ++n) {
        for (const int32_t k : kClosedOperands) {
            SCOPED_TRACE(testing::Message() << "shift " << n << ", operand " << k);
            closed_form_covers(ShiftRightAdd{{n, n + 1, n + 2, k, wrap_add(k, 1), wrap_mul(k, -1)}}, kRows);
            closed_form_covers(ShiftRightMultiply{{n, n + 3, n + 5, k, wrap_add(k, -1), wrap_add(k, 255)}}, kRows);
            if (n <= 7 && k <= kMax - 32640) closed_form_covers(ShiftLeftAdd{{n, n, 7 - n % 8, k, k / 2, k}}, kRows);
            if (testing::Test::HasFatalFailure()) return;
        }
    }
    for (int32_t t = -300; t <= 300; ++t) {
        SCOPED_TRACE(testing::Message() << "threshold or step " << t);
        closed_form_covers(Threshold{t, t + 1, 255 - t}, kRows);
        closed_form_covers(Reduce{t, t + 1, -t}, kRows);
        if (testing::Test::HasFatalFailure()) return;
    }
    for (const int32_t t : {kMin, kMin + 1, kMax, 65536, -65536}) {
        closed_form_covers(Threshold{t, t, t}, kRows);
        closed_form_covers(Reduce{t, t, t}, kRows);
    }
}

// The shuffle row against the table row on arbitrary 32-bit field entries (any byte may
// be set, high bits beyond the word included): every width from none to past two steps,
// source and destination at every offset within a step's alignment, in place and apart,
// between guard bytes. Its whole steps write exactly their pixels and nothing else.
TEST(FieldShuffles, RowMatchesTheTableRow) {
    if (processor_level() < Level::Avx2) GTEST_SKIP() << "no AVX2 on this processor";
    namespace ce = channel_engine;
    std::mt19937 rng(41);
    constexpr size_t kPad = 64;
    for (int trial = 0; trial < 4; ++trial) {
        ce::FieldTables t;
        for (int c = 0; c < 32; ++c) {
            t.r[c] = trial == 0 ? static_cast<uint32_t>(c) << 11 : rng();
            t.g[c] = trial == 0 ? static_cast<uint32_t>(c) << 6 : rng();
            t.b[c] = trial == 0 ? static_cast<uint32_t>(c) : rng();
        }
        const FieldBytes s = ce::split_fields(t);
        // the chain the engine makes: the whole steps, then the table row
        const auto shuffle_row = [&](const uint8_t* from, uint8_t* to, int32_t width) {
            const int32_t done = field_row_avx2(s, from, to, width);
            ce::field_row(t, from + 2 * size_t(done), to + 2 * size_t(done), width - done);
        };
        for (int32_t width = 0; width <= 70; ++width) {
            for (size_t src_at = kPad; src_at < kPad + 4; ++src_at) {
                for (size_t dst_at = kPad; dst_at < kPad + 4; ++dst_at) {
                    std::vector<uint8_t> src(2 * kPad + 2 * size_t(width) + 4), dst(src.size());
                    for (auto& b : src) b = static_cast<uint8_t>(rng());
                    for (auto& b : dst) b = static_cast<uint8_t>(rng());
                    std::vector<uint8_t> expected = dst;
                    ce::field_row(t, src.data() + src_at, expected.data() + dst_at, width);

                    std::vector<uint8_t> steps = dst;
                    const int32_t done = field_row_avx2(s, src.data() + src_at, steps.data() + dst_at, width);
                    ASSERT_EQ(done, width / 32 * 32) << "width " << width;
                    for (size_t i = 0; i < steps.size(); ++i) {
                        const bool written = i >= dst_at && i < dst_at + 2 * size_t(done);
                        ASSERT_EQ(steps[i], written ? expected[i] : dst[i])
                            << "width " << width << ", byte " << i << ", offsets " << src_at << "/" << dst_at;
                    }

                    std::vector<uint8_t> whole = dst;
                    shuffle_row(src.data() + src_at, whole.data() + dst_at, width);
                    ASSERT_EQ(whole, expected) << "width " << width << ", offsets " << src_at << "/" << dst_at;

                    if (src_at != dst_at) continue;
                    std::vector<uint8_t> in_place = src, in_place_expected = src;
                    ce::field_row(t, in_place_expected.data() + src_at, in_place_expected.data() + src_at, width);
                    shuffle_row(in_place.data() + src_at, in_place.data() + src_at, width);
                    ASSERT_EQ(in_place, in_place_expected) << "in place, width " << width << ", offset " << src_at;
                }
            }
        }
    }
}

// The AVX-512 rows against the table rows at every alignment of the destination (their
// whole steps store to whole cache lines after a head of single vectors), widths from
// none to past two steps, apart and in place, between guard bytes.
TEST(Avx512Rows, MatchTheTableRowsAtEveryAlignment) {
    if (processor_level() < Level::Avx512) GTEST_SKIP() << "no AVX-512 with VBMI on this processor";
    namespace ce = channel_engine;
    std::mt19937 rng(51);
    ce::ByteTables bytes;
    ce::FieldTables fields;
    for (int c = 0; c < 256; ++c) {
        bytes.b[c] = static_cast<uint8_t>(rng());
        bytes.g[c] = static_cast<uint8_t>(rng());
        bytes.r[c] = static_cast<uint8_t>(rng());
    }
    for (int c = 0; c < 32; ++c) {
        fields.r[c] = rng();
        fields.g[c] = rng();
        fields.b[c] = rng();
    }
    ce::ByteTables shared;
    std::memcpy(shared.b, bytes.b, 256);
    std::memcpy(shared.g, bytes.b, 256);
    std::memcpy(shared.r, bytes.b, 256);
    const ByteChannels channels{bytes.b, bytes.g, bytes.r};
    const FieldWords words = ce::field_words(fields);
    // the formulas, with their tables: a threshold on each side of 128 and one never
    // reached; shifts by 1, 8 and 3 with addends that wrap; and on 16-bit lanes a left shift
    // and steps
    const Threshold threshold{300, 7, 200};
    const ShiftRightAdd shift{{1, 8, 3, 250, -1, 77}};
    const auto lanes_of = [](const auto& op, int bpp) {
        ClosedBytes form{};
        EXPECT_TRUE(std::decay_t<decltype(op)>::closed(op.template prepare<Pixel24>(), form));
        ClosedLanes l;
        fill_closed_lanes(form, bpp, l);
        return l;
    };
    const ClosedLanes threshold3 = lanes_of(threshold, 3), threshold4 = lanes_of(threshold, 4);
    const ClosedLanes shift3 = lanes_of(shift, 3), shift4 = lanes_of(shift, 4);
    const ShiftLeftAdd left{{2, 7, 0, -300, 40000, 5}};  // clamped at both ends, and saturated
    const Reduce step{1, 37, 200};
    const ClosedLanes left3 = lanes_of(left, 3), left4 = lanes_of(left, 4), step3 = lanes_of(step, 3),
                      step4 = lanes_of(step, 4);
    const ce::ByteTables left_tables = ce::fill_bytes<ShiftLeftAdd>(left.prepare<Pixel24>());
    const ce::ByteTables step_tables = ce::fill_bytes<Reduce>(step.prepare<Pixel24>());
    const ce::ByteTables threshold_tables = ce::fill_bytes<Threshold>(threshold.prepare<Pixel24>());
    const ce::ByteTables shift_tables = ce::fill_bytes<ShiftRightAdd>(shift.prepare<Pixel24>());
    using Row = std::function<void(const uint8_t*, uint8_t*, int32_t)>;
    const auto tables_row = [](int bpp, const ce::ByteTables& t) -> Row {
        if (bpp == 3)
            return [&t](const uint8_t* src, uint8_t* dst, int32_t width) { ce::byte_row<3>(t, src, dst, width); };
        return [&t](const uint8_t* src, uint8_t* dst, int32_t width) { ce::byte_row<4>(t, src, dst, width); };
    };
    const struct {
        const char* name;
        int bpp;
        Row fast, table;
    } rows[] = {
        {"fields", 2, [&](const uint8_t* s, uint8_t* d, int32_t w) { field_row_avx512(words, s, d, w); },
         [&](const uint8_t* s, uint8_t* d, int32_t w) { ce::field_row(fields, s, d, w); }},
        {"3 tables", 3, [&](const uint8_t* s, uint8_t* d, int32_t w) { byte3_row_avx512(channels, s, d, w); },
         tables_row(3, bytes)},
        {"4 tables", 4, [&](const uint8_t* s, uint8_t* d, int32_t w) { byte4_row_avx512(channels, s, d, w); },
         tables_row(4, bytes)},
        {"3 shared table", 3, [&](const uint8_t* s, uint8_t* d, int32_t w) { same3_row_avx512(shared.b, s, d, w); },
         tables_row(3, shared)},
        {"4 shared table", 4, [&](const uint8_t* s, uint8_t* d, int32_t w) { same4_row_avx512(shared.b, s, d, w); },
         tables_row(4, shared)},
        {"3 threshold", 3, [&](const uint8_t* s, uint8_t* d, int32_t w) { closed3_row_avx512(threshold3, s, d, w); },
         tables_row(3, threshold_tables)},
        {"4 threshold", 4, [&](const uint8_t* s, uint8_t* d, int32_t w) { closed4_row_avx512(threshold4, s, d, w); },
         tables_row(4, threshold_tables)},
        {"3 shift", 3, [&](const uint8_t* s, uint8_t* d, int32_t w) { closed3_row_avx512(shift3, s, d, w); },
         tables_row(3, shift_tables)},
        {"4 shift", 4, [&](const uint8_t* s, uint8_t* d, int32_t w) { closed4_row_avx512(shift4, s, d, w); },
         tables_row(4, shift_tables)},
        {"3 left shift", 3, [&](const uint8_t* s, uint8_t* d, int32_t w) { closed3_row_avx512(left3, s, d, w); },
         tables_row(3, left_tables)},
        {"4 left shift", 4, [&](const uint8_t* s, uint8_t* d, int32_t w) { closed4_row_avx512(left4, s, d, w); },
         tables_row(4, left_tables)},
        {"3 steps", 3, [&](const uint8_t* s, uint8_t* d, int32_t w) { closed3_row_avx512(step3, s, d, w); },
         tables_row(3, step_tables)},
        {"4 steps", 4, [&](const uint8_t* s, uint8_t* d, int32_t w) { closed4_row_avx512(step4, s, d, w); },
         tables_row(4, step_tables)},
    };
    constexpr size_t kPad = 128;
    for (const auto& row : rows) {
        const int bpp = row.bpp;
        for (int32_t width : {0, 1, 15, 16, 21, 22, 31, 32, 33, 63, 64, 65, 100, 130, 200}) {
            for (size_t dst_at = kPad; dst_at < kPad + 64; ++dst_at) {
                const size_t src_at = kPad + rng() % 4;
                std::vector<uint8_t> src(2 * kPad + size_t(bpp) * size_t(width) + 64), dst(src.size());
                for (auto& v : src) v = static_cast<uint8_t>(rng());
                for (auto& v : dst) v = static_cast<uint8_t>(rng());
                std::vector<uint8_t> expected = dst, got = dst;
                row.table(src.data() + src_at, expected.data() + dst_at, width);
                row.fast(src.data() + src_at, got.data() + dst_at, width);
                ASSERT_EQ(got, expected) << row.name << ", width " << width << ", destination at " << dst_at % 64;
                std::vector<uint8_t> in_place = src, in_place_expected = src;
                row.table(in_place_expected.data() + dst_at, in_place_expected.data() + dst_at, width);
                row.fast(in_place.data() + dst_at, in_place.data() + dst_at, width);
                ASSERT_EQ(in_place, in_place_expected)
                    << row.name << " in place, width " << width << ", at " << dst_at % 64;
            }
        }
    }
}

// The AVX2 closed-form rows, finished by the table rows as the engine finishes them,
// against the table rows at every alignment of the destination (in place their first
// vectors are worked out before the aligned loop and stored after it), widths around the
// head of up to 31 pixels and the steps, apart and in place, between guard bytes. Into
// another buffer the row alone writes exactly the pixels it says it did.
TEST(Avx2ClosedRows, MatchTheTableRowsAtEveryAlignment) {
    if (processor_level() < Level::Avx2) GTEST_SKIP() << "no AVX2 on this processor";
    namespace ce = channel_engine;
    std::mt19937 rng(53);
    // the form as the engine takes it: the products' factors checked against the tables
    const auto vectors_of = [](const auto& op, int bpp) {
        using Op = std::decay_t<decltype(op)>;
        ClosedBytes form{};
        EXPECT_TRUE(Op::closed(op.template prepare<Pixel24>(), form));
        EXPECT_TRUE(ce::closed_holds(form, ce::fill_bytes<Op>(op.template prepare<Pixel24>())));
        ClosedVectors v;
        fill_closed_vectors(form, bpp, v);
        return v;
    };
    const Threshold threshold{300, 7, 200};
    const ShiftRightAdd shift{{1, 8, 3, 250, -1, 77}};
    const ShiftLeftAdd left{{2, 7, 0, -300, 40000, 5}};
    const Reduce step{1, 37, 200};
    const Multiply times{0.37f, 1.5f, 2.25f};
    const struct {
        const char* name;
        ClosedVectors v3, v4;
        ce::ByteTables tables;
    } forms[] = {
        {"threshold", vectors_of(threshold, 3), vectors_of(threshold, 4),
         ce::fill_bytes<Threshold>(threshold.prepare<Pixel24>())},
        {"shift", vectors_of(shift, 3), vectors_of(shift, 4), ce::fill_bytes<ShiftRightAdd>(shift.prepare<Pixel24>())},
        {"left shift", vectors_of(left, 3), vectors_of(left, 4), ce::fill_bytes<ShiftLeftAdd>(left.prepare<Pixel24>())},
        {"steps", vectors_of(step, 3), vectors_of(step, 4), ce::fill_bytes<Reduce>(step.prepare<Pixel24>())},
        {"products", vectors_of(times, 3), vectors_of(times, 4), ce::fill_bytes<Multiply>(times.prepare<Pixel24>())},
    };
    constexpr size_t kPad = 128;
    for (const auto& form : forms) {
        for (const int bpp : {3, 4}) {
            const auto fast = [&](const uint8_t* s, uint8_t* d, int32_t w) {
                return bpp == 3 ? closed3_row_avx2(form.v3, s, d, w) : closed4_row_avx2(form.v4, s, d, w);
            };
            const auto table = [&](const uint8_t* s, uint8_t* d, int32_t w) {
                if (bpp == 3) ce::byte_row<3>(form.tables, s, d, w);
                else ce::byte_row<4>(form.tables, s, d, w);
            };
            const auto chain = [&](const uint8_t* s, uint8_t* d, int32_t w) {
                const int32_t x = fast(s, d, w);
                table(s + size_t(bpp) * size_t(x), d + size_t(bpp) * size_t(x), w - x);
            };
            for (const int32_t width : {0, 1, 8, 15, 16, 17, 31, 32, 33, 40, 63, 64, 65, 100, 130}) {
                for (size_t dst_at = kPad; dst_at < kPad + 32; ++dst_at) {
                    const size_t src_at = kPad + rng() % 4;
                    std::vector<uint8_t> src(2 * kPad + size_t(bpp) * size_t(width) + 64), dst(src.size());
                    for (auto& v : src) v = static_cast<uint8_t>(rng());
                    for (auto& v : dst) v = static_cast<uint8_t>(rng());
                    std::vector<uint8_t> expected = dst, got = dst, alone = dst;
                    table(src.data() + src_at, expected.data() + dst_at, width);
                    chain(src.data() + src_at, got.data() + dst_at, width);
                    ASSERT_EQ(got, expected)
                        << form.name << ", " << bpp << " B, width " << width << ", destination at " << dst_at % 32;
                    const int32_t done = fast(src.data() + src_at, alone.data() + dst_at, width);
                    for (size_t i = 0; i < alone.size(); ++i) {
                        const bool written = i >= dst_at && i < dst_at + size_t(bpp) * size_t(done);
                        ASSERT_EQ(alone[i], written ? expected[i] : dst[i])
                            << form.name << ", " << bpp << " B, width " << width << ", byte " << i;
                    }
                    std::vector<uint8_t> in_place = src, in_place_expected = src;
                    table(in_place_expected.data() + dst_at, in_place_expected.data() + dst_at, width);
                    chain(in_place.data() + dst_at, in_place.data() + dst_at, width);
                    ASSERT_EQ(in_place, in_place_expected)
                        << form.name << ", " << bpp << " B in place, width " << width << ", at " << dst_at % 32;
                }
            }
        }
    }
}

// Which regions the AVX-512 formula rows take: in place, or into the very same buffer by
// the destination path, only up to 16 MiB in 64-bit code; into another buffer any size.
TEST(ClosedForms, TheAvx512FormulaRowsLeaveLargeRegionsInPlaceToThePermutes) {
    using F = ClosedBytes::Formula;
    const auto frame = [](int32_t width, int32_t height, int bytes, bool in_place, uintptr_t target) {
        Frame f;
        f.source = {width * bytes, 0x10000, width, height, 8 * bytes, bytes};
        f.target = f.source;
        f.in_place = in_place;
        f.target.data = target;
        f.width = width;
        f.height = height;
        return f;
    };
    const bool wide = sizeof(void*) == 8;
    const struct {
        Frame f;
        int bytes;
        F formula;
        bool pays;
    } cases[] = {
        {frame(2048, 2048, 4, true, 0x10000), 4, F::AtLeast, true},  // 16 MiB
        {frame(2049, 2048, 4, true, 0x10000), 4, F::AtLeast, !wide},
        {frame(2049, 2048, 4, false, 0x10000), 4, F::ShiftRightAdd, !wide},  // the same buffer again
        {frame(3840, 2160, 3, false, 0x10000000), 3, F::AtLeast, true},      // another buffer
        {frame(3840, 2160, 3, true, 0x10000), 3, F::FloatProduct, false},    // no formula row
        {frame(200, 200, 3, false, 0x10000000), 3, F::ShiftLeftAdd, !wide},  // the tables pay here
        {frame(100, 100, 3, false, 0x10000000), 3, F::ShiftLeftAdd, true},   // but not here
        {frame(200, 200, 3, false, 0x10000000), 3, F::AtLeast, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(channel_engine::formula_rows_pay(c.f, c.bytes, c.formula), c.pays)
            << c.f.width << "x" << c.f.height << ", " << c.bytes << " B, in place " << c.f.in_place;
}

#endif  // QK_ARCH_X86

}  // namespace
}  // namespace qk
