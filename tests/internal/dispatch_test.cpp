// The levels: the setting that caps them, the cap, and how rows of several levels share a row.
#include <gtest/gtest.h>

#include <vector>

#include "core/dispatch.h"
#include "internal/levels.h"

namespace qk {
namespace {

TEST(Dispatch, TheSettingCapsTheLevel) {
    EXPECT_EQ(level_named("sse2", Level::Avx2), Level::Sse2);
    EXPECT_EQ(level_named("avx2", Level::Sse2), Level::Avx2);
    EXPECT_EQ(level_named(nullptr, Level::Avx2), Level::Avx2);
    EXPECT_EQ(level_named("avx512", Level::Sse2), Level::Avx512);
    EXPECT_EQ(level_named("AVX-512", Level::Avx2), Level::Avx2);  // unknown: no cap
    EXPECT_EQ(level_named("", Level::Avx2), Level::Avx2);
}

TEST(Dispatch, CallsRunAtMostAtTheCapAndTheProcessorsLevel) {
    EXPECT_LE(dispatch_level(), processor_level());
    {
        const qktest::CappedLevel floor(Level::Sse2);
        EXPECT_LE(dispatch_level(), Level::Sse2);
    }
    const qktest::CappedLevel none(Level::Avx512);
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

TEST(Dispatch, RowsOfSeveralLevelsShareARow) {
    std::vector<std::pair<int, int32_t>> calls;
    std::vector<uint8_t> src(21, 0), dst(21, 0);
    const RowChain<1, Log> all({&calls}, &stepping<2, 8>, &stepping<1, 4>, &stepping<0, 1>);
    all(src.data(), dst.data(), 21);
    EXPECT_EQ(calls, (std::vector<std::pair<int, int32_t>>{{2, 21}, {1, 5}, {0, 1}}));
    EXPECT_EQ(dst, (std::vector<uint8_t>{2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 0}));
    calls.clear();
    const RowChain<1, Log> floor({&calls}, at(Level::Sse2, Level::Avx2, &stepping<2, 8>), &stepping<1, 4>,
                                 &stepping<0, 1>);
    floor(src.data(), dst.data(), 8);
    EXPECT_EQ(calls, (std::vector<std::pair<int, int32_t>>{{1, 8}})) << "nothing is left for the reference";
}

}  // namespace
}  // namespace qk
