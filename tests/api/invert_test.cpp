// Inversion: worked pixels, exhaustive 2-byte words, and a randomized grid over formats,
// widths, offsets, pitches and both paths, against the byte-complement oracle.
#include "api/inversion_oracle.h"

namespace qktest {
namespace {

struct Worked {
    int32_t format;
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;
};

// One pixel followed by a neighbour that must keep its bytes, on both paths.
TEST(Inversion, WorkedPixels) {
    const Worked cases[] = {
        {1, {0x00, 0x00}, {0xFF, 0xFF}},  // bit 5 included
        {2, {0x20, 0x00}, {0xDF, 0xFF}},
        {3, {0x12, 0x34, 0x80}, {0xED, 0xCB, 0x7F}},
        {4, {0x01, 0x02, 0x03, 0xC4}, {0xFE, 0xFD, 0xFC, 0x3B}},  // byte 3 too
    };
    for (const Worked& c : cases) {
        for (const bool to_destination : {false, true}) {
            EXPECT_TRUE(worked_pixel(c.format, c.in, c.out, to_destination, qk_image_not)) << "format " << c.format;
        }
    }
}

TEST(Inversion, TwiceInPlaceRestoresEveryFormat) {
    for (const int32_t format : {1, 2, 3, 4}) {
        Canvas src({13, 5, bytes_per_pixel(format), 3, true, 1}, 40 + format);
        Record rec(src, format);
        const auto before = src.snapshot();
        EXPECT_EQ(qk_image_not(rec.info(), nullptr), 0);
        EXPECT_EQ(qk_image_not(rec.info(), nullptr), 0);
        EXPECT_TRUE(same_bytes(before, src)) << "format " << format;
    }
}

TEST(Inversion, EveryTwoByteWord) {
    Canvas src({256, 256, 2});
    for (int v = 0; v < 65536; ++v) {
        const auto w = static_cast<uint16_t>(v);
        std::memcpy(src.pixel(v % 256, v / 256), &w, 2);
    }
    Record rec(src, 1);
    ASSERT_EQ(qk_image_not(rec.info(), nullptr), 0);
    for (int v = 0; v < 65536; ++v) {
        uint16_t w;
        std::memcpy(&w, src.pixel(v % 256, v / 256), 2);
        ASSERT_EQ(w, static_cast<uint16_t>(~v)) << "word " << v;
    }
}

// Widths up to two 64-byte vector steps and one more pixel, pixel blocks 0-3 bytes off
// alignment, plain, padded and negative pitches, in place and into a destination that
// is also narrower and shorter than the source.
TEST(Inversion, RandomizedGridMatchesOracle) {
    std::mt19937 rng(2024);
    int runs = 0;
    for (const int32_t format : {1, 2, 3, 4}) {
        const int bpp = bytes_per_pixel(format);
        for (int width = 1; width <= 2 * 64 / bpp + 1; ++width) {
            for (int variant = 0; variant < 6; ++variant) {
                const int height = 1 + static_cast<int>(rng() % 4);
                const Layout src_layout{width,
                                        height,
                                        bpp,
                                        static_cast<int>(rng() % 2 ? rng() % 9 : 0),
                                        variant % 2 == 1,
                                        static_cast<int>(rng() % 4)};
                Canvas src(src_layout, rng());
                Record src_rec(src, format, static_cast<int>(rng() % 4));
                const bool to_destination = variant >= 2;
                if (!to_destination) {
                    const auto expected = inverted(src, src, width, height);
                    ASSERT_EQ(qk_image_not(src_rec.info(), nullptr), 0);
                    ASSERT_TRUE(same_bytes(expected, src)) << "format " << format << " width " << width;
                } else {
                    const bool smaller = variant >= 4;
                    const int dw = smaller ? 1 + static_cast<int>(rng() % width) : width + static_cast<int>(rng() % 3);
                    const int dh = smaller ? 1 + static_cast<int>(rng() % height) : height;
                    Canvas dst({dw, dh, bpp, static_cast<int>(rng() % 5), rng() % 2 == 0, static_cast<int>(rng() % 4)},
                               rng());
                    Record dst_rec(dst, format, static_cast<int>(rng() % 4));
                    const auto src_before = src.snapshot();
                    const auto expected = inverted(src, dst, std::min(width, dw), std::min(height, dh));
                    ASSERT_EQ(qk_image_not(src_rec.info(), dst_rec.info()), 0);
                    ASSERT_TRUE(same_bytes(expected, dst)) << "format " << format << " width " << width;
                    ASSERT_TRUE(same_bytes(src_before, src)) << "source changed";
                }
                ++runs;
            }
        }
    }
    EXPECT_GT(runs, 500);
}

}  // namespace
}  // namespace qktest
