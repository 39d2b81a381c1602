// The row kernel at every level against the per-pixel reference, for every pixel size, at
// lengths that cover each step of the rows and every alignment of the destination to a
// cache line, with guard bytes. A level this processor lacks skips, saying so.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "internal/levels.h"
#include "ops/colour/invert.h"

namespace qk {
namespace {

// `size` bytes from a 64-byte boundary: at(offset) lies `offset` bytes past one.
class Aligned {
public:
    explicit Aligned(size_t size) : bytes_(size + 64), size_(size) {}
    uint8_t* at(size_t offset) {
        const auto base = reinterpret_cast<uintptr_t>(bytes_.data());
        return bytes_.data() + ((64 - (base & 63)) & 63) + offset;
    }
    std::vector<uint8_t> window() { return {at(0), at(0) + size_}; }
    void fill(std::mt19937& rng) {
        for (size_t i = 0; i < size_; ++i) at(0)[i] = static_cast<uint8_t>(rng());
    }
    void copy_of(Aligned& other) { std::memcpy(at(0), other.at(0), size_); }

private:
    std::vector<uint8_t> bytes_;
    size_t size_;
};

template <class Pixel>
void check_against_reference(Level level) {
    const auto invert_row = Invert{}.prepare<Pixel>(level);
    constexpr int kGuard = 64;
    // the widest row's steps are 256 bytes after a head of up to 63
    const int widest = (2 * 256 + 64) / Pixel::bytes + 3;
    const size_t size = size_t(widest) * Pixel::bytes + 2 * kGuard + 64;
    std::mt19937 rng(Pixel::bytes);
    Aligned src(size), fast(size), ref(size);
    for (int width = 0; width <= widest; ++width) {
        for (int src_offset = 0; src_offset < 4; ++src_offset) {
            for (int dst_offset = 0; dst_offset < 64; dst_offset += (width < 40 ? 1 : 7)) {
                src.fill(rng);
                fast.fill(rng);
                ref.copy_of(fast);
                const uint8_t* s = src.at(kGuard + src_offset);
                invert_row(s, fast.at(kGuard + dst_offset), width);
                for (int x = 0; x < width; ++x)
                    invert_pixel<Pixel>(s + x * Pixel::bytes, ref.at(kGuard + dst_offset) + x * Pixel::bytes);
                ASSERT_EQ(fast.window(), ref.window())
                    << "width " << width << " offsets " << src_offset << "/" << dst_offset;
            }
            // in place
            Aligned in_place(size), ref_in_place(size);
            in_place.fill(rng);
            ref_in_place.copy_of(in_place);
            for (int offset = src_offset; offset < 64; offset += 4) {
                uint8_t* p = in_place.at(kGuard + offset);
                invert_row(p, p, width);
                uint8_t* q = ref_in_place.at(kGuard + offset);
                for (int x = 0; x < width; ++x) invert_pixel<Pixel>(q + x * Pixel::bytes, q + x * Pixel::bytes);
                ASSERT_EQ(in_place.window(), ref_in_place.window())
                    << "in place, width " << width << " offset " << offset;
            }
        }
    }
}

// Rows into another buffer large enough to be written past the caches (8 MiB and more),
// at a few alignments of the destination, between guard bytes.
template <class Pixel>
void check_large_rows(Level level) {
    const auto invert_row = Invert{}.prepare<Pixel>(level);
    constexpr int kGuard = 64;
    const int width = (8 << 20) / Pixel::bytes + 37;
    const size_t size = size_t(width) * Pixel::bytes + 2 * kGuard + 64;
    std::mt19937 rng(7 + Pixel::bytes);
    Aligned src(size), fast(size), ref(size);
    src.fill(rng);
    for (const int dst_offset : {0, 1, 63}) {
        fast.fill(rng);
        ref.copy_of(fast);
        const uint8_t* s = src.at(kGuard + 3);
        invert_row(s, fast.at(kGuard + dst_offset), width);
        for (int x = 0; x < width; ++x)
            invert_pixel<Pixel>(s + size_t(x) * Pixel::bytes, ref.at(kGuard + dst_offset) + size_t(x) * Pixel::bytes);
        ASSERT_TRUE(fast.window() == ref.window()) << "offset " << dst_offset;
    }
}

class InvertKernel : public testing::TestWithParam<Level> {};

TEST_P(InvertKernel, MatchesReference) {
    if (processor_level() < GetParam()) GTEST_SKIP() << "no " << level_name(GetParam()) << " on this processor";
    check_against_reference<Pixel555>(GetParam());
    check_against_reference<Pixel24>(GetParam());
    check_against_reference<Pixel32>(GetParam());
}

#if defined(QK_ARCH_X86)
// The AVX2 and AVX-512 rows write large rows their own way.
TEST(InvertKernel, LargeRowsMatchReference) {
    for (const Level level : {Level::Avx512, Level::Avx2}) {
        if (processor_level() < level) {
            std::printf("[ SKIPPED  ] %s: not on this processor\n", level_name(level));
            continue;
        }
        check_large_rows<Pixel24>(level);
        check_large_rows<Pixel32>(level);
    }
}
#endif

constexpr Level kLevels[] = {
#if defined(QK_ARCH_X86)
    Level::Avx512, Level::Avx2, Level::Sse2,
#elif defined(QK_ARCH_ARM64)
    Level::Neon,
#elif defined(QK_ARCH_WASM)
    Level::Simd128,
#endif
    Level::Scalar};

INSTANTIATE_TEST_SUITE_P(Levels, InvertKernel, testing::ValuesIn(kLevels),
                         [](const testing::TestParamInfo<Level>& p) { return std::string(level_name(p.param)); });

}  // namespace
}  // namespace qk
