// Threshold, shift-and-combine, multiply and reduce through the public functions: the
// documented worked pixels, one row per case, each run in place and into a destination.
#include <cmath>
#include <functional>
#include <limits>

#include "support.h"

namespace qktest {
namespace {

using Call = std::function<int32_t(const BufferInfo* src, const BufferInfo* dst)>;

// Thresholds are bound in red, green, blue order while a byte pixel lists blue first: 200, 129, 0
// on bytes 0A 80 C8 gives FF 00 FF, because red 200 reaches 200 but green 128 misses 129. For
// 2-byte pixels the rows expect a threshold divided by 8, fraction dropped, before it meets a
// 5-bit field: 100 becomes 12, 1 to 7 act as 0, and 256 becomes 32, which no field reaches.
Call porog(int32_t r, int32_t g, int32_t b) {
    // Captured by value, because the lambda is kept in a table and runs after these parameters are
    // gone.
    return [=](const BufferInfo* s, const BufferInfo* d) { return qk_image_porog(s, r, g, b, d); };
}
// Shift counts come first, then addends. Counts act modulo 32, so 32 shifts by 0 and -1 by 31. For
// 2-byte pixels an addend is divided by 8, rounding down, so 7 becomes 0 and -1 stays -1. The sum
// is not held to its field: blue 31 plus 1 is 32 and lands in bit 5, and a blue of -1 sets all
// sixteen bits. A byte channel keeps the low byte: 200 plus 100 gives 44.
Call shr_add(int32_t sr, int32_t sg, int32_t sb, int32_t kr, int32_t kg, int32_t kb) {
    return [=](const BufferInfo* s, const BufferInfo* d) { return qk_image_shr_add(s, sr, sg, sb, kr, kg, kb, d); };
}
// Unlike shr_add, the sum is clamped to 0..31 or 0..255, but after 32-bit wraparound. A field of
// 16 shifted by 27 is -2^31 and clamps to 0; a byte of 2 shifted by 31 leaves nothing, so an
// addend of 5 gives 5.
Call shl_add(int32_t sr, int32_t sg, int32_t sb, int32_t kr, int32_t kg, int32_t kb) {
    return [=](const BufferInfo* s, const BufferInfo* d) { return qk_image_shl_add(s, sr, sg, sb, kr, kg, kb, d); };
}
// The factors are used as given, even on 2-byte pixels: blue 31 times 8 is 248, which runs into
// the green bits as 0x00F8. Nothing is clamped, so a byte of 100 times -1 becomes 156.
Call shr_multiply(int32_t sr, int32_t sg, int32_t sb, int32_t kr, int32_t kg, int32_t kb) {
    return
        [=](const BufferInfo* s, const BufferInfo* d) { return qk_image_shr_multiply(s, sr, sg, sb, kr, kg, kb, d); };
}
Call multiply(float r, float g, float b) {
    return [=](const BufferInfo* s, const BufferInfo* d) { return qk_image_multiply(s, r, g, b, d); };
}
// A channel drops to a multiple of its step, whose sign does not matter: 255 with -4 gives 252. A
// step of 0 gives 0. For 2-byte pixels the step is first divided by 8, rounding down, so 7 becomes
// 0 and clears the field, and -9 becomes -2, turning 31 into 30.
Call reduce(int32_t r, int32_t g, int32_t b) {
    return [=](const BufferInfo* s, const BufferInfo* d) { return qk_image_reduce(s, r, g, b, d); };
}

// The int32 limits push sums and products past 32 bits, where the rows expect wrapping: a red of 1
// plus kMax is -2^31, whose low byte is 0.
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Gives a float by its exact bits. 0x3E2AAAAB lies just above 1/6, so three times it is 0.5 +
// 2^-26 and rounds to 1; a product first rounded to float would be exactly 0.5 and round to even,
// 0. The copy through memcpy avoids reading an integer as a float through a pointer, which is
// undefined.
float from_bits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// A 2-byte pixel as its two little-endian bytes.
std::vector<uint8_t> w(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }

// Byte pixels are listed blue, green, red. A 2-byte pixel holds red in bits 11-15, green in bits
// 6-10 and blue in bits 0-4; bit 5 belongs to no field, which is why full white comes out as
// 0xFFDF.
struct Case {
    const char* what;
    Call call;
    int32_t format;
    std::vector<uint8_t> in;   // the pixel's bytes (bytes 0-2 for formats 3 and 4)
    std::vector<uint8_t> out;  // what the call writes there
};

const Case kCases[] = {
    // threshold
    {"porog equal is full", porog(200, 129, 0), 3, {0x0A, 0x80, 0xC8}, {0xFF, 0x00, 0xFF}},
    {"porog 100 -> 12, red 12", porog(100, 0, 256), 1, w(12 << 11), w(0xFFC0)},
    {"porog 100 -> 12, red 11", porog(100, 0, 256), 1, w(11 << 11), w(0x07C0)},
    {"porog zero 2-byte", porog(0, 0, 0), 2, w(0x0020), w(0xFFDF)},
    {"porog zero bytes", porog(0, 0, 0), 4, {0, 0, 0}, {255, 255, 255}},
    {"porog negative", porog(-5, kMin, -1), 3, {0, 0, 0}, {255, 255, 255}},
    {"porog 1..7 act as 0 on 2 bytes", porog(7, 1, 4), 1, w(0x0000), w(0xFFDF)},
    {"porog 1..7 on bytes", porog(7, 1, 4), 3, {3, 0, 6}, {0, 0, 0}},
    {"porog 256/248/255", porog(256, 248, 255), 1, w(0xFFFF), w(0x07DF)},
    {"porog 256 bytes", porog(256, 256, kMax), 3, {255, 255, 255}, {0, 0, 0}},
    // shift right and add
    {"shr_add b 32 sets bit 5", shr_add(0, 0, 0, 0, 0, 8), 2, w(0x001F), w(0x0020)},
    {"shr_add addend 7 -> 0", shr_add(0, 0, 0, 0, 0, 7), 2, w(0x001F), w(0x001F)},
    {"shr_add b -1", shr_add(0, 0, 0, 0, 0, -8), 1, w(0x0000), w(0xFFFF)},
    {"shr_add b -1 again", shr_add(0, 0, 0, 0, 0, -1), 2, w(0x0000), w(0xFFFF)},
    {"shr_add r -1", shr_add(0, 0, 0, -8, 0, 0), 1, w(0x0000), w(0xF800)},
    {"shr_add g -1", shr_add(0, 0, 0, 0, -8, 0), 1, w(0x0000), w(0xFFC0)},
    {"shr_add g spills", shr_add(0, 0, 0, 0, 248, 0), 1, w(0x07E0), w(0x0F80)},
    {"shr_add counts 1", shr_add(1, 1, 1, 0, 0, 0), 1, w(0xFFFF), w(0x7BCF)},
    {"shr_add counts masked", shr_add(32, 33, -1, 0, 0, 0), 1, w(0xFFFF), w(0xFBC0)},
    {"shr_add bytes", shr_add(1, 2, 3, 10, 20, -30), 3, {200, 100, 50}, {251, 45, 35}},
    {"shr_add bytes wrap", shr_add(0, 0, 0, -1, -1, -1), 3, {0, 0, 0}, {255, 255, 255}},
    {"shr_add count 8", shr_add(8, 8, 8, 0, 0, 0), 3, {255, 255, 255}, {0, 0, 0}},
    {"shr_add count 7", shr_add(7, 7, 7, 0, 0, 0), 4, {255, 255, 255}, {1, 1, 1}},
    {"shr_add 4-byte", shr_add(0, 0, 0, 100, 100, 100), 4, {200, 100, 50}, {44, 200, 150}},
    {"shr_add addend 255", shr_add(0, 0, 0, 255, 255, 255), 1, w(0x0000), w(0xFFDF)},
    {"shr_add wraps at 2^31", shr_add(0, 0, 0, kMax, 0, 0), 3, {0, 0, 1}, {0, 0, 0}},
    // shift left, add and clamp
    {"shl_add clamps to 31", shl_add(1, 1, 1, 0, 0, 0), 2, w(0xFFFF), w(0xFFDF)},
    {"shl_add -2^31 clamps to 0", shl_add(27, 27, 27, 0, 0, 0), 2, w(0x8410), w(0x0000)},
    {"shl_add addend -8", shl_add(0, 0, 0, -8, -8, -8), 2, w(0x0841), w(0x0000)},
    {"shl_add addend 7", shl_add(0, 0, 0, 7, 7, 7), 2, w(0x0841), w(0x0841)},
    {"shl_add addend 255", shl_add(0, 0, 0, 255, 255, 255), 1, w(0x0000), w(0xFFDF)},
    {"shl_add bits past 31", shl_add(31, 31, 24, 0, 0, 0), 3, {0x80, 1, 2}, {0, 0, 0}},
    {"shl_add bits past 31 plus 5", shl_add(31, 31, 24, 5, 5, 5), 3, {0x80, 1, 2}, {0, 0, 5}},
    {"shl_add addend wraps", shl_add(0, 0, 0, kMax, kMax - 1, 0), 3, {1, 1, 1}, {1, 255, 0}},
    {"shl_add 4-byte", shl_add(32, 0, 1, 0, -50, 0), 4, {100, 100, 100}, {200, 50, 100}},
    // shift right and multiply
    {"shr_multiply b 2", shr_multiply(0, 0, 0, 0, 0, 2), 2, w(0x001F), w(0x003E)},
    {"shr_multiply b 8 undivided", shr_multiply(0, 0, 0, 1, 1, 8), 2, w(0x001F), w(0x00F8)},
    {"shr_multiply b -1", shr_multiply(0, 0, 0, 0, 0, -1), 2, w(0x0001), w(0xFFFF)},
    {"shr_multiply bytes", shr_multiply(2, 1, 0, 1, 3, -1), 3, {100, 100, 100}, {156, 150, 25}},
    {"shr_multiply wraps", shr_multiply(0, 0, 0, kMax, kMin, 65536), 3, {255, 2, 255}, {0, 0, 1}},
    {"shr_multiply neutral", shr_multiply(0, 0, 0, 1, 1, 1), 1, w(0xFFFF), w(0xFFDF)},
    // multiply
    {"multiply halves to even", multiply(0.5f, 0.5f, 0.5f), 3, {1, 3, 5}, {0, 2, 2}},
    {"multiply 3.5", multiply(0.5f, 0.5f, 0.5f), 3, {7, 7, 7}, {4, 4, 4}},
    {"multiply clamps", multiply(1.5f, 1.5f, 1.5f), 3, {200, 200, 200}, {255, 255, 255}},
    {"multiply exact product",
     multiply(from_bits(0x3E2AAAAB), from_bits(0x3E2AAAAB), from_bits(0x3E2AAAAB)),
     3,
     {3, 3, 3},
     {1, 1, 1}},
    {"multiply out of range, NaN, negative", multiply(1e9f, kNaN, -1.0f), 3, {10, 10, 10}, {0, 0, 0}},
    {"multiply 2.1e9 and infinity", multiply(2.1e8f, kInf, 1e8f), 3, {10, 10, 10}, {255, 0, 255}},
    {"multiply 0 x infinity", multiply(kInf, -kInf, kInf), 4, {0, 0, 9}, {0, 0, 0}},
    {"multiply 2-byte 2.5", multiply(2.5f, 2.5f, 2.5f), 1, w(0x0841), w(0x1082)},
    {"multiply 2-byte 1.25", multiply(1.25f, 1.25f, 1.25f), 1, w(0x1083), w(0x1084)},
    {"multiply 1.0 clears bit 5", multiply(1.0f, 1.0f, 1.0f), 2, w(0xFFFF), w(0xFFDF)},
    {"multiply 0", multiply(0.0f, 0.0f, 0.0f), 4, {9, 99, 199}, {0, 0, 0}},
    // reduce
    {"reduce negative and zero steps", reduce(-4, 0, 4), 3, {7, 100, 255}, {4, 0, 252}},
    {"reduce larger steps", reduce(50, 64, 300), 3, {7, 100, 255}, {0, 64, 250}},
    {"reduce step 1", reduce(1, 1, 1), 4, {7, 100, 255}, {7, 100, 255}},
    {"reduce step -2^31", reduce(kMin, kMin, kMax), 3, {255, 128, 1}, {0, 0, 0}},
    {"reduce 2-byte 7/8/16", reduce(7, 8, 16), 2, w(0xFFFF), w(0x07DE)},
    {"reduce 2-byte negative", reduce(-1, -8, -9), 2, w(0xFFFF), w(0xFFDE)},
    {"reduce 2-byte 64", reduce(64, 64, 64), 1, w(0xFFFF), w(0xC618)},
    {"reduce 2-byte -2^28", reduce(kMin, 15, -15), 1, w(0xFFFF), w(0x07DE)},
};

// In place, and into a destination; byte 3 of a 4-byte pixel is never written.
TEST(ChannelOperations, WorkedPixels) {
    for (const Case& c : kCases) {
        for (const bool to_destination : {false, true}) {
            EXPECT_TRUE(worked_pixel(c.format, c.in, c.out, to_destination, c.call)) << c.what;
        }
    }
}

// Every operation: an unknown format or an empty region writes nothing and returns 0.
TEST(ChannelOperations, UnknownFormatAndEmptyRegionWriteNothing) {
    // One call per operation, with parameters that would alter ordinary pixels, so a stray write
    // shows up in the byte comparison.
    const Call calls[] = {porog(1, 2, 3),
                          shr_add(1, 2, 3, 4, 5, 6),
                          shl_add(1, 2, 3, 4, 5, 6),
                          shr_multiply(1, 2, 3, 4, 5, 6),
                          multiply(0.5f, 2.0f, 3.0f),
                          reduce(16, 32, 64)};
    for (size_t i = 0; i < std::size(calls); ++i) {
        // Values just outside the known formats 1 to 4, on both sides.
        for (const int32_t format : {0, 5, -1}) {
            Canvas src({3, 2, 4});
            Record rec(src, format);
            const auto before = src.snapshot();
            EXPECT_EQ(calls[i](rec.info(), nullptr), 0);
            EXPECT_TRUE(same_bytes(before, src)) << i << " format " << format;
        }
        // The first element spells out std::pair so that the type can be deduced; the bare braces
        // after it could not supply it.
        for (const auto& [width, height] : {std::pair{0, 2}, {3, 0}, {-1, 2}, {3, -5}}) {
            Canvas src({3, 2, 3});
            Canvas dst({3, 2, 3}, 5);
            Record src_rec(src, 3);
            Record dst_rec(dst, 3);
            // Only the destination's size is overwritten. The source record still describes 3 by 2
            // pixels, so an operation that took its region from the source alone would write here
            // and fail.
            dst_rec.put(QK_OFFSET_WIDTH, width);
            dst_rec.put(QK_OFFSET_HEIGHT, height);
            const auto before = dst.snapshot();
            EXPECT_EQ(calls[i](src_rec.info(), dst_rec.info()), 0);
            EXPECT_TRUE(same_bytes(before, dst)) << i << " region " << width << "x" << height;
        }
    }
}

}  // namespace
}  // namespace qktest
