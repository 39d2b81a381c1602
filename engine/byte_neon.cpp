#include "engine/byte_neon.h"

#include <arm_neon.h>

#include <cstddef>

namespace qk {

namespace {

struct Table256 {
    uint8x16x4_t q[4];  // entries 0-63, 64-127, 128-191, 192-255
};

Table256 load_table(const uint8_t* t) {
    return {{vld1q_u8_x4(t), vld1q_u8_x4(t + 64), vld1q_u8_x4(t + 128), vld1q_u8_x4(t + 192)}};
}

// vqtbl gives 0 for an index past its 64 entries and vqtbx leaves the lane as it was; the
// index less 64 (modulo 256) selects the next quarter, so each lane is set exactly once.
inline uint8x16_t look(const Table256& t, uint8x16_t i) {
    const uint8x16_t quarter = vdupq_n_u8(64);
    uint8x16_t r = vqtbl4q_u8(t.q[0], i);
    i = vsubq_u8(i, quarter);
    r = vqtbx4q_u8(r, t.q[1], i);
    i = vsubq_u8(i, quarter);
    r = vqtbx4q_u8(r, t.q[2], i);
    i = vsubq_u8(i, quarter);
    return vqtbx4q_u8(r, t.q[3], i);
}

}  // namespace

int32_t byte3_row_neon(const NeonByteTables& t, const uint8_t* src, uint8_t* dst, int32_t width) {
    const Table256 b = load_table(t.b), g = load_table(t.g), r = load_table(t.r);
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        uint8x16x3_t v = vld3q_u8(src + 3 * size_t(x));
        v.val[0] = look(b, v.val[0]);
        v.val[1] = look(g, v.val[1]);
        v.val[2] = look(r, v.val[2]);
        vst3q_u8(dst + 3 * size_t(x), v);
    }
    return x;
}

namespace {

// Byte 3 as the target holds it: in place as loaded, into another buffer (Apart) the
// destination's own, loaded first. One loop each: in place takes no second load.
template <bool Apart>
int32_t byte4_row(const NeonByteTables& t, const uint8_t* src, uint8_t* dst, int32_t width) {
    const Table256 b = load_table(t.b), g = load_table(t.g), r = load_table(t.r);
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const size_t at = 4 * size_t(x);
        const uint8x16x4_t v = vld4q_u8(src + at);
        const uint8x16_t spare = Apart ? vld4q_u8(dst + at).val[3] : v.val[3];
        vst4q_u8(dst + at, {{look(b, v.val[0]), look(g, v.val[1]), look(r, v.val[2]), spare}});
    }
    return x;
}

}  // namespace

int32_t byte4_row_neon(const NeonByteTables& t, const uint8_t* src, uint8_t* dst, int32_t width) {
    return src == dst ? byte4_row<false>(t, src, dst, width) : byte4_row<true>(t, src, dst, width);
}

int32_t same3_row_neon(const uint8_t* t, const uint8_t* src, uint8_t* dst, int32_t width) {
    const Table256 s = load_table(t);
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        uint8x16x3_t v = vld1q_u8_x3(src + 3 * size_t(x));
        v.val[0] = look(s, v.val[0]);
        v.val[1] = look(s, v.val[1]);
        v.val[2] = look(s, v.val[2]);
        vst1q_u8_x3(dst + 3 * size_t(x), v);
    }
    return x;
}

// A word's bytes split by vld2q: low holds g1 g0, the spare bit and b4..b0 (bits 7-0),
// high r4..r0 g4 g3 g2.
int32_t field_row_neon(const FieldBytes& t, const uint8_t* src, uint8_t* dst, int32_t width) {
    uint8x16x2_t low[3], high[3];
    for (int f = 0; f < 3; ++f) {
        low[f] = vld1q_u8_x2(t.low[f]);
        high[f] = vld1q_u8_x2(t.high[f]);
    }
    const uint8x16_t five = vdupq_n_u8(31);
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        uint8x16x2_t v = vld2q_u8(src + 2 * size_t(x));
        const uint8x16_t b = vandq_u8(v.val[0], five);
        const uint8x16_t g = vandq_u8(vorrq_u8(vshrq_n_u8(v.val[0], 6), vshlq_n_u8(v.val[1], 2)), five);
        const uint8x16_t r = vshrq_n_u8(v.val[1], 3);
        v.val[0] = vorrq_u8(vorrq_u8(vqtbl2q_u8(low[0], r), vqtbl2q_u8(low[1], g)), vqtbl2q_u8(low[2], b));
        v.val[1] = vorrq_u8(vorrq_u8(vqtbl2q_u8(high[0], r), vqtbl2q_u8(high[1], g)), vqtbl2q_u8(high[2], b));
        vst2q_u8(dst + 2 * size_t(x), v);
    }
    return x;
}

}  // namespace qk
