// The tone curves through the public functions: the reference values of the circular
// curves, the worked pixels and edge cases of all five as one table, in place and into a
// destination. The same tables run against the DLL under Wine and the Linux library.
#include <functional>

#include "support.h"

namespace qktest {
namespace {

using Call = std::function<int32_t(const BufferInfo* src, const BufferInfo* dst)>;

// The parameters are captured by value because the returned Call runs after this function has
// ended. They are given as r, g, b while the byte cases list a pixel as b, g, r, so the first byte
// of a case answers to the third parameter. The expected values equal the top value minus vystup's
// result: for 16 of 31 at 90 that is 31 - 22 = 9.
Call vpadina(float r, float g, float b) {
    return [=](const BufferInfo* s, const BufferInfo* d) { return qk_image_vpadina(s, r, g, b, d); };
}
// The expected values follow a sine whose angle in degrees is parameter * channel / top, scaled
// back to the top value. For 16 of 31 at 90 the angle is about 46.5 degrees and 31 * sin of it
// about 22.5, just under the half, which gives 22.
Call vystup(float r, float g, float b) {
    return [=](const BufferInfo* s, const BufferInfo* d) { return qk_image_vystup(s, r, g, b, d); };
}
// The expected values fit the channel plus half of vystup's result, with the fraction of the half
// dropped. For 16 of 31 at 90 that is 16 + 22 / 2 = 27. At 360 vystup gives -3, the half is -1 and
// the field becomes 15.
Call izgib(float r, float g, float b) {
    return [=](const BufferInfo* s, const BufferInfo* d) { return qk_image_izgib(s, r, g, b, d); };
}
// Defined above kCases because the table copies these objects while it is initialised. The
// expected values follow a circular arc, top - sqrt(top * top - c * c), rounded: for 16 of 31, 31
// - sqrt(961 - 256) is about 4.4 and gives 4.
const Call quadrat = [](const BufferInfo* s, const BufferInfo* d) { return qk_image_quadrat(s, d); };
// The same arc taken from the complement of the channel, sqrt(top * top - (top - c) * (top - c)).
// For 16 of 31 the complement is 15, and sqrt(961 - 225) is about 27.1, so 27.
const Call quadrat2 = [](const BufferInfo* s, const BufferInfo* d) { return qk_image_quadrat2(s, d); };

// Low byte first, as a little-endian 2-byte pixel lies in memory: w(0x8410) is {0x10, 0x84}.
std::vector<uint8_t> w(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }

struct Case {
    const char* what;
    Call call;
    int32_t format;
    // Two bytes from w() for formats 1 and 2, and b, g, r for formats 3 and 4. The fourth byte of
    // format 4 is not listed.
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;
};

// Five-bit fields start at bits 11, 6 and 0, and bit 5 belongs to none. Results are not clamped:
// izgib at 90 turns 31 into 46, and 46 << 11 | 46 << 6 | 46 cut to 16 bits is 0x7BAE, with bits
// run into the neighbouring fields. A byte wraps instead, so 273 is stored as 273 - 256 = 17.
const Case kCases[] = {
    // circular curves
    {"quadrat 16", quadrat, 1, w(0x8410), w(0x2104)},
    {"quadrat2 16 complemented to 15", quadrat2, 1, w(0x8410), w(0xDEDB)},
    {"quadrat bytes", quadrat, 3, {0, 100, 255}, {0, 20, 255}},
    {"quadrat2 bytes", quadrat2, 3, {10, 128, 200}, {71, 221, 249}},
    {"quadrat 0", quadrat, 2, w(0x0000), w(0x0000)},
    {"quadrat2 0", quadrat2, 2, w(0x0000), w(0x0000)},
    {"quadrat all ones", quadrat, 1, w(0xFFFF), w(0xFFDF)},
    {"quadrat2 all ones", quadrat2, 2, w(0xFFFF), w(0xFFDF)},
    {"quadrat bit 5 alone", quadrat, 1, w(0x0020), w(0x0000)},
    {"quadrat2 bit 5 alone", quadrat2, 1, w(0x0020), w(0x0000)},
    {"quadrat 4-byte ends", quadrat, 4, {0, 255, 128}, {0, 255, 34}},
    {"quadrat2 4-byte ends", quadrat2, 4, {255, 0, 1}, {255, 0, 23}},
    // sine curves, parameters (90, 180, 45)
    {"vpadina 16", vpadina(90, 180, 45), 1, w(0x8410), w(0x4813)},
    {"vystup 16", vystup(90, 180, 45), 1, w(0x8410), w(0xB7CC)},
    {"izgib 16", izgib(90, 180, 45), 1, w(0x8410), w(0xDFD6)},
    {"vpadina 31", vpadina(90, 180, 45), 2, w(0xFFFF), w(0x07C9)},
    {"vystup 31", vystup(90, 180, 45), 2, w(0xFFFF), w(0xF816)},
    {"izgib 31 spills", izgib(90, 180, 45), 1, w(0xFFFF), w(0x77EA)},
    {"vpadina bytes", vpadina(90, 180, 45), 3, {200, 100, 50}, {108, 15, 178}},
    {"vystup bytes", vystup(90, 180, 45), 3, {200, 100, 50}, {147, 240, 77}},
    {"izgib bytes 273 -> 17", izgib(90, 180, 45), 4, {200, 100, 50}, {17, 220, 88}},
    // black, whatever the parameters
    {"vpadina black", vpadina(37.5f, -200, 1000), 1, w(0x0000), w(0xFFDF)},
    {"vpadina black bytes", vpadina(37.5f, -200, 1000), 3, {0, 0, 0}, {255, 255, 255}},
    {"vystup black", vystup(37.5f, -200, 1000), 2, w(0x0000), w(0x0000)},
    {"izgib black bytes", izgib(37.5f, -200, 1000), 4, {0, 0, 0}, {0, 0, 0}},
    // parameters 0
    {"vpadina 0", vpadina(0, 0, 0), 1, w(0x8410), w(0xFFDF)},
    {"vystup 0", vystup(0, 0, 0), 3, {1, 128, 255}, {0, 0, 0}},
    {"izgib 0 is the identity", izgib(0, 0, 0), 3, {1, 128, 255}, {1, 128, 255}},
    {"izgib 0 clears bit 5", izgib(0, 0, 0), 1, w(0xFFFF), w(0xFFDF)},
    // parameter 90 at the top
    {"vystup 90 top", vystup(90, 90, 90), 1, w(0xFFFF), w(0xFFDF)},
    {"vystup 90 top bytes", vystup(90, 90, 90), 3, {255, 255, 255}, {255, 255, 255}},
    {"vpadina 90 top", vpadina(90, 90, 90), 2, w(0xFFFF), w(0x0000)},
    {"vpadina 90 top bytes", vpadina(90, 90, 90), 4, {255, 255, 255}, {0, 0, 0}},
    {"izgib 90 spills everywhere", izgib(90, 90, 90), 1, w(0xFFFF), w(0x7BAE)},
    // parameter 180 at both ends
    {"vystup 180 ends", vystup(180, 180, 180), 3, {0, 255, 255}, {0, 0, 0}},
    {"vystup 180 top", vystup(180, 180, 180), 1, w(0xFFFF), w(0x0000)},
    {"vpadina 180 ends", vpadina(180, 180, 180), 3, {0, 255, 0}, {255, 255, 255}},
    {"vpadina 180 top", vpadina(180, 180, 180), 2, w(0xFFFF), w(0xFFDF)},
    // parameter 360: just under a full turn at the top
    {"vpadina 360 computes 256", vpadina(360, 360, 360), 3, {255, 255, 255}, {0, 0, 0}},
    {"vystup 360 computes -1", vystup(360, 360, 360), 4, {255, 255, 255}, {255, 255, 255}},
    {"vystup 360 negative fields", vystup(360, 360, 360), 1, w(0x8410), w(0xFFFD)},
    {"izgib 360 top", izgib(360, 360, 360), 1, w(0xFFFF), w(0xFFDF)},
    {"izgib 360 middle", izgib(360, 360, 360), 2, w(0x8410), w(0x7BCF)},
    // negative parameters mirror the angle
    {"vystup -90 gives -181", vystup(-90, -90, -90), 3, {128, 128, 128}, {75, 75, 75}},
};

// EXPECT rather than ASSERT lets the remaining cases run after a failure, and c.what tells which
// one failed.
TEST(ToneCurves, WorkedPixels) {
    for (const Case& c : kCases) {
        for (const bool to_destination : {false, true}) {
            EXPECT_TRUE(worked_pixel(c.format, c.in, c.out, to_destination, c.call)) << c.what;
        }
    }
}

// All 32 five-bit values, as a row of 2-byte pixels with r = g = b = c.
TEST(ToneCurves, CircularFiveBitReference) {
    const int kQuadrat[32] = {0, 0, 0, 0, 0, 0, 1, 1,  1,  1,  2,  2,  2,  3,  3,  4,
                              4, 5, 6, 7, 7, 8, 9, 10, 11, 13, 14, 16, 18, 20, 23, 31};
    const int kQuadrat2[32] = {0,  8,  11, 13, 15, 17, 18, 20, 21, 22, 23, 24, 24, 25, 26, 27,
                               27, 28, 28, 29, 29, 29, 30, 30, 30, 30, 31, 31, 31, 31, 31, 31};
    // The arrays decay to plain pointers inside the tuples, so their length is lost and both must
    // hold 32 entries for values[c] below.
    for (const auto& [call, values, name] :
         {std::tuple{quadrat, kQuadrat, "quadrat"}, std::tuple{quadrat2, kQuadrat2, "quadrat2"}}) {
        for (const int32_t format : {1, 2}) {
            Canvas src({32, 1, 2});
            for (int c = 0; c < 32; ++c) {
                // The 0x20 sets the spare bit 5, which the expected word lacks, so the test also
                // requires that bit to be cleared. For c = 1 the input is 0x0861, and quadrat2
                // must give 8 in each field, 0x4208.
                const auto word = static_cast<uint16_t>((c << 11) | (c << 6) | c | 0x20);
                std::memcpy(src.pixel(c, 0), &word, 2);
            }
            Record rec(src, format);
            ASSERT_EQ(call(rec.info(), nullptr), 0);
            for (int c = 0; c < 32; ++c) {
                uint16_t got;
                std::memcpy(&got, src.pixel(c, 0), 2);
                const int v = values[c];
                EXPECT_EQ(got, (v << 11) | (v << 6) | v) << name << " c = " << c;
            }
        }
    }
}

// The byte samples, and every byte value against the diagonal: quadrat never raises a
// channel, quadrat2 never lowers one.
TEST(ToneCurves, CircularBytes) {
    const struct {
        int c, quadrat, quadrat2;
    } samples[] = {
        {0, 0, 0},      {1, 0, 23},     {2, 0, 32},      {16, 1, 89},     {64, 8, 169},    {100, 20, 202},
        {128, 34, 221}, {200, 97, 249}, {250, 205, 255}, {254, 232, 255}, {255, 255, 255},
    };
    for (const int32_t format : {3, 4}) {
        const int bpp = bytes_per_pixel(format);
        Canvas low({256, 1, bpp});
        // The column number is the channel value, so the checks below can use c both as position
        // and as input.
        for (int c = 0; c < 256; ++c) {
            uint8_t* px = low.pixel(c, 0);
            px[0] = px[1] = px[2] = static_cast<uint8_t>(c);
        }
        // Copied before either call, so both curves start from the same ramp.
        Canvas high = low;
        Record low_rec(low, format);
        Record high_rec(high, format);
        ASSERT_EQ(qk_image_quadrat(low_rec.info(), nullptr), 0);
        ASSERT_EQ(qk_image_quadrat2(high_rec.info(), nullptr), 0);
        for (int c = 0; c < 256; ++c) {
            for (int b = 0; b < 3; ++b) {
                ASSERT_LE(low.pixel(c, 0)[b], c) << "format " << format;
                ASSERT_GE(high.pixel(c, 0)[b], c) << "format " << format;
            }
        }
        // All three bytes of a pixel started equal, so one channel is enough for the exact values:
        // g for quadrat and r for quadrat2.
        for (const auto& s : samples) {
            EXPECT_EQ(low.pixel(s.c, 0)[1], s.quadrat) << "quadrat " << s.c;
            EXPECT_EQ(high.pixel(s.c, 0)[2], s.quadrat2) << "quadrat2 " << s.c;
        }
    }
}

}  // namespace
}  // namespace qktest
