// The levels: the setting that caps them, the cap, and how rows of several levels share a row.
#include <gtest/gtest.h>

#include <vector>

#include "frame/dispatch.h"
#include "internal/levels.h"

namespace qk {
namespace {

TEST(Dispatch, TheSettingCapsTheLevel) {
#if defined(QK_ARCH_X86)
    EXPECT_EQ(level_named("sse2", Level::Avx2), Level::Sse2);
    EXPECT_EQ(level_named("avx2", Level::Sse2), Level::Avx2);
    EXPECT_EQ(level_named(nullptr, Level::Avx2), Level::Avx2);
    EXPECT_EQ(level_named("avx512", Level::Sse2), Level::Avx512);
    EXPECT_EQ(level_named("AVX-512", Level::Avx2), Level::Avx2);  // unknown: no cap
    EXPECT_EQ(level_named("scalar", Level::Avx2), Level::Avx2);   // below the floor: no cap
#else
    EXPECT_EQ(level_named("scalar", kTopLevel), Level::Scalar);
    EXPECT_EQ(level_named("sse2", kTopLevel), kTopLevel);  // another architecture's: no cap
#endif
    EXPECT_EQ(level_named("", kTopLevel), kTopLevel);
    for (const Level l : {kFloorLevel, kTopLevel}) EXPECT_EQ(level_named(level_name(l), Level::Scalar), l);
}

TEST(Dispatch, CallsRunAtMostAtTheCapAndTheProcessorsLevel) {
    EXPECT_LE(dispatch_level(), processor_level());
    {
        const qktest::CappedLevel floor(kFloorLevel);
        EXPECT_LE(dispatch_level(), kFloorLevel);
    }
    const qktest::CappedLevel none(kTopLevel);
    EXPECT_LE(dispatch_level(), processor_level());
}

// Each level's row gets what the wider ones left, and the last does the rest.
struct Log {
    std::vector<std::pair<int, int32_t>>* calls;  // level, width handed over
};

template <int Level, int32_t Step>
int32_t stepping(const uint8_t* src, uint8_t* dst, int32_t width, const Log& log) {
    log.calls->push_back({Level, width});
    const int32_t done = width / Step * Step;
    for (int32_t i = 0; i < done; ++i) dst[i] = static_cast<uint8_t>(src[i] + Level);
    return done;
}

// Two vector rows, whatever levels the architecture has (on a plain build both are
// scalar): the rows above the call's level are passed over, and so are null ones.
constexpr Level kTop = kTopLevel, kBelow = kTopLevel == Level::Scalar ? Level::Scalar : kFloorLevel;
using Chain =
    RowChain<1, Log, At<kTop, &stepping<2, 8>>, At<kBelow, &stepping<1, 4>>, At<Level::Scalar, &stepping<0, 1>>>;

TEST(Dispatch, RowsOfSeveralLevelsShareARow) {
    std::vector<std::pair<int, int32_t>> calls;
    std::vector<uint8_t> src(21, 0), dst(21, 0);
    const Chain all({&calls}, kTop);
    all(src.data(), dst.data(), 21);
    EXPECT_EQ(calls, (std::vector<std::pair<int, int32_t>>{{2, 21}, {1, 5}, {0, 1}}));
    EXPECT_EQ(dst, (std::vector<uint8_t>{2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 0}));
    calls.clear();
    const RowChain<1, Log, At<kTop, nullptr>, At<kBelow, &stepping<1, 4>>, At<Level::Scalar, &stepping<0, 1>>> none(
        {&calls}, kTop);
    none(src.data(), dst.data(), 8);
    EXPECT_EQ(calls, (std::vector<std::pair<int, int32_t>>{{1, 8}})) << "nothing is left for the reference";
    EXPECT_TRUE(none.vectorised() || kBelow == Level::Scalar);  // a scalar-level row is no vector row
    if (kTop == kBelow) return;
    calls.clear();
    const Chain floor({&calls}, kBelow);
    floor(src.data(), dst.data(), 9);
    EXPECT_EQ(calls, (std::vector<std::pair<int, int32_t>>{{1, 9}, {0, 1}})) << "the wider row is above the call";
}

TEST(Dispatch, AChoiceByLevelTakesTheWidestTheCallMayRun) {
    EXPECT_EQ(widest_at<int>(kTopLevel, {{kTopLevel, 2}, {Level::Scalar, 0}}), 2);
    EXPECT_EQ(widest_at<int>(Level::Scalar, {{kTopLevel, 2}, {Level::Scalar, 0}}), kTopLevel == Level::Scalar ? 2 : 0);
}

}  // namespace
}  // namespace qk
