// Each row of scaling against the reference row: widths around every row's step, targets at
// every offset within a 16-byte line, columns that halve, that repeat and that skip, handed
// whole or from a later pixel on (as the chain hands them), between guard bytes; and in
// place, the rows the plan runs there.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "frame/dispatch.h"
#include "internal/levels.h"
#include "ops/scale/scale_rows.h"

namespace qk {
namespace {

constexpr size_t kPad = 32;

struct Variant {
    const char* name;
    int bytes;
    RowFunction<ScaleRows> row;
    RowPlan plan;
    bool halving_columns;           // the row reads source column 2x for target x only
    bool in_place = false;          // the plan may run it where the target is the source row
    Level level = Level::Scalar;    // the level the row needs
    bool doubling_columns = false;  // the row reads source column x / 2 for target x only
};

std::vector<Variant> variants() {
    std::vector<Variant> v = {
        {"wide 3", 3, &scale_row_wide3, {}, false},
        {"grouped 2", 2, &scale_row_grouped<2>, {}, false, true},
        {"grouped 4", 4, &scale_row_grouped<4>, {}, false, true},
    };
#if defined(QK_ARCH_X86)
    v.push_back({"wide 3, SSE2 words", 3, &scale_row_wide3_sse2, {}, false});
    v.push_back({"grouped 2, SSE2 words", 2, &scale_row_grouped_sse2<2>, {}, false, true});
    v.push_back({"grouped 4, SSE2 words", 4, &scale_row_grouped_sse2<4>, {}, false, true});
    v.push_back({"streamed 2", 2, &scale_row_stream_sse2<2>, {}, false});
    v.push_back({"streamed 4", 4, &scale_row_stream_sse2<4>, {}, false});
    v.push_back({"halving 2", 2, &scale_row_halving_sse2<2>, {}, true, true});
    v.push_back({"halving 4", 4, &scale_row_halving_sse2<4>, {}, true, true});
    v.push_back({"doubling 2", 2, &scale_row_doubling_sse2<2>, {}, false, false, Level::Sse2, true});
    v.push_back({"doubling 4", 4, &scale_row_doubling_sse2<4>, {}, false, false, Level::Sse2, true});
    v.push_back({"streamed 2, doubling", 2, &scale_row_stream_sse2<2>, {}, false, false, Level::Sse2, true});
    v.push_back({"streamed 4, doubling", 4, &scale_row_stream_sse2<4>, {}, false, false, Level::Sse2, true});
    if (processor_level() >= Level::Avx2) {
        v.push_back({"halving 3, AVX2", 3, &scale_row_halving3_avx2, {}, true, true, Level::Avx2});
        v.push_back({"doubling 3, AVX2", 3, &scale_row_doubling3_avx2, {}, false, false, Level::Avx2, true});
    } else {
        std::printf("skipped: the AVX2 halving and doubling rows of 3-byte pixels (no AVX2 here)\n");
    }
#elif defined(QK_ARCH_ARM64)
    v.push_back({"wide 3, NEON 16 bytes", 3, &scale_row_wide3_neon, {}, false});
    v.push_back({"grouped 2, NEON 16 bytes", 2, &scale_row_grouped_neon<2>, {}, false, true});
    v.push_back({"grouped 4, NEON 16 bytes", 4, &scale_row_grouped_neon<4>, {}, false, true});
    v.push_back({"halving 2, NEON", 2, &scale_row_halving_neon<2>, {}, true, true});
    v.push_back({"halving 4, NEON", 4, &scale_row_halving_neon<4>, {}, true, true});
#endif
    for (Variant& x : v) {
        x.plan.grouped = x.plan.stream = x.plan.halving = true;
        x.plan.doubling = x.doubling_columns;  // the streamed row takes it too, so only where columns double
        x.plan.wide = 0;
    }
    return v;
}

TEST(ScaleRows, EachMatchesTheReference) {
    std::mt19937 rng(71);
    for (const Variant& v : variants()) {
        for (int32_t width = 0; width <= 40; ++width) {
            for (size_t at = kPad; at < kPad + 16; ++at) {
                for (const int32_t from : {0, 1, 5}) {
                    if (from > width) continue;
                    // the source: twice the target's width and two pixels more, so that a
                    // word read past a column stays inside
                    const int32_t source_width = 2 * width + 2;
                    std::vector<uint8_t> source(size_t(source_width) * v.bytes + 8);
                    for (auto& b : source) b = static_cast<uint8_t>(rng());
                    std::vector<int32_t> columns(size_t(width) + 1);
                    for (int32_t i = 0, c = 0; i < width; ++i) {
                        columns[size_t(i)] = v.halving_columns ? 2 * i : v.doubling_columns ? i / 2 : c;
                        c += static_cast<int32_t>(rng() % 3);  // repeat, step or skip
                    }
                    std::vector<uint8_t> target(2 * kPad + size_t(width) * v.bytes);
                    for (auto& b : target) b = static_cast<uint8_t>(rng());
                    RowPlan plan = v.plan;
                    // the wide moves are exact up to the last target whose next column is declared
                    plan.wide = width > 0 ? width - 1 : 0;
                    std::vector<uint8_t> expected = target;
                    const ScaleRows e{source.data(), expected.data() + at, columns.data(), plan};
                    uint8_t* const from_e = expected.data() + at + size_t(from) * v.bytes;
                    if (v.bytes == 2) scale_row_reference<2>(nullptr, from_e, width - from, e);
                    else if (v.bytes == 3) scale_row_reference<3>(nullptr, from_e, width - from, e);
                    else scale_row_reference<4>(nullptr, from_e, width - from, e);
                    std::vector<uint8_t> got = target;
                    const ScaleRows g{source.data(), got.data() + at, columns.data(), plan};
                    uint8_t* const from_g = got.data() + at + size_t(from) * v.bytes;
                    const int32_t done = v.row(nullptr, from_g, width - from, g);
                    ASSERT_LE(done, width - from) << v.name;
                    // the chain finishes the row; a wide move may have written the first
                    // bytes of the next target, which the next pixel's move overwrites
                    uint8_t* const rest = from_g + size_t(done) * v.bytes;
                    if (v.bytes == 2) scale_row_reference<2>(nullptr, rest, width - from - done, g);
                    else if (v.bytes == 3) scale_row_reference<3>(nullptr, rest, width - from - done, g);
                    else scale_row_reference<4>(nullptr, rest, width - from - done, g);
                    ASSERT_EQ(got, expected) << v.name << ", width " << width << ", from " << from << ", offset "
                                             << at - kPad << ", did " << done;
                }
            }
        }
    }
}

// In place, where the plan allows grouped and halving moves there: the target row is the
// source row, and every target reads a column at or after its own, so nothing read has
// been written when the reference reads it in order.
TEST(ScaleRows, InPlaceMatchesTheReference) {
    std::mt19937 rng(73);
    for (const Variant& v : variants()) {
        if (!v.in_place) continue;
        for (int32_t width = 0; width <= 40; ++width) {
            for (size_t at = kPad; at < kPad + 16; ++at) {
                for (const int32_t from : {0, 1, 5}) {
                    if (from > width) continue;
                    std::vector<int32_t> columns(size_t(width) + 1);
                    int32_t last = 0;
                    for (int32_t i = 0, ahead = 0; i < width; ++i) {
                        ahead += static_cast<int32_t>(rng() % 2);  // at or after the target, never back
                        columns[size_t(i)] = v.halving_columns ? 2 * i : i + ahead;
                        last = columns[size_t(i)];
                    }
                    std::vector<uint8_t> row(2 * kPad + size_t(last + 2) * v.bytes);
                    for (auto& b : row) b = static_cast<uint8_t>(rng());
                    std::vector<uint8_t> expected = row, got = row;
                    const ScaleRows e{expected.data() + at, expected.data() + at, columns.data(), v.plan};
                    uint8_t* const from_e = expected.data() + at + size_t(from) * v.bytes;
                    if (v.bytes == 2) scale_row_reference<2>(nullptr, from_e, width - from, e);
                    else if (v.bytes == 3) scale_row_reference<3>(nullptr, from_e, width - from, e);
                    else scale_row_reference<4>(nullptr, from_e, width - from, e);
                    const ScaleRows g{got.data() + at, got.data() + at, columns.data(), v.plan};
                    uint8_t* const from_g = got.data() + at + size_t(from) * v.bytes;
                    const int32_t done = v.row(nullptr, from_g, width - from, g);
                    ASSERT_LE(done, width - from) << v.name;
                    uint8_t* const rest = from_g + size_t(done) * v.bytes;
                    if (v.bytes == 2) scale_row_reference<2>(nullptr, rest, width - from - done, g);
                    else if (v.bytes == 3) scale_row_reference<3>(nullptr, rest, width - from - done, g);
                    else scale_row_reference<4>(nullptr, rest, width - from - done, g);
                    ASSERT_EQ(got, expected) << v.name << " in place, width " << width << ", from " << from
                                             << ", offset " << at - kPad << ", did " << done;
                }
            }
        }
    }
}

}  // namespace
}  // namespace qk
