#include <gtest/gtest.h>

#include <cstring>

#include "frame/pixel.h"

namespace qk {
namespace {

TEST(Pixel555, SplitAndComposeEveryWord) {
    for (uint32_t v = 0; v < 65536; ++v) {
        const Channels c = split555(v);
        ASSERT_GE(c.r, 0);
        ASSERT_LE(c.r, 31);
        ASSERT_GE(c.g, 0);
        ASSERT_LE(c.g, 31);
        ASSERT_GE(c.b, 0);
        ASSERT_LE(c.b, 31);
        // bit 5 belongs to no channel, so it is the only bit lost
        ASSERT_EQ(compose555(c.r, c.g, c.b) & 0xFFFF, v & ~0x20u) << v;
    }
}

// Values outside 0..31 are not masked: they spill into the fields above, and the
// store keeps the low 16 bits.
TEST(Pixel555, ComposeSpillsUnmaskedValues) {
    const struct {
        int32_t r, g, b;
        uint16_t stored;
    } cases[] = {
        {0, 0, 32, 0x0020}, {0, 0, 62, 0x003E}, {0, 62, 0, 0x0F80}, {37, 0, 0, 0x2800},   {46, 46, 46, 0x7BAE},
        {-1, 0, 0, 0xF800}, {0, 0, -1, 0xFFFF}, {0, -1, 0, 0xFFC0}, {-3, -3, -3, 0xFFFD}, {0, 0, -100, 0xFF9C},
    };
    for (const auto& c : cases) {
        uint8_t out[3] = {0, 0, 0x77};
        Pixel555::write(out, {c.r, c.g, c.b});
        uint16_t w;
        std::memcpy(&w, out, 2);
        EXPECT_EQ(w, c.stored) << c.r << " " << c.g << " " << c.b;
        EXPECT_EQ(out[2], 0x77);
    }
}

TEST(PixelBgr, ReadsBgrAndStoresLowBitsLeavingByte3) {
    uint8_t p[5] = {10, 20, 30, 0xAB, 0xCD};
    const Channels c = Pixel32::read(p);
    EXPECT_EQ(c.r, 30);
    EXPECT_EQ(c.g, 20);
    EXPECT_EQ(c.b, 10);
    Pixel32::write(p, {256, -1, 400});
    EXPECT_EQ(p[0], 144);  // 400 mod 256
    EXPECT_EQ(p[1], 255);
    EXPECT_EQ(p[2], 0);
    EXPECT_EQ(p[3], 0xAB);
    Pixel24::write(p + 1, {1, 2, 3});
    EXPECT_EQ(p[1], 3);
    EXPECT_EQ(p[3], 1);
    EXPECT_EQ(p[4], 0xCD);
}

}  // namespace
}  // namespace qk
