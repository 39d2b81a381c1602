#include "engine/closed_neon.h"

#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

#include "engine/closed_lanes.h"

namespace qk {

namespace {

using Formula = ClosedBytes::Formula;

struct Constants {
    uint16x8_t a, b, c;
    float32x4_t factor;
};

Constants constants_of(const ClosedBytes& form, int channel) {
    const ClosedBytes::Channel& k = form.channel[channel];
    return {vdupq_n_u16(k.a), vdupq_n_u16(k.b), vdupq_n_u16(k.c), vdupq_n_f32(form.factor[channel])};
}

// Eight values of 0..255 in 16-bit lanes.
template <Formula F>
[[gnu::always_inline]] inline uint16x8_t lanes(uint16x8_t x, const Constants& k) {
    if constexpr (F == Formula::AtLeast) {
        return vandq_u16(vcgeq_u16(x, k.a), k.b);
    } else if constexpr (F == Formula::ShiftRightAdd) {
        return vaddq_u16(vshrq_n_u16(vmulq_u16(x, k.a), 8), k.b);
    } else if constexpr (F == Formula::ShiftRightMultiply) {
        return vmulq_u16(vshrq_n_u16(vmulq_u16(x, k.a), 8), k.b);
    } else if constexpr (F == Formula::ShiftLeftAdd) {
        // the product on 16 bits read as signed, the addend added with signed saturation
        const int16x8_t v = vqaddq_s16(vreinterpretq_s16_u16(vmulq_u16(x, k.a)), vreinterpretq_s16_u16(k.b));
        return vreinterpretq_u16_s16(vminq_s16(vmaxq_s16(v, vdupq_n_s16(0)), vdupq_n_s16(255)));
    } else {  // Multiple: the high half of x * a, or x where c = 0xFFFF, times b
        const uint16x8_t high = vcombine_u16(vshrn_n_u32(vmull_u16(vget_low_u16(x), vget_low_u16(k.a)), 16),
                                             vshrn_n_u32(vmull_u16(vget_high_u16(x), vget_high_u16(k.a)), 16));
        return vmulq_u16(vaddq_u16(high, vandq_u16(x, k.c)), k.b);
    }
}

// Four values times the factor in single precision, to nearest with halves to even, then
// clamped to 0..255 as float_product does: from 2^31 on (where the conversion saturates to
// INT32_MAX, which no float product lands on) 0, as for NaN.
[[gnu::always_inline]] inline int32x4_t product4(uint32x4_t x, float32x4_t factor) {
    const int32x4_t n = vcvtnq_s32_f32(vmulq_f32(vcvtq_f32_u32(x), factor));
    return vbslq_s32(vceqq_s32(n, vdupq_n_s32(INT32_MAX)), vdupq_n_s32(0), n);
}

template <Formula F>
[[gnu::always_inline]] inline uint8x16_t channel16(uint8x16_t v, const Constants& k) {
    const uint16x8_t lo = vmovl_u8(vget_low_u8(v)), hi = vmovl_u8(vget_high_u8(v));
    if constexpr (F == Formula::FloatProduct) {
        const uint16x8_t p_lo = vcombine_u16(vqmovun_s32(product4(vmovl_u16(vget_low_u16(lo)), k.factor)),
                                             vqmovun_s32(product4(vmovl_u16(vget_high_u16(lo)), k.factor)));
        const uint16x8_t p_hi = vcombine_u16(vqmovun_s32(product4(vmovl_u16(vget_low_u16(hi)), k.factor)),
                                             vqmovun_s32(product4(vmovl_u16(vget_high_u16(hi)), k.factor)));
        return vcombine_u8(vqmovn_u16(p_lo), vqmovn_u16(p_hi));
    } else {
        return vcombine_u8(vmovn_u16(lanes<F>(lo, k)), vmovn_u16(lanes<F>(hi, k)));  // the low bytes
    }
}

// Byte 3 of 4-byte pixels as the target holds it: in place as loaded, into another buffer
// (Apart) the destination's own, loaded first.
template <Formula F, int Bytes, bool Apart>
int32_t row(const ClosedBytes& form, const uint8_t* src, uint8_t* dst, int32_t width) {
    const Constants b = constants_of(form, 0), g = constants_of(form, 1), r = constants_of(form, 2);
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const size_t at = Bytes * size_t(x);
        if constexpr (Bytes == 3) {
            const uint8x16x3_t v = vld3q_u8(src + at);
            vst3q_u8(dst + at, {{channel16<F>(v.val[0], b), channel16<F>(v.val[1], g), channel16<F>(v.val[2], r)}});
        } else {
            const uint8x16x4_t v = vld4q_u8(src + at);
            const uint8x16_t spare = Apart ? vld4q_u8(dst + at).val[3] : v.val[3];
            vst4q_u8(dst + at,
                     {{channel16<F>(v.val[0], b), channel16<F>(v.val[1], g), channel16<F>(v.val[2], r), spare}});
        }
    }
    return x;
}

template <int Bytes>
int32_t row_of(const ClosedBytes& form, const uint8_t* src, uint8_t* dst, int32_t width) {
    return closed_lanes::with_formula(form.formula, [&](auto formula) {
        if constexpr (Bytes == 3) return row<formula(), 3, false>(form, src, dst, width);
        else if (src == dst) return row<formula(), 4, false>(form, src, dst, width);
        else return row<formula(), 4, true>(form, src, dst, width);
    });
}

}  // namespace

int32_t closed3_row_neon(const ClosedBytes& form, const uint8_t* src, uint8_t* dst, int32_t width) {
    return row_of<3>(form, src, dst, width);
}
int32_t closed4_row_neon(const ClosedBytes& form, const uint8_t* src, uint8_t* dst, int32_t width) {
    return row_of<4>(form, src, dst, width);
}

}  // namespace qk
