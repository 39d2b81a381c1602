// Grey conversion, the colour matrix and colour replacement through the public
// functions: worked pixels on both paths, each next to a pixel outside the region that
// must keep its bytes.
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>

#include "support.h"

namespace qktest {
namespace {

using Call = std::function<int32_t(const BufferInfo* source, const BufferInfo* destination)>;

// Byte pixels are listed blue, green, red; 2-byte pixels go through word(), with red in bits
// 11-15, green in bits 6-10 and blue in bits 0-4. Bit 5 lies outside the three fields.
struct Case {
    const char* what;
    int32_t format;
    std::vector<uint8_t> in;                  // one pixel; for format 4 bytes 0 to 2
    // An empty optional differs from a result equal to the input: it makes check() expect the
    // target's old bytes, which in a destination are not the source pixel.
    std::optional<std::vector<uint8_t>> out;  // nothing: the pixel is not written
};

// Low byte first, as the pixel lies in memory: 0x551E becomes 1E 55.
std::vector<uint8_t> word(uint16_t v) { return {uint8_t(v & 0xFF), uint8_t(v >> 8)}; }

// Runs the pixel alone and as a row of nine copies (the row kernels take pixels in
// blocks), in place and into a destination, each time next to a pixel outside the region.
// Byte 3 of a 4-byte pixel must keep whatever the written buffer held, and a pixel that
// is not written keeps every byte.
void check(const Case& c, const Call& call) {
    const int bpp = bytes_per_pixel(c.format);
    for (const int copies : {1, 9}) {
        for (const bool to_destination : {false, true}) {
            // One pixel wider than the region, so the last pixel shows a write past the end. The
            // two canvases get different seeds, so that bytes wrongly carried over from the source
            // can be told from the destination's own.
            Canvas src({copies + 1, 1, bpp}, 3);
            Canvas dst({copies + 1, 1, bpp}, 9);
            // Copies as many bytes as the case lists. For format 4 that is three, which leaves
            // byte 3 with the canvas's filling.
            for (int x = 0; x < copies; ++x) std::memcpy(src.pixel(x, 0), c.in.data(), c.in.size());
            Record src_rec(src, c.format, 1);
            // Only the source record is narrowed; the destination record is left at the canvas
            // width. The operation must therefore stop at the smaller of the two widths.
            src_rec.put(QK_OFFSET_WIDTH, copies);
            Record dst_rec(dst, c.format, 2);
            Canvas& target = to_destination ? dst : src;
            const auto src_before = src.snapshot();
            // Taken after the input pixels are in place and before the call, so whatever the loop
            // below does not overwrite must survive: the extra pixel, byte 3 and pixels without an
            // expected result.
            auto expected = target.snapshot();
            for (int x = 0; x < copies && c.out; ++x)
                std::copy(c.out->begin(), c.out->end(), expected.begin() + target.index_of(x, 0));
            EXPECT_EQ(call(src_rec.info(), to_destination ? dst_rec.info() : nullptr), 0);
            EXPECT_TRUE(same_bytes(expected, target))
                << c.what << ", format " << c.format << ", " << copies << " pixels"
                << (to_destination ? ", to destination" : ", in place");
            if (to_destination) {
                // Checked only with a separate destination, since in place the source is the
                // target and is meant to change.
                EXPECT_TRUE(same_bytes(src_before, src)) << c.what << ": source changed";
            }
        }
    }
}

// The weighted red, green and blue are summed in that order, rounded with halves to even, and
// written to all three channels: red 255 times 0.299 is 76.245, so 0x4C. The sum is clamped at 31
// or 255 but not at 0: a sum of -1 gives FF in each byte, and sets every bit of a 2-byte pixel,
// bit 5 included.
Call grey(float r, float g, float b) {
    return [=](const BufferInfo* s, const BufferInfo* d) { return qk_image_monochrome(s, r, g, b, d); };
}

TEST(Grey, WorkedPixels) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The operation sits beside the Case because the weights change from row to row. In a byte
    // result the outer braces build the optional and the inner ones the vector.
    const struct {
        Case c;
        Call call;
    } cases[] = {
        {{"pure red", 3, {0x00, 0x00, 0xFF}, {{0x4C, 0x4C, 0x4C}}}, grey(0.299f, 0.587f, 0.114f)},
        {{"pure red", 4, {0x00, 0x00, 0xFF}, {{0x4C, 0x4C, 0x4C}}}, grey(0.299f, 0.587f, 0.114f)},
        {{"2.5 to even", 1, word(5 << 11), word(0x1082)}, grey(0.5f, 0, 0)},
        {{"3.5 to even", 2, word(7 << 11), word(0x2104)}, grey(0.5f, 0, 0)},
        {{"127.5 to even", 3, {0x00, 0x00, 0xFF}, {{0x80, 0x80, 0x80}}}, grey(0.5f, 0, 0)},
        {{"clamped at 31, bit 5 cleared", 1, word(0xFFFF), word(0xFFDF)}, grey(1, 1, 1)},
        {{"clamped at 255", 4, {0xFF, 0xFF, 0xFF}, {{0xFF, 0xFF, 0xFF}}}, grey(1, 1, 1)},
        {{"bit 5 alone is black", 1, word(0x0020), word(0x0000)}, grey(0.3f, 0.6f, 0.1f)},
        {{"no lower clamp", 3, {0x00, 0x00, 0x01}, {{0xFF, 0xFF, 0xFF}}}, grey(-1, 0, 0)},
        {{"no lower clamp", 1, word(1 << 11), word(0xFFFF)}, grey(-1, 0, 0)},
        // 2^53 + 0.75 rounds to 2^53 before -2^53 is added: 0, where another order gives 1.
        {{"added in order", 3, {0x01, 0x01, 0x01}, {{0, 0, 0}}},
         grey(9007199254740992.0f, 0.75f, -9007199254740992.0f)},
        {{"added in order", 4, {0x01, 0x01, 0x01}, {{0, 0, 0}}},
         grey(9007199254740992.0f, 0.75f, -9007199254740992.0f)},
        {{"added in order", 1, word(0x0841), word(0)}, grey(9007199254740992.0f, 0.75f, -9007199254740992.0f)},
        {{"zero weights", 3, {0x12, 0x34, 0x56}, {{0, 0, 0}}}, grey(0, 0, 0)},
        {{"zero weights", 2, word(0x7FFF), word(0)}, grey(0, 0, 0)},
        // A sum with no 32-bit integer (NaN, beyond int32) becomes -2^31: stored bits 0.
        {{"NaN weight", 3, {0x12, 0x34, 0x56}, {{0, 0, 0}}}, grey(nan, 0, 0)},
        {{"sum beyond int32", 1, word(0x7FFF), word(0)}, grey(1e10f, 0, 0)},
    };
    for (const auto& c : cases) check(c.c, c.call);
}

// The nine coefficients are three rows, for the new red, green and blue, each taking the old red,
// green and blue in that order. So 0, 0, 1 as the first row makes the new red the old blue.
Call matrix(std::array<float, 9> k) {
    return [=](const BufferInfo* s, const BufferInfo* d) {
        return qk_image_lintform(s, k[0], k[1], k[2], k[3], k[4], k[5], k[6], k[7], k[8], d);
    };
}

// Results are rounded with halves to even but not clamped, unlike the grey sum. Red 200 doubled is
// 400 and keeps its low byte, 0x90. In a 2-byte pixel the excess moves into neighbouring bits:
// blue 31 doubled is 62, which sets bit 5, and green 62 reaches into red. A blue of -1 sets the
// whole word.
TEST(Matrix, WorkedPixels) {
    const std::array<float, 9> identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
    const struct {
        Case c;
        Call call;
    } cases[] = {
        {{"identity", 3, {0x12, 0x34, 0x56}, {{0x12, 0x34, 0x56}}}, matrix(identity)},
        {{"identity", 4, {0x12, 0x34, 0x56}, {{0x12, 0x34, 0x56}}}, matrix(identity)},
        {{"identity clears bit 5", 1, word(0xFFFF), word(0xFFDF)}, matrix(identity)},
        {{"red and blue swapped", 3, {0x01, 0x02, 0x03}, {{0x03, 0x02, 0x01}}}, matrix({0, 0, 1, 0, 1, 0, 1, 0, 0})},
        {{"red and blue swapped", 2, word(1 << 11 | 2 << 6 | 3), word(3 << 11 | 2 << 6 | 1)},
         matrix({0, 0, 1, 0, 1, 0, 1, 0, 0})},
        {{"byte wrap", 3, {0x00, 0x00, 0xC8}, {{0x00, 0x00, 0x90}}}, matrix({2, 0, 0, 0, 1, 0, 0, 0, 1})},
        {{"spill into bit 5", 1, word(0x001F), word(0x003E)}, matrix({1, 0, 0, 0, 1, 0, 0, 0, 2})},
        {{"spill into red", 1, word(0x07C0), word(0x0F80)}, matrix({0, 0, 0, 0, 2, 0, 0, 0, 0})},
        {{"negative red", 3, {0x00, 0x00, 0x01}, {{0x00, 0x00, 0xFF}}}, matrix({-1, 0, 0, 0, 0, 0, 0, 0, 0})},
        {{"negative red", 1, word(1 << 11), word(0xF800)}, matrix({-1, 0, 0, 0, 0, 0, 0, 0, 0})},
        {{"negative blue", 1, word(1), word(0xFFFF)}, matrix({0, 0, 0, 0, 0, 0, 0, 0, -1})},
        {{"2.5 to even", 3, {0x00, 0x00, 0x05}, {{0x00, 0x00, 0x02}}}, matrix({0.5f, 0, 0, 0, 0, 0, 0, 0, 0})},
        {{"3.5 to even", 3, {0x00, 0x00, 0x07}, {{0x00, 0x00, 0x04}}}, matrix({0.5f, 0, 0, 0, 0, 0, 0, 0, 0})},
        {{"added in order", 3, {0x01, 0x01, 0x01}, {{0x01, 0x01, 0x00}}},
         matrix({9007199254740992.0f, 0.75f, -9007199254740992.0f, 0, 1, 0, 0, 0, 1})},
        {{"added in order", 1, word(0x0841), word(0x0041)},
         matrix({9007199254740992.0f, 0.75f, -9007199254740992.0f, 0, 1, 0, 0, 0, 1})},
        {{"red 400 keeps its low byte", 4, {0x00, 0x00, 0xC8}, {{0x00, 0x00, 0x90}}},
         matrix({2, 0, 0, 0, 1, 0, 0, 0, 1})},
    };
    for (const auto& c : cases) check(c.c, c.call);
}

// With k as the distance from the search colour divided by the tolerance, a pixel within the
// tolerance becomes pixel * k + new * (1 - k), truncated. The distance is the root of the summed
// squared channel differences. An exact match takes the new colour, and a pixel right at the
// tolerance keeps its value.
Call replace(int32_t sr, int32_t sg, int32_t sb, int32_t nr, int32_t ng, int32_t nb, float tolerance) {
    return [=](const BufferInfo* s, const BufferInfo* d) {
        return qk_image_zamena(s, sr, sg, sb, nr, ng, nb, tolerance, d);
    };
}

// Search colour red 10, green 20, blue 30; new colour red 200, green 100, blue 50.
Call replace_10_20_30(float tolerance) { return replace(10, 20, 30, 200, 100, 50, tolerance); }

// 2-byte pixels: search 80, 160, 240 (fields 10, 20, 30), new 255, 0, 0 (field 31, 0, 0).
Call replace_555(float tolerance, int32_t new_red = 255) { return replace(80, 160, 240, new_red, 0, 0, tolerance); }

// The paths part at an infinite tolerance: byte pixels get k = 0 and take the new colour, while
// 2-byte pixels are left alone because their tolerance must first become an integer. New colours
// beyond the range are not clamped: a byte red of 300 is stored as 44, and a red field of 37 loses
// its top bit and leaves 5.
TEST(Replacement, WorkedPixels) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        Case c;
        Call call;
    } cases[] = {
        {{"exact match", 3, {0x1E, 0x14, 0x0A}, {{0x32, 0x64, 0xC8}}}, replace_10_20_30(10)},
        {{"exact match", 4, {0x1E, 0x14, 0x0A}, {{0x32, 0x64, 0xC8}}}, replace_10_20_30(10)},
        {{"distance 5", 3, {0x1E, 0x14, 0x0F}, {{0x28, 0x3C, 0x6B}}}, replace_10_20_30(10)},
        {{"at the tolerance", 3, {0x1E, 0x14, 0x14}, {{0x1E, 0x14, 0x14}}}, replace_10_20_30(10)},
        {{"beyond the tolerance", 3, {0x1E, 0x14, 0x15}, std::nullopt}, replace_10_20_30(10)},
        {{"beyond the tolerance", 4, {0x1E, 0x14, 0x15}, std::nullopt}, replace_10_20_30(10)},
        {{"negative tolerance", 3, {0x1E, 0x14, 0x0A}, std::nullopt}, replace_10_20_30(-1)},
        {{"NaN tolerance", 3, {0x1E, 0x14, 0x0A}, std::nullopt}, replace_10_20_30(nan)},
        {{"new colour wraps", 3, {0x1E, 0x14, 0x0A}, {{0x32, 0xF8, 0x2C}}}, replace(10, 20, 30, 300, -8, 50, 10)},
        {{"float before truncation", 3, {0x67, 0x6F, 0x64}, {{0x33, 0x37, 0x64}}},
         replace(100, 100, 100, 100, 0, 0, 23)},
        {{"infinite tolerance: k = 0", 3, {0xFF, 0xFF, 0xFF}, {{0x32, 0x64, 0xC8}}}, replace_10_20_30(inf)},
        // k = 0/0 at a tolerance of 0 truncates to -2^31 in every channel: black.
        {{"tolerance 0, exact match", 3, {0x1E, 0x14, 0x0A}, {{0, 0, 0}}}, replace_10_20_30(0)},
        {{"tolerance -0, exact match", 4, {0x1E, 0x14, 0x0A}, {{0, 0, 0}}}, replace_10_20_30(-0.0f)},
        {{"tolerance 0, distance 1", 3, {0x1E, 0x14, 0x0B}, std::nullopt}, replace_10_20_30(0)},

        {{"exact match", 1, word(0x551E), word(0xF800)}, replace_555(20)},
        {{"distance 1", 1, word(0x5D1E), word(0xAA8F)}, replace_555(20)},
        {{"distance 1, bit 5 set", 2, word(0x5D3E), word(0xAA8F)}, replace_555(20)},
        {{"distance 3", 1, word(0x6D1E), std::nullopt}, replace_555(20)},
        {{"tolerance 7.5 prepared to 1", 1, word(0x551E), word(0xF800)}, replace_555(7.5f)},
        {{"new red 37 loses bit 16", 1, word(0x551E), word(0x2800)}, replace_555(20, 300)},
        {{"tolerance 7.4 prepared to 0: black", 1, word(0x551E), word(0x0000)}, replace_555(7.4f)},
        {{"tolerance -0.5 prepared to 0: black", 2, word(0x551E), word(0x0000)}, replace_555(-0.5f)},
        {{"tolerance 7.4, distance 1", 1, word(0x5D1E), std::nullopt}, replace_555(7.4f)},
        {{"tolerance -0.6", 1, word(0x551E), std::nullopt}, replace_555(-0.6f)},
        // A tolerance with no 32-bit integer lets no 2-byte pixel pass.
        {{"NaN tolerance", 1, word(0x551E), std::nullopt}, replace_555(nan)},
        {{"infinite tolerance", 1, word(0x551E), std::nullopt}, replace_555(inf)},
        {{"tolerance 2^31", 2, word(0x551E), std::nullopt}, replace_555(2147483648.0f)},
        {{"tolerance -2^31", 1, word(0x551E), std::nullopt}, replace_555(-2147483648.0f)},
        {{"largest tolerance below 2^31", 1, word(0x551E), word(0xF800)}, replace_555(2147483520.0f)},
    };
    for (const auto& c : cases) check(c.c, c.call);
}

// Pixels outside the tolerance keep their bytes in the destination, whatever it held:
// two destinations with different contents come out different exactly there.
TEST(Replacement, DestinationKeepsThePixelsLeftAlone) {
    for (const int32_t format : {1, 3, 4}) {
        const int bpp = bytes_per_pixel(format);
        // With 37 pixels in a row the matches fall at 0, 3 and so on to 36, so both ends of the
        // row are replaced, and matches and misses are mixed within a block of neighbouring
        // pixels.
        Canvas src({37, 3, bpp, 5}, 21);
        // every third pixel matches the search colour exactly, the others are far from it
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 37; ++x) {
                // Black in both layouts; the 2-byte form also has bit 5 set, which must not count
                // towards the distance. Its fields are about 37 away from 10, 20, 30 against a
                // prepared tolerance of 2.
                const std::vector<uint8_t> far = bpp == 2 ? word(0x0020) : std::vector<uint8_t>{0, 0, 0};
                // Red 80, green 160, blue 240, stored blue first, and the same colour as fields
                // 10, 20, 30. At distance 0 the replacement is the new colour with nothing of the
                // old pixel mixed in.
                const std::vector<uint8_t> match = bpp == 2 ? word(0x551E) : std::vector<uint8_t>{0xF0, 0xA0, 0x50};
                const auto& v = x % 3 == 0 ? match : far;
                std::copy(v.begin(), v.end(), src.pixel(x, y));
            }
        Record src_rec(src, format);
        for (const uint32_t seed : {1u, 2u}) {
            Canvas dst({37, 3, bpp, 3, true}, seed);
            Record dst_rec(dst, format);
            // Starts from the destination's own contents, so the two pixels between matches, and
            // byte 3 of a 4-byte pixel, are expected to keep this seed's bytes and not the
            // source's.
            auto expected = dst.snapshot();
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 37; x += 3) {
                    // The new colour 255, 0, 0 in stored form: red is the last of the three bytes,
                    // or field 31 in the top five bits.
                    const std::vector<uint8_t> red = bpp == 2 ? word(0xF800) : std::vector<uint8_t>{0, 0, 0xFF};
                    std::copy(red.begin(), red.end(), expected.begin() + dst.index_of(x, y));
                }
            // ASSERT ends the test on a non-zero return, since comparing bytes after a failed call
            // would tell nothing more.
            ASSERT_EQ(qk_image_zamena(src_rec.info(), 80, 160, 240, 255, 0, 0, 20.0f, dst_rec.info()), 0);
            EXPECT_TRUE(same_bytes(expected, dst)) << "format " << format << ", seed " << seed;
        }
    }
}

}  // namespace
}  // namespace qktest
