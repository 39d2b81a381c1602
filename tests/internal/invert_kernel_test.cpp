// The row kernel at every level against the per-pixel reference, for every pixel size, at
// lengths that cover each step of the rows and every misalignment, with guard bytes.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "internal/levels.h"
#include "ops/colour/invert.h"

namespace qk {
namespace {

template <class Pixel>
void check_against_reference(Level level) {
    const auto invert_row = Invert{}.prepare<Pixel>(level);
    constexpr int kGuard = 32;
    std::mt19937 rng(Pixel::bytes);
    for (int width = 0; width <= 2 * 64 / Pixel::bytes + 3; ++width) {
        for (int src_offset = 0; src_offset < 4; ++src_offset) {
            for (int dst_offset = 0; dst_offset < 4; ++dst_offset) {
                const size_t n = size_t(width) * Pixel::bytes;
                std::vector<uint8_t> src(n + 2 * kGuard + 4), fast(n + 2 * kGuard + 4);
                for (auto& b : src) b = static_cast<uint8_t>(rng());
                for (auto& b : fast) b = static_cast<uint8_t>(rng());
                std::vector<uint8_t> ref = fast;
                const uint8_t* s = src.data() + kGuard + src_offset;
                invert_row(s, fast.data() + kGuard + dst_offset, width);
                for (int x = 0; x < width; ++x)
                    invert_pixel<Pixel>(s + x * Pixel::bytes,
                                        ref.data() + kGuard + dst_offset + x * Pixel::bytes);
                ASSERT_EQ(fast, ref) << "width " << width << " offsets " << src_offset << "/" << dst_offset;

                // in place
                std::vector<uint8_t> in_place = src, ref_in_place = src;
                invert_row(in_place.data() + kGuard + src_offset, in_place.data() + kGuard + src_offset, width);
                for (int x = 0; x < width; ++x) {
                    uint8_t* p = ref_in_place.data() + kGuard + src_offset + x * Pixel::bytes;
                    invert_pixel<Pixel>(p, p);
                }
                ASSERT_EQ(in_place, ref_in_place) << "in place, width " << width;
            }
        }
    }
}

TEST(InvertKernel, MatchesReferenceAtEveryLevel) {
    std::vector<Level> levels = qktest::levels_here();
    if (levels.back() != Level::Scalar) levels.push_back(Level::Scalar);
    for (const Level level : levels) {
        SCOPED_TRACE(qk::level_name(level));
        check_against_reference<Pixel555>(level);
        check_against_reference<Pixel24>(level);
        check_against_reference<Pixel32>(level);
    }
}

}  // namespace
}  // namespace qk
