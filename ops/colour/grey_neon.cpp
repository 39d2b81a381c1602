// The NEON row of grey conversion for byte pixels: 16 pixels a step, split into channels
// by vld3q/vld4q, each channel value widened to a double, and the sum formed with the
// reference's double operations in its order, two lanes at a time:
//   S = (RedKoef * r + GreenKoef * g) + BlueKoef * b   (each product exact)
// then rounded to nearest, halves to even, by FCVTNS to 64 bits; a result outside int32
// becomes -2^31 as the reference's conversion gives. So each pixel is the reference's bit
// for bit. 4-byte pixels are done in place only, byte 3 stored back as
// loaded; into another buffer the row leaves them to the reference.
#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

#include "ops/colour/grey.h"

namespace qk {

namespace {

struct Weights {
    float64x2_t r, g, b;
};

// Lanes 2k, 2k+1 of a channel's 16 values as doubles, k = 0..7.
[[gnu::always_inline]] inline void widen(uint8x16_t v, float64x2_t (&d)[8]) {
    const uint16x8_t lo = vmovl_u8(vget_low_u8(v)), hi = vmovl_u8(vget_high_u8(v));
    const uint32x4_t q[4] = {vmovl_u16(vget_low_u16(lo)), vmovl_u16(vget_high_u16(lo)), vmovl_u16(vget_low_u16(hi)),
                             vmovl_u16(vget_high_u16(hi))};
    for (int i = 0; i < 4; ++i) {
        d[2 * i] = vcvtq_f64_u64(vmovl_u32(vget_low_u32(q[i])));
        d[2 * i + 1] = vcvtq_f64_u64(vmovl_u32(vget_high_u32(q[i])));
    }
}

// nearest(S) for two sums, as 32-bit lanes, but for NaN, which FCVTNS makes 0 where the
// reference has -2^31: both end in the byte 0 (and below the clamp).
[[gnu::always_inline]] inline int32x2_t nearest2(float64x2_t s) {
    const int64x2_t n = vcvtnq_s64_f64(s);
    const uint64x2_t in_range = vandq_u64(vcgeq_s64(n, vdupq_n_s64(INT32_MIN)), vcleq_s64(n, vdupq_n_s64(INT32_MAX)));
    return vmovn_s64(vbslq_s64(in_range, n, vdupq_n_s64(INT32_MIN)));
}

// The low 8 bits of min(nearest(S), 255) for 16 pixels.
[[gnu::always_inline]] inline uint8x16_t grey16(const Weights& w, uint8x16_t r8, uint8x16_t g8, uint8x16_t b8) {
    float64x2_t r[8], g[8], b[8];
    widen(r8, r);
    widen(g8, g);
    widen(b8, b);
    int32x4_t y[4];
    for (int i = 0; i < 4; ++i) {
        const float64x2_t s0 = vaddq_f64(vaddq_f64(vmulq_f64(w.r, r[2 * i]), vmulq_f64(w.g, g[2 * i])), vmulq_f64(w.b, b[2 * i]));
        const float64x2_t s1 =
            vaddq_f64(vaddq_f64(vmulq_f64(w.r, r[2 * i + 1]), vmulq_f64(w.g, g[2 * i + 1])), vmulq_f64(w.b, b[2 * i + 1]));
        y[i] = vminq_s32(vcombine_s32(nearest2(s0), nearest2(s1)), vdupq_n_s32(255));
    }
    const int16x8_t lo = vcombine_s16(vmovn_s32(y[0]), vmovn_s32(y[1]));
    const int16x8_t hi = vcombine_s16(vmovn_s32(y[2]), vmovn_s32(y[3]));
    return vreinterpretq_u8_s8(vcombine_s8(vmovn_s16(lo), vmovn_s16(hi)));
}

}  // namespace

template <class Pixel>
int32_t grey_row_neon(const uint8_t* src, uint8_t* dst, int32_t width, const GreyWeights& gw) {
    static_assert(Pixel::bytes == 3 || Pixel::bytes == 4);
    if (Pixel::bytes == 4 && src != dst) return 0;
    const Weights w{vdupq_n_f64(gw.red), vdupq_n_f64(gw.green), vdupq_n_f64(gw.blue)};
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const size_t at = size_t(x) * Pixel::bytes;
        if constexpr (Pixel::bytes == 3) {
            const uint8x16x3_t v = vld3q_u8(src + at);
            const uint8x16_t y = grey16(w, v.val[2], v.val[1], v.val[0]);
            vst3q_u8(dst + at, {{y, y, y}});
        } else {
            const uint8x16x4_t v = vld4q_u8(src + at);
            const uint8x16_t y = grey16(w, v.val[2], v.val[1], v.val[0]);
            vst4q_u8(dst + at, {{y, y, y, v.val[3]}});
        }
    }
    return x;
}

template int32_t grey_row_neon<Pixel24>(const uint8_t*, uint8_t*, int32_t, const GreyWeights&);
template int32_t grey_row_neon<Pixel32>(const uint8_t*, uint8_t*, int32_t, const GreyWeights&);

}  // namespace qk
