// The row kernels of grey conversion, the colour matrix and colour replacement against
// their per-pixel references: every pixel type, in place and into a second buffer,
// every width up to a few blocks, misaligned rows between guard bytes, ordinary and
// extreme parameters; then every 2-byte word, and whole calls over padded and
// bottom-up buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "ops/colour/grey.h"
#include "ops/colour/matrix.h"
#include "ops/colour/replace.h"
#if defined(QK_ARCH_X86)
#include "ops/colour/replace_avx2.h"
#endif
#include "internal/levels.h"
#include "support.h"

namespace qk {
namespace {

using qktest::CappedLevel;
using qktest::levels_here;

// The level rows are prepared at in the test at hand.
Level g_level = kFloorLevel;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

float any_weight(std::mt19937& rng) {
    // large ones among them: sums that wrap 32 bits in fixed point, yet stay inside int32
    static const float special[] = {0.0f,  -0.0f,  0.5f, 1.0f, -1.0f, 0.299f, 1.5f,       2.5e-8f,
                                    1e10f, -1e10f, kNaN, kInf, -kInf, 1e-45f, 4194303.5f, -65536.75f};
    switch (rng() % 6) {
        case 0:
            return special[rng() % std::size(special)];
        // (n + 1/2) / c as a float: c times it lies on or just off a half
        case 1:
            return static_cast<float>((static_cast<int>(rng() % 400) - 100 + 0.5) / (1 + rng() % 255));
        case 2:
            return static_cast<float>((static_cast<int>(rng() % 40) - 10 + 0.5) / (1 + rng() % 31));
        default:
            return std::uniform_real_distribution<float>(-3.0f, 3.0f)(rng);
    }
}

// Channel values near `centre` more often than not, so replacement meets its boundary.
uint8_t near_byte(std::mt19937& rng, int32_t centre) {
    if (rng() % 3 == 0) return static_cast<uint8_t>(rng());
    const int32_t v = centre + static_cast<int32_t>(rng() % 41) - 20;
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

ReplacementArgs any_replacement(std::mt19937& rng) {
    const auto colour = [&](int32_t lo, int32_t hi) {
        std::uniform_int_distribution<int32_t> d(lo, hi);
        return Channels{d(rng), d(rng), d(rng)};
    };
    ReplacementArgs a;
    switch (rng() % 8) {
        case 0:
            a.search = colour(-40000, 40000);
            break;  // beyond the integer bound's range
        case 1:
            a.search = {std::numeric_limits<int32_t>::min(), 5, std::numeric_limits<int32_t>::max()};
            break;
        case 2:
            a.search = colour(-131080, 131080);
            break;
        default:
            a.search = colour(-10, 265);
            break;
    }
    a.paint = rng() % 4 == 0 ? colour(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max())
                             : colour(-300, 600);
    static const float special[] = {0.0f, -0.0f, -0.4f, -0.5f, -0.6f, 7.4f,          7.5f,           12.5f,   1.0f,
                                    kNaN, kInf,  -kInf, 1e9f,  3e9f,  2147483520.0f, -2147483648.0f, 80000.0f};
    const int pick = static_cast<int>(rng() % 6);
    if (pick == 0) a.tolerance = special[rng() % std::size(special)];
    else if (pick == 1) a.tolerance = std::sqrt(static_cast<float>(rng() % 5000));  // on a boundary
    else a.tolerance = std::uniform_real_distribution<float>(0.0f, 200.0f)(rng);
    return a;
}

// Row kernel and reference for one pixel type, as callables over raw rows.
template <class Pixel>
struct Subject {
    const char* name;
    std::function<void(const uint8_t*, uint8_t*, int32_t)> row;
    std::function<void(const uint8_t*, uint8_t*)> pixel;
    int32_t centre;  // where the pixels cluster
};

template <class Pixel>
Subject<Pixel> grey_subject(std::mt19937& rng) {
    const GreyWeights w{any_weight(rng), any_weight(rng), any_weight(rng)};
    return {"grey", [w](const uint8_t* s, uint8_t* d, int32_t n) { Grey{w}.prepare<Pixel>(g_level)(s, d, n); },
            [w](const uint8_t* s, uint8_t* d) { grey_pixel<Pixel>(s, d, w); }, 128};
}

template <class Pixel>
Subject<Pixel> matrix_subject(std::mt19937& rng) {
    Matrix m;
    for (auto& row : m.k)
        for (float& k : row) k = any_weight(rng);
    return {"matrix",
            [m](const uint8_t* s, uint8_t* d, int32_t n) { ColourMatrix{m}.prepare<Pixel>(g_level)(s, d, n); },
            [m](const uint8_t* s, uint8_t* d) { matrix_pixel<Pixel>(s, d, m); }, 128};
}

template <class Pixel>
Subject<Pixel> replacement_subject(std::mt19937& rng) {
    const ReplacementParams p = prepare_replacement<Pixel>(any_replacement(rng));
    // The kernel keeps its table across rows, as it does across the rows of one call.
    auto kernel = std::make_shared<ReplacementKernel<Pixel>>(p, g_level);
    const int32_t scaled = Pixel::bytes == 2 ? std::clamp(p.search.r, -16, 48) * 8 : p.search.r;
    const int32_t centre = std::clamp(scaled, -100, 400);
    return {"replacement", [kernel](const uint8_t* s, uint8_t* d, int32_t n) { (*kernel)(s, d, n); },
            [p](const uint8_t* s, uint8_t* d) { replace_pixel<Pixel>(s, d, p); }, centre};
}

template <class Pixel>
void check_rows_once(Subject<Pixel> (*make)(std::mt19937&), uint32_t seed) {
    constexpr int kGuard = 24;
    std::mt19937 rng(seed);
    for (int trial = 0; trial < 300; ++trial) {
        const Subject<Pixel> op = make(rng);
        for (int width = 0; width <= 21; ++width) {
            const size_t n = size_t(width) * Pixel::bytes;
            const int src_offset = static_cast<int>(rng() % 4), dst_offset = static_cast<int>(rng() % 4);
            std::vector<uint8_t> src(n + 2 * kGuard), dst(n + 2 * kGuard);
            for (auto& b : src) b = near_byte(rng, op.centre);
            for (auto& b : dst) b = static_cast<uint8_t>(rng());
            uint8_t* s = src.data() + kGuard - src_offset;

            std::vector<uint8_t> expected = dst;
            for (int x = 0; x < width; ++x)
                op.pixel(s + x * Pixel::bytes, expected.data() + kGuard - dst_offset + x * Pixel::bytes);
            op.row(s, dst.data() + kGuard - dst_offset, width);
            ASSERT_EQ(dst, expected) << op.name << ", " << Pixel::bytes << "-byte, width " << width << ", trial "
                                     << trial;

            std::vector<uint8_t> in_place = src, expected_in_place = src;
            for (int x = 0; x < width; ++x) {
                uint8_t* p = expected_in_place.data() + kGuard - src_offset + x * Pixel::bytes;
                op.pixel(p, p);
            }
            op.row(in_place.data() + kGuard - src_offset, in_place.data() + kGuard - src_offset, width);
            ASSERT_EQ(in_place, expected_in_place)
                << op.name << " in place, " << Pixel::bytes << "-byte, width " << width << ", trial " << trial;
        }
    }
}

template <class Pixel>
void check_rows(Subject<Pixel> (*make)(std::mt19937&), uint32_t seed) {
    for (const Level level : levels_here()) {
        g_level = level;
        check_rows_once<Pixel>(make, seed);
    }
}

TEST(CrossKernels, GreyRowsMatchReference) {
    check_rows<Pixel555>(grey_subject<Pixel555>, 1);
    check_rows<Pixel24>(grey_subject<Pixel24>, 2);
    check_rows<Pixel32>(grey_subject<Pixel32>, 3);
}

TEST(CrossKernels, MatrixRowsMatchReference) {
    check_rows<Pixel555>(matrix_subject<Pixel555>, 4);
    check_rows<Pixel24>(matrix_subject<Pixel24>, 5);
    check_rows<Pixel32>(matrix_subject<Pixel32>, 6);
}

TEST(CrossKernels, ReplacementRowsMatchReference) {
    check_rows<Pixel555>(replacement_subject<Pixel555>, 7);
    check_rows<Pixel24>(replacement_subject<Pixel24>, 8);
    check_rows<Pixel32>(replacement_subject<Pixel32>, 9);
}

// Weights whose sums often fall on a half or within a few units of one: the integer
// decision hands such blocks to the double sums, and must never round one itself.
TEST(CrossKernels, SumsNearTiesMatchReference) {
    static const float weights[][3] = {
        {0.5f, 0.25f, 0.125f},
        {1.0f / 3, 1.0f / 3, 1.0f / 3},
        {0.299f, 0.587f, 0.114f},
        {-0.5f, 1.5f, 0.0625f},
        {0.5f + 1e-7f, 0.5f - 1e-7f, 0.5f},
        {1.0f / 6, 0.5f, 1.0f / 3},
        {2.5f, -1.25f, 0.75f},
        {0.5f, 0.0f, 0.0f},
        {1e-6f, 0.5f, 0.0f},
        {7.0f / 255, 0.5f / 255, 1.5f},
        // sums up to 2^31 in quarters: ties everywhere, and far past 32 bits in fixed point
        {4194303.5f, -2097151.25f, 0.75f},
        {-8388607.0f, 0.25f, 0.5f}};
    std::mt19937 rng(14);
    const auto check = [&](auto pixel) {
        using Pixel = decltype(pixel);
        constexpr int32_t kWidth = 4099;
        std::vector<uint8_t> src(size_t(kWidth) * Pixel::bytes);
        for (auto& b : src) b = static_cast<uint8_t>(rng());
        for (const auto& w : weights) {
            const GreyWeights g{w[0], w[1], w[2]};
            Matrix m;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) m.k[i][j] = w[(i + j) % 3];
            std::vector<uint8_t> grey_expected = src, matrix_expected = src;
            for (int32_t x = 0; x < kWidth; ++x) {
                grey_pixel<Pixel>(src.data() + x * Pixel::bytes, grey_expected.data() + x * Pixel::bytes, g);
                matrix_pixel<Pixel>(src.data() + x * Pixel::bytes, matrix_expected.data() + x * Pixel::bytes, m);
            }
            for (const Level level : levels_here()) {
                std::vector<uint8_t> grey_fast = src, matrix_fast = src;
                Grey{g}.prepare<Pixel>(level)(src.data(), grey_fast.data(), kWidth);
                ColourMatrix{m}.prepare<Pixel>(level)(src.data(), matrix_fast.data(), kWidth);
                ASSERT_EQ(grey_fast, grey_expected) << Pixel::bytes << "-byte, weights " << w[0] << " " << w[1] << " "
                                                    << w[2] << ", " << qk::level_name(level);
                ASSERT_EQ(matrix_fast, matrix_expected) << Pixel::bytes << "-byte, weights " << w[0] << " " << w[1]
                                                        << " " << w[2] << ", " << qk::level_name(level);
                // in place, a step near a tie goes back to source bytes not yet overwritten
                std::vector<uint8_t> grey_in_place = src, matrix_in_place = src;
                Grey{g}.prepare<Pixel>(level)(grey_in_place.data(), grey_in_place.data(), kWidth);
                ASSERT_EQ(grey_in_place, grey_expected) << Pixel::bytes << "-byte in place, weights " << w[0] << " "
                                                        << w[1] << " " << w[2] << ", " << qk::level_name(level);
                ColourMatrix{m}.prepare<Pixel>(level)(matrix_in_place.data(), matrix_in_place.data(), kWidth);
                ASSERT_EQ(matrix_in_place, matrix_expected) << Pixel::bytes << "-byte in place, weights " << w[0] << " "
                                                            << w[1] << " " << w[2] << ", " << qk::level_name(level);
            }
        }
    };
    check(Pixel555{});
    check(Pixel24{});
    check(Pixel32{});
}

// The matrix rows' wide steps (64 pixels of 3 bytes from whole vectors, after a head up
// to the destination's cache line), where a step near a tie takes the double sums for its
// groups that are near one, and grey's through them: lengths around those steps, random
// byte offsets of source and destination to a line, weights with ties everywhere (and
// grey's with and without a clamp that can act), in place and into a second buffer.
TEST(CrossKernels, MatrixRowsAroundTheWideSteps) {
    static const float weights[][3] = {{0.5f, 0.25f, 0.125f}, {1.0f / 3, 1.0f / 3, 1.0f / 3}, {0.393f, 0.769f, 0.189f},
                                       {2.5f, -1.25f, 0.75f}, {0.299f, 0.587f, 0.114f},       {-0.5f, 1.5f, 0.0625f}};
    std::mt19937 rng(25);
    const auto check = [&](auto pixel) {
        using Pixel = decltype(pixel);
        constexpr int kGuard = 64;
        for (const auto& w : weights) {
            Matrix m;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) m.k[i][j] = w[(i + 2 * j) % 3];
            for (const Level level : levels_here()) {
                const auto row = ColourMatrix{m}.prepare<Pixel>(level);
                for (const int width : {63, 64, 65, 127, 128, 129, 150, 191, 192, 193, 256, 257, 300}) {
                    const int offset = static_cast<int>(rng() % 64);
                    const size_t n = size_t(width) * Pixel::bytes;
                    std::vector<uint8_t> src(n + 2 * kGuard), dst(n + 2 * kGuard);
                    for (auto& b : src)
                        b = rng() % 4 == 0 ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(rng() % 8 * 32);
                    for (auto& b : dst) b = static_cast<uint8_t>(rng());
                    const uint8_t* s = src.data() + kGuard - offset % 4;
                    std::vector<uint8_t> expected = dst, in_place = src, expected_in_place = src;
                    for (int x = 0; x < width; ++x) {
                        matrix_pixel<Pixel>(s + x * Pixel::bytes, expected.data() + offset + x * Pixel::bytes, m);
                        uint8_t* q = expected_in_place.data() + kGuard - offset % 4 + x * Pixel::bytes;
                        matrix_pixel<Pixel>(q, q, m);
                    }
                    row(s, dst.data() + offset, width);
                    ASSERT_EQ(dst, expected) << Pixel::bytes << "-byte, width " << width << ", " << level_name(level);
                    uint8_t* p = in_place.data() + kGuard - offset % 4;
                    row(p, p, width);
                    ASSERT_EQ(in_place, expected_in_place)
                        << Pixel::bytes << "-byte in place, width " << width << ", " << level_name(level);

                    const GreyWeights g{w[0], w[1], w[2]};
                    const auto grey = Grey{g}.prepare<Pixel>(level);
                    std::vector<uint8_t> grey_dst = dst, grey_expected = dst, grey_in_place = src,
                                         grey_expected_in_place = src;
                    for (int x = 0; x < width; ++x) {
                        grey_pixel<Pixel>(s + x * Pixel::bytes, grey_expected.data() + offset + x * Pixel::bytes, g);
                        uint8_t* q = grey_expected_in_place.data() + kGuard - offset % 4 + x * Pixel::bytes;
                        grey_pixel<Pixel>(q, q, g);
                    }
                    grey(s, grey_dst.data() + offset, width);
                    ASSERT_EQ(grey_dst, grey_expected)
                        << "grey, " << Pixel::bytes << "-byte, width " << width << ", " << level_name(level);
                    uint8_t* gp = grey_in_place.data() + kGuard - offset % 4;
                    grey(gp, gp, width);
                    ASSERT_EQ(grey_in_place, grey_expected_in_place)
                        << "grey, " << Pixel::bytes << "-byte in place, width " << width << ", " << level_name(level);
                }
            }
        }
    };
    check(Pixel24{});
    check(Pixel32{});
}

// All 65536 words in one row, with parameters that put the boundaries inside the domain.
TEST(CrossKernels, EveryTwoByteWord) {
    std::vector<uint8_t> src(65536 * 2);
    for (uint32_t v = 0; v < 65536; ++v) store16(src.data() + 2 * v, v);
    std::mt19937 rng(11);
    for (int trial = 0; trial < 40; ++trial) {
        Subject<Pixel555> ops[] = {grey_subject<Pixel555>(rng), matrix_subject<Pixel555>(rng),
                                   replacement_subject<Pixel555>(rng)};
        for (const auto& op : ops) {
            std::vector<uint8_t> fast(src.size(), 0xA5), expected(src.size(), 0xA5);
            for (uint32_t v = 0; v < 65536; ++v) op.pixel(src.data() + 2 * v, expected.data() + 2 * v);
            op.row(src.data(), fast.data(), 65536);
            ASSERT_EQ(fast, expected) << op.name << ", trial " << trial;
        }
    }
}

// Every level this build knows, widest first.
constexpr Level kEveryLevel[] = {
#if defined(QK_ARCH_X86)
    Level::Avx512, Level::Avx2, Level::Sse2,
#elif defined(QK_ARCH_ARM64)
    Level::Neon,
#elif defined(QK_ARCH_WASM)
    Level::Simd128,
#endif
    Level::Scalar};

// The word table's lookup rows at each level against the table itself: every length
// around their steps, words at every byte alignment, in place and into a second buffer,
// between guard bytes. A level this processor lacks skips, saying so.
TEST(CrossKernels, WordLookupRowsMatchTheTable) {
    constexpr int kGuard = 70;
    std::mt19937 rng(21);
    std::vector<uint16_t> table(kWordTableEntries);
    for (auto& e : table) e = static_cast<uint16_t>(rng());
    for (const Level level : kEveryLevel) {
        if (processor_level() < level) {
            std::printf("[ SKIPPED  ] %s: not on this processor\n", level_name(level));
            continue;
        }
        const WordLookup vector_row = word_lookup_at(level);
        const auto row = [&](const uint8_t* s, uint8_t* d, int32_t n) {
            const int32_t done = vector_row != nullptr ? vector_row(table.data(), s, d, n) : 0;
            look_words(table.data(), s + 2 * done, d + 2 * done, n - done);
        };
        for (int width = 0; width <= 2 * 32 + 3; ++width) {
            for (int offset = 0; offset < 4; ++offset) {
                const size_t n = size_t(width) * 2;
                std::vector<uint8_t> src(n + 2 * kGuard), dst(n + 2 * kGuard);
                for (auto& b : src) b = static_cast<uint8_t>(rng());
                for (auto& b : dst) b = static_cast<uint8_t>(rng());
                std::vector<uint8_t> expected = dst, expected_in_place = src;
                const uint8_t* s = src.data() + kGuard + offset;
                for (int x = 0; x < width; ++x) {
                    store16(expected.data() + kGuard + 3 - offset + 2 * x, table[word_index(load16(s + 2 * x))]);
                    store16(expected_in_place.data() + kGuard + offset + 2 * x, table[word_index(load16(s + 2 * x))]);
                }
                row(s, dst.data() + kGuard + 3 - offset, width);
                ASSERT_EQ(dst, expected) << level_name(level) << ", width " << width << ", offset " << offset;
                row(src.data() + kGuard + offset, src.data() + kGuard + offset, width);
                ASSERT_EQ(src, expected_in_place) << level_name(level) << " in place, width " << width;
            }
        }
    }
}

// The same for the rows of a table that keeps some words: each entry's new word, or the
// word already in the destination, as its high half says.
TEST(CrossKernels, KeptWordLookupRowsMatchTheTable) {
    constexpr int kGuard = 70;
    std::mt19937 rng(23);
    std::vector<uint32_t> table(32768);
    for (auto& e : table) e = rng() % 3 == 0 ? kKeepAll : static_cast<uint16_t>(rng());
    for (const Level level : kEveryLevel) {
        if (processor_level() < level) {
            std::printf("[ SKIPPED  ] %s: not on this processor\n", level_name(level));
            continue;
        }
        const KeptWordLookup vector_row = kept_word_lookup_at(level);
        const auto row = [&](const uint8_t* s, uint8_t* d, int32_t n) {
            const int32_t done = vector_row != nullptr ? vector_row(table.data(), s, d, n) : 0;
            look_kept_words(table.data(), s + 2 * done, d + 2 * done, n - done);
        };
        const auto entry = [&](const uint8_t* s, const uint8_t* d) {
            const uint32_t e = table[word_index(load16(s))];
            return (e >> 16) != 0 ? load16(d) : e;
        };
        for (int width = 0; width <= 2 * 32 + 3; ++width) {
            for (int offset = 0; offset < 4; ++offset) {
                const size_t n = size_t(width) * 2;
                std::vector<uint8_t> src(n + 2 * kGuard), dst(n + 2 * kGuard);
                for (auto& b : src) b = static_cast<uint8_t>(rng());
                for (auto& b : dst) b = static_cast<uint8_t>(rng());
                std::vector<uint8_t> expected = dst, expected_in_place = src;
                const uint8_t* s = src.data() + kGuard + offset;
                uint8_t* d = dst.data() + kGuard + 3 - offset;
                for (int x = 0; x < width; ++x) {
                    store16(expected.data() + kGuard + 3 - offset + 2 * x, entry(s + 2 * x, d + 2 * x));
                    store16(expected_in_place.data() + kGuard + offset + 2 * x, entry(s + 2 * x, s + 2 * x));
                }
                row(s, d, width);
                ASSERT_EQ(dst, expected) << level_name(level) << ", width " << width << ", offset " << offset;
                row(src.data() + kGuard + offset, src.data() + kGuard + offset, width);
                ASSERT_EQ(src, expected_in_place) << level_name(level) << " in place, width " << width;
            }
        }
    }
}

// Replacement on 2-byte pixels once a call has seen enough of them to choose the word
// table, at every level, with many pixels near the search colour (so that the table pays)
// and with few: the rows after it, of every length, into a destination of random words
// and in place, give what the reference gives.
TEST(CrossKernels, TwoByteReplacementAfterTheWordTable) {
    std::mt19937 rng(24);
    for (int trial = 0; trial < 24; ++trial) {
        const ReplacementArgs args =
            trial % 3 == 0 ? any_replacement(rng)
                           : ReplacementArgs{{100, 150, 200}, {int32_t(rng() % 300), 20, 250}, float(rng() % 120)};
        const ReplacementParams p = prepare_replacement<Pixel555>(args);
        const bool near = trial % 2 == 0;
        const auto word = [&] {
            if (!near) return static_cast<uint16_t>(rng());
            const auto field = [&](int32_t centre) {
                return static_cast<uint32_t>(std::clamp(centre + static_cast<int32_t>(rng() % 9) - 4, 0, 31));
            };
            return static_cast<uint16_t>(field(p.search.r) << 11 | field(p.search.g) << 6 | (rng() & 32) |
                                         field(p.search.b));
        };
        for (const Level level : levels_here()) {
            const ReplacementWordTable kernel(p, level);
            std::vector<uint8_t> big(size_t(kWordTableThreshold) * 2);
            for (size_t i = 0; i < big.size(); i += 2) store16(big.data() + i, word());
            std::vector<uint8_t> big_out = big;
            kernel(big.data(), big_out.data(), kWordTableThreshold);
            for (int width = 1; width <= 70; ++width) {
                std::vector<uint8_t> src(size_t(width) * 2), dst(src.size());
                for (size_t i = 0; i < src.size(); i += 2) store16(src.data() + i, word());
                for (auto& b : dst) b = static_cast<uint8_t>(rng());
                std::vector<uint8_t> expected = dst, expected_in_place = src, in_place = src;
                for (int x = 0; x < width; ++x) {
                    replace_pixel<Pixel555>(src.data() + 2 * x, expected.data() + 2 * x, p);
                    replace_pixel<Pixel555>(expected_in_place.data() + 2 * x, expected_in_place.data() + 2 * x, p);
                }
                kernel(src.data(), dst.data(), width);
                kernel(in_place.data(), in_place.data(), width);
                ASSERT_EQ(dst, expected) << "trial " << trial << ", width " << width << ", " << level_name(level);
                ASSERT_EQ(in_place, expected_in_place)
                    << "in place, trial " << trial << ", width " << width << ", " << level_name(level);
            }
        }
    }
}

// A call that has seen enough 2-byte pixels to fill the word table, at every level: the
// rows after it, of every length, give what the reference gives.
TEST(CrossKernels, TwoByteRowsAfterTheWordTableFills) {
    std::mt19937 rng(22);
    for (int trial = 0; trial < 6; ++trial) {
        Matrix m;
        for (auto& row : m.k)
            for (float& k : row) k = any_weight(rng);
        const GreyWeights w{any_weight(rng), any_weight(rng), any_weight(rng)};
        for (const Level level : levels_here()) {
            const auto matrix = ColourMatrix{m}.prepare<Pixel555>(level);
            const auto grey = Grey{w}.prepare<Pixel555>(level);
            std::vector<uint8_t> big(size_t(kWordTableThreshold) * 2);
            for (auto& b : big) b = static_cast<uint8_t>(rng());
            std::vector<uint8_t> ignored(big.size());
            matrix(big.data(), ignored.data(), kWordTableThreshold);
            grey(big.data(), ignored.data(), kWordTableThreshold);
            for (int width = 1; width <= 70; ++width) {
                std::vector<uint8_t> src(size_t(width) * 2 + 1);
                for (auto& b : src) b = static_cast<uint8_t>(rng());
                const uint8_t* s = src.data() + width % 2;
                std::vector<uint8_t> fast(size_t(width) * 2, 0xA5), expected = fast;
                std::vector<uint8_t> grey_fast = fast, grey_expected = fast;
                for (int x = 0; x < width; ++x) {
                    matrix_pixel<Pixel555>(s + 2 * x, expected.data() + 2 * x, m);
                    grey_pixel<Pixel555>(s + 2 * x, grey_expected.data() + 2 * x, w);
                }
                matrix(s, fast.data(), width);
                grey(s, grey_fast.data(), width);
                ASSERT_EQ(fast, expected) << "matrix, width " << width << ", " << level_name(level);
                ASSERT_EQ(grey_fast, grey_expected) << "grey, width " << width << ", " << level_name(level);
            }
        }
    }
}

// The integer bound is the exact edge of the float test: the last square that passes.
TEST(CrossKernels, ReplacementBoundIsTheEdgeOfTheTest) {
    std::vector<float> tolerances = {0.0f,  -0.0f,  1e-45f, 1.0f,   7.5f, 10.0f,
                                     23.0f, 99.99f, 100.0f, 441.7f, 2e4f, 32767.99f};
    std::mt19937 rng(8);
    for (int i = 0; i < 2000; ++i) {  // square roots of integers, where the edge falls, and their neighbours
        const float root = std::sqrt(static_cast<float>(rng() % 1000000));
        tolerances.push_back(root);
        tolerances.push_back(std::nextafter(root, 0.0f));
        tolerances.push_back(std::nextafter(root, 1e9f));
    }
    for (const float tolerance : tolerances) {
        const ReplacementParams p = prepare_replacement<Pixel24>({{0, 0, 0}, {0, 0, 0}, tolerance});
        ASSERT_TRUE(p.bounded);
        ASSERT_TRUE(within(distance_of_square(p.bound), tolerance)) << tolerance;
        ASSERT_FALSE(within(distance_of_square(double(p.bound) + 1), tolerance)) << tolerance;
    }
    EXPECT_EQ(prepare_replacement<Pixel24>({{0, 0, 0}, {0, 0, 0}, -1.0f}).bound, -1);
    EXPECT_EQ(prepare_replacement<Pixel24>({{0, 0, 0}, {0, 0, 0}, kNaN}).bound, -1);
    EXPECT_EQ(prepare_replacement<Pixel555>({{0, 0, 0}, {0, 0, 0}, kInf}).bound, -1);
    EXPECT_EQ(prepare_replacement<Pixel24>({{0, 0, 0}, {0, 0, 0}, 1e5f}).bound, kLargestSquare);
    EXPECT_EQ(prepare_replacement<Pixel24>({{0, 0, 0}, {0, 0, 0}, kInf}).bound, kLargestSquare);
}

// One replacement row into a destination of random bytes and in place, at both levels,
// against the reference pixel by pixel; `wrote` tells whether the reference wrote at all.
template <class Pixel>
void check_replacement_row(const ReplacementParams& p, const std::vector<uint8_t>& src, std::mt19937& rng,
                           const std::string& what, bool& wrote) {
    const auto width = static_cast<int32_t>(src.size() / Pixel::bytes);
    std::vector<uint8_t> old_dst(src.size());
    for (auto& b : old_dst) b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> expected_dst = old_dst, expected_in_place = src;
    for (int32_t x = 0; x < width; ++x) {
        const size_t i = size_t(x) * Pixel::bytes;
        replace_pixel<Pixel>(src.data() + i, expected_dst.data() + i, p);
        replace_pixel<Pixel>(expected_in_place.data() + i, expected_in_place.data() + i, p);
    }
    wrote = expected_dst != old_dst;
    for (const Level level : levels_here()) {
        const ReplacementKernel<Pixel> kernel(p, level);
        std::vector<uint8_t> dst = old_dst, in_place = src;
        kernel(src.data(), dst.data(), width);
        kernel(in_place.data(), in_place.data(), width);
        const std::string at = qk::level_name(level);
        ASSERT_EQ(dst, expected_dst) << Pixel::bytes << "-byte, " << what << ", " << at;
        ASSERT_EQ(in_place, expected_in_place) << Pixel::bytes << "-byte in place, " << what << ", " << at;
    }
}

// The far-pixel test in narrow lanes (16-bit for 2-byte pixels, with red and green as bytes
// when the search colour is near the fields; 8-bit for byte pixels with the search colour in
// 0..255) up to the largest bound each holds, in 32-bit lanes above it or with the search
// colour elsewhere. Pixels on and just off the bound, channels that
// differ from the search colour by more than the narrow lanes hold, sums that would leave
// 16 bits: the same pixels are written, with the same values, and no other byte changes.
TEST(CrossKernels, ReplacementLanesKeepTheEdgeOfTheTest) {
    struct Case {
        int32_t bytes;
        Channels search;  // as the caller gives it
        float tolerance;
        int32_t bound;     // the prepared one
        bool some = true;  // whether any pixel passes
    };
    const auto at = [](int32_t square) { return distance_of_square(square); };
    const Case cases[] = {
        {2, {2040, 240, 240}, 2032.0f, 254 * 254},  // 16-bit lanes up to |d| = 254
        {2, {2040, 240, 240}, 2040.0f, 255 * 255},  // 32-bit lanes
        {2, {2080, 240, 240}, 2032.0f, 254 * 254},  // red 0 is 260 away
        {2, {2080, 240, 240}, 2040.0f, 255 * 255},
        {2, {2400, 0, 0}, 2032.0f, 254 * 254, false},  // every |d| above 255: nothing passes
        {2, {2400, 0, 0}, 2400.0f, 300 * 300},
        {2, {-1200, -1200, 0}, 2032.0f, 254 * 254},  // sums beyond 16 bits
        {2, {128, 128, 128}, 34.2f, 16},
        {2, {-768, 1016, 0}, 1280.0f, 160 * 160},  // red and green as bytes: |d| up to 127
        {2, {1016, 1016, 1016}, 1700.0f, 212 * 212},
        {2, {0, 0, 0}, 1e6f, kLargestSquare},      // every pixel passes
        {2, {-776, 1016, 0}, 1280.0f, 160 * 160},  // red 128 away: 16-bit lanes again
        {2, {0, 1024, 0}, 1280.0f, 160 * 160},
        {3, {128, 128, 128}, at(16128), 16128},  // 8-bit lanes up to |d| = 126
        {3, {128, 128, 128}, at(16129), 16129},  // 32-bit lanes
        {3, {0, 255, 0}, at(16128), 16128},
        {3, {-1, 128, 128}, at(16128), 16128},  // search colour outside the bytes
        {3, {128, 256, 128}, at(400), 400},
        {3, {128, 128, 128}, 0.0f, 0},
        {4, {128, 128, 128}, at(16128), 16128},
        {4, {255, 0, 128}, at(16129), 16129},
        {4, {300, 128, 128}, at(16128), 16128},
        {4, {10, 20, 30}, 10.0f, 100},
    };
    std::mt19937 rng(15);
    const auto check = [&](auto pixel, const Case& c) {
        using Pixel = decltype(pixel);
        const ReplacementParams p = prepare_replacement<Pixel>({c.search, {200, 100, 50}, c.tolerance});
        ASSERT_EQ(p.bound, c.bound) << c.search.r << " " << c.tolerance;
        // every word, or byte pixels mostly on and next to the bound
        const int32_t width = Pixel::bytes == 2 ? 65536 : 3001;
        const int32_t top = Pixel::bytes == 2 ? 31 : 255;
        const auto reach = static_cast<int32_t>(std::sqrt(static_cast<double>(c.bound))) + 2;
        std::vector<uint8_t> src(size_t(width) * Pixel::bytes);
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* q = src.data() + size_t(x) * Pixel::bytes;
            if (Pixel::bytes == 2) {
                store16(q, static_cast<uint32_t>(x));
                continue;
            }
            for (int i = 0; i < Pixel::bytes; ++i) q[i] = static_cast<uint8_t>(rng());
            if (x % 4 == 0) {
                // the search colour, or the nearest pixel to it, with one channel anywhere
                Channels on{std::clamp(p.search.r, 0, top), std::clamp(p.search.g, 0, top),
                            std::clamp(p.search.b, 0, top)};
                (x % 3 == 0 ? on.r : x % 3 == 1 ? on.g : on.b) = static_cast<int32_t>(rng() % (top + 1));
                Pixel::write(q, on);
                continue;
            }
            const auto near = [&](int32_t s) {
                const int32_t v = s + static_cast<int32_t>(rng() % (2 * reach + 1)) - reach;
                return std::clamp(v, 0, top);
            };
            const int32_t r = near(p.search.r), g = near(p.search.g);
            const int64_t rest = int64_t{c.bound} + static_cast<int32_t>(rng() % 5) - 2 -
                                 int64_t{r - p.search.r} * (r - p.search.r) -
                                 int64_t{g - p.search.g} * (g - p.search.g);
            if (rest < 0) continue;
            const int32_t db = static_cast<int32_t>(std::lround(std::sqrt(static_cast<double>(rest))));
            const int32_t b = p.search.b + (rng() % 2 == 0 ? db : -db);
            if (b >= 0 && b <= top) Pixel::write(q, {r, g, b});
        }
        std::ostringstream what;
        what << "search " << c.search.r << " " << c.search.g << " " << c.search.b << ", tolerance " << c.tolerance;
        bool wrote = false;
        check_replacement_row<Pixel>(p, src, rng, what.str(), wrote);
        EXPECT_EQ(wrote, c.some) << what.str();
    };
    for (const Case& c : cases) {
        if (c.bytes == 2) check(Pixel555{}, c);
        else if (c.bytes == 3) check(Pixel24{}, c);
        else check(Pixel32{}, c);
    }
}

// Calls f with a value of the pixel type of `format`.
template <class F>
void with_pixel(int32_t format, F&& f) {
    if (format <= 2) f(Pixel555{});
    else if (format == 3) f(Pixel24{});
    else f(Pixel32{});
}

// Long rows whose stretches change between few, many and no passing pixels, so that the
// far-pixel test changes how it runs along them.
TEST(CrossKernels, ReplacementRowsWithChangingShares) {
    std::mt19937 rng(17);
    const auto check = [&](auto pixel) {
        using Pixel = decltype(pixel);
        const ReplacementParams p = prepare_replacement<Pixel>({{128, 128, 128}, {0, 255, 7}, 34.2f});
        const int32_t top = Pixel::bytes == 2 ? 31 : 255, reach = Pixel::bytes == 2 ? 4 : 34;
        constexpr int32_t kWidth = 12001;
        std::vector<uint8_t> src(size_t(kWidth) * Pixel::bytes);
        for (int32_t x = 0; x < kWidth; ++x) {
            uint8_t* q = src.data() + size_t(x) * Pixel::bytes;
            for (int i = 0; i < Pixel::bytes; ++i) q[i] = static_cast<uint8_t>(rng());
            const auto near = [&](int32_t s) { return s + static_cast<int32_t>(rng() % (reach + 1)) - reach / 2; };
            const int stretch = (x / 1100) % 3;  // random pixels, nearly all passing, none passing
            if (stretch == 1) Pixel::write(q, {near(p.search.r), near(p.search.g), near(p.search.b)});
            if (stretch == 2) Pixel::write(q, {top, 0, static_cast<int32_t>(rng() % (top + 1))});
        }
        bool wrote = false;
        check_replacement_row<Pixel>(p, src, rng, "changing shares", wrote);
    };
    check(Pixel555{});
    check(Pixel24{});
    check(Pixel32{});
}

#if defined(QK_ARCH_X86)
// The single-precision blend factors against the reference's double ones, for every
// square that takes them, at tolerances in the awkward places too: zero and minus zero
// (0 / 0 is NaN), subnormal, tiny, huge and infinite. Runs of 65531 reach the scalar end.
TEST(CrossKernels, FloatBlendFactorsMatchTheDoubleOnes) {
    if (processor_level() < Level::Avx2) GTEST_SKIP() << "no AVX2 on this processor";
    const float tolerances[] = {0.0f, -0.0f, 1e-40f, 2.5e-8f, 1.0f, 7.5f, 34.2f, 100.0f, 441.67f, 3e38f, kInf};
    constexpr int32_t kRun = 65531;
    std::vector<int32_t> squares(kRun);
    std::vector<float> k(kRun);
    for (const float t : tolerances) {
        for (int32_t first = 0; first < kFloatSquares; first += kRun) {
            const int32_t count = std::min(kRun, kFloatSquares - first);
            for (int32_t i = 0; i < count; ++i) squares[i] = first + i;
            blend_factors_avx2(squares.data(), count, t, k.data());
            for (int32_t i = 0; i < count; ++i) {
                const float expected = blend_factor(distance_of_square(first + i), t);
                ASSERT_EQ(std::bit_cast<uint32_t>(k[i]), std::bit_cast<uint32_t>(expected))
                    << "D " << first + i << ", tolerance " << t << ": " << k[i] << " against " << expected;
            }
        }
    }
}
#endif

// Whether any pixel can pass is decided once, from the channel-range colour nearest to the
// search colour; when none can, a call writes nothing on either path.
TEST(CrossKernels, ReplacementSeesWhenNoPixelCanPass) {
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min(), kMax = std::numeric_limits<int32_t>::max();
    struct Case {
        int32_t format;
        Channels search;  // as the caller gives it
        float tolerance;
        bool any;
    };
    const Case cases[] = {
        {3, {-10, 0, 0}, 10.0f, true},         {3, {-10, 0, 0}, 9.99f, false},     {4, {265, 128, -5}, 11.18034f, true},
        {4, {265, 128, -5}, 11.18033f, false}, {3, {kMin, 0, kMax}, 1e10f, true},  {3, {kMin, 0, kMax}, 3e9f, false},
        {3, {128, 128, 128}, kNaN, false},     {4, {128, 128, 128}, -0.5f, false}, {1, {-80, 0, 0}, 80.0f, true},
        {1, {-80, 0, 0}, 79.0f, false},        {2, {2400, 0, 0}, 2032.0f, false},  {1, {128, 128, 128}, 3e9f, false},
        {1, {kMin, 0, 0}, 2e9f, false},
    };
    std::mt19937 rng(16);
    for (const Case& c : cases) {
        with_pixel(c.format, [&](auto pixel) {
            using Pixel = decltype(pixel);
            const ReplacementParams p = prepare_replacement<Pixel>({c.search, {200, 100, 50}, c.tolerance});
            EXPECT_EQ(p.any, c.any) << c.format << " " << c.search.r << " " << c.tolerance;
            // the reference agrees: every 2-byte word, or the byte pixels at the search
            // colour's nearest and around it, the corners and a few more
            const int32_t top = Pixel::bytes == 2 ? 31 : 255;
            std::vector<Channels> colours;
            if (Pixel::bytes == 2) {
                for (int32_t v = 0; v < 65536; ++v) colours.push_back({v >> 11, (v >> 6) & 31, v & 31});
            } else {
                const auto near = [&](int32_t s, int32_t step) { return std::clamp(s, 0, top) + step; };
                for (int32_t step = -1; step <= 1; ++step)
                    colours.push_back({near(p.search.r, step), near(p.search.g, step), near(p.search.b, step)});
                for (int corner = 0; corner < 8; ++corner)
                    colours.push_back({corner & 1 ? top : 0, corner & 2 ? top : 0, corner & 4 ? top : 0});
                for (int i = 0; i < 200; ++i)
                    colours.push_back({int32_t(rng() % 256), int32_t(rng() % 256), int32_t(rng() % 256)});
            }
            bool written = false;
            for (Channels colour : colours) {
                colour = {std::clamp(colour.r, 0, top), std::clamp(colour.g, 0, top), std::clamp(colour.b, 0, top)};
                uint8_t src[4] = {}, zeros[4] = {}, ones[4] = {0xFF, 0xFF, 0xFF, 0xFF};
                Pixel::write(src, colour);
                replace_pixel<Pixel>(src, zeros, p);
                replace_pixel<Pixel>(src, ones, p);
                written = written || zeros[0] | zeros[1] | zeros[2] || (ones[0] & ones[1] & ones[2]) != 0xFF;
            }
            EXPECT_EQ(written, c.any) << c.format << " " << c.search.r << " " << c.tolerance;
        });
        // and the call leaves every byte of both buffers as it was
        if (c.any) continue;
        const int bpp = qktest::bytes_per_pixel(c.format);
        qktest::Canvas src({37, 5, bpp, 3}, rng()), dst({37, 5, bpp, 1}, rng());
        qktest::Record src_rec(src, c.format, 1), dst_rec(dst, c.format, 3);
        const auto src_before = src.snapshot(), dst_before = dst.snapshot();
        const ReplaceColour op{{c.search, {200, 100, 50}, c.tolerance}};
        ASSERT_EQ(run_operation(src_rec.info(), dst_rec.info(), op), 0);
        ASSERT_EQ(run_operation(src_rec.info(), nullptr, op), 0);
        EXPECT_TRUE(qktest::same_bytes(src_before, src));
        EXPECT_TRUE(qktest::same_bytes(dst_before, dst));
    }
}

// Whole operations, through the frame: padded and bottom-up buffers, destinations narrower and
// shorter than the source, against the reference applied pixel by pixel.
TEST(CrossKernels, CallsMatchReferenceOverWholeBuffers) {
    using qktest::Canvas;
    using qktest::Record;
    std::mt19937 rng(12);
    for (int trial = 0; trial < 150; ++trial) {
        const int32_t format = 1 + static_cast<int32_t>(rng() % 4);
        const int bpp = qktest::bytes_per_pixel(format);
        const int width = 1 + static_cast<int>(rng() % 40), height = 1 + static_cast<int>(rng() % 5);
        Canvas src({width, height, bpp, static_cast<int>(rng() % 7), rng() % 2 == 0, static_cast<int>(rng() % 4)},
                   rng());
        const bool to_destination = rng() % 2 == 0;
        const int dw = to_destination ? 1 + static_cast<int>(rng() % (width + 2)) : width;
        const int dh = to_destination ? 1 + static_cast<int>(rng() % (height + 1)) : height;
        Canvas dst({dw, dh, bpp, static_cast<int>(rng() % 5), rng() % 2 == 0, 1}, rng());
        Canvas& target = to_destination ? dst : src;
        Record src_rec(src, format, 1), dst_rec(dst, format, 3);
        const BufferInfo* d = to_destination ? dst_rec.info() : nullptr;

        const int which = trial % 3;
        const GreyWeights w{any_weight(rng), any_weight(rng), any_weight(rng)};
        Matrix m;
        for (auto& row : m.k)
            for (float& k : row) k = any_weight(rng);
        const ReplacementArgs a = any_replacement(rng);
        if (which == 2) {
            // every other pixel on the search colour, so that some pass
            with_pixel(format, [&](auto pixel) {
                using Pixel = decltype(pixel);
                const ReplacementParams p = prepare_replacement<Pixel>(a);
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; x += 2) Pixel::write(src.pixel(x, y), p.search);
            });
        }

        // The reference, pixel by pixel, on copies of both buffers.
        auto src_copy = src.snapshot();
        auto expected = to_destination ? dst.snapshot() : src_copy;
        with_pixel(format, [&](auto pixel) {
            using Pixel = decltype(pixel);
            const ReplacementParams p = prepare_replacement<Pixel>(a);
            for (int y = 0; y < std::min(height, dh); ++y)
                for (int x = 0; x < std::min(width, dw); ++x) {
                    const uint8_t* s = (to_destination ? src_copy : expected).data() + src.index_of(x, y);
                    uint8_t* t = expected.data() + target.index_of(x, y);
                    if (which == 0) grey_pixel<Pixel>(s, t, w);
                    else if (which == 1) matrix_pixel<Pixel>(s, t, m);
                    else replace_pixel<Pixel>(s, t, p);
                }
        });

        const int32_t result = which == 0   ? run_operation(src_rec.info(), d, Grey{w})
                               : which == 1 ? run_operation(src_rec.info(), d, ColourMatrix{m})
                                            : run_operation(src_rec.info(), d, ReplaceColour{a});
        ASSERT_EQ(result, 0);
        ASSERT_TRUE(qktest::same_bytes(expected, target))
            << "trial " << trial << ", operation " << which << ", format " << format;
        if (to_destination) {
            ASSERT_TRUE(qktest::same_bytes(src_copy, src)) << "source changed, trial " << trial;
        }
    }
}

// Large 2-byte calls switch to the table of every word (the matrix at every level, grey
// below the level where its rows outrun it), mid-call when rows come one at a time
// (padded pitch) and from the start when the region is one run: the results are those of
// the reference all the same.
TEST(CrossKernels, LargeTwoByteCallsMatchReference) {
    using qktest::Canvas;
    using qktest::Record;
    std::mt19937 rng(13);
    for (int trial = 0; trial < 16; ++trial) {
        const CappedLevel level(trial < 8 ? kGreyRowsOutrunTable : kFloorLevel);
        const int padding = trial % 2 == 0 ? 0 : 6;
        Canvas src({613, 331, 2, padding, trial % 4 == 1}, rng());
        Canvas dst({613, 331, 2, padding}, rng());
        Record src_rec(src, 1 + trial % 2), dst_rec(dst, 1);
        const bool to_destination = trial % 4 < 2;
        Canvas& target = to_destination ? dst : src;
        const GreyWeights w{any_weight(rng), any_weight(rng), any_weight(rng)};
        Matrix m;
        for (auto& row : m.k)
            for (float& k : row) k = any_weight(rng);
        const bool grey = trial % 8 < 4;

        const auto src_copy = src.snapshot();
        auto expected = target.snapshot();
        for (int y = 0; y < 331; ++y)
            for (int x = 0; x < 613; ++x) {
                uint8_t* t = expected.data() + target.index_of(x, y);
                const uint8_t* s = src_copy.data() + src.index_of(x, y);
                if (grey) grey_pixel<Pixel555>(s, t, w);
                else matrix_pixel<Pixel555>(s, t, m);
            }
        const BufferInfo* d = to_destination ? dst_rec.info() : nullptr;
        ASSERT_EQ(grey ? run_operation(src_rec.info(), d, Grey{w}) : run_operation(src_rec.info(), d, ColourMatrix{m}),
                  0);
        ASSERT_TRUE(qktest::same_bytes(expected, target)) << "trial " << trial;
    }
}

}  // namespace
}  // namespace qk
