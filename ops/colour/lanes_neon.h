// What the NEON rows of grey conversion and the colour matrix share: channel values as
// doubles, two lanes to a register, and the reference's rounding. Included by NEON
// sources only.
#pragma once

#include <arm_neon.h>

#include <cstdint>

namespace qk::neon_lanes {

// Quarter q (values 4q..4q+3) of 16 channel values as two pairs of doubles.
[[gnu::always_inline]] inline void quarter(uint8x16_t v, int q, float64x2_t& lo, float64x2_t& hi) {
    const uint16x8_t half = vmovl_u8(q < 2 ? vget_low_u8(v) : vget_high_u8(v));
    const uint32x4_t four = vmovl_u16(q % 2 == 0 ? vget_low_u16(half) : vget_high_u16(half));
    lo = vcvtq_f64_u64(vmovl_u32(vget_low_u32(four)));
    hi = vcvtq_f64_u64(vmovl_u32(vget_high_u32(four)));
}

// nearest() for two sums, as 32-bit lanes: halves to even by FCVTNS, and -2^31 for results
// outside int32. A NaN converts to 0 where the reference has -2^31; the byte rows store
// only the low 8 bits, which are 0 for both.
[[gnu::always_inline]] inline int32x2_t nearest2(float64x2_t s) {
    const int64x2_t n = vcvtnq_s64_f64(s);
    const uint64x2_t in_range = vandq_u64(vcgeq_s64(n, vdupq_n_s64(INT32_MIN)), vcleq_s64(n, vdupq_n_s64(INT32_MAX)));
    return vmovn_s64(vbslq_s64(in_range, n, vdupq_n_s64(INT32_MIN)));
}

// The low 8 bits of sixteen 32-bit lanes.
[[gnu::always_inline]] inline uint8x16_t low_bytes(const int32x4_t (&y)[4]) {
    const int16x8_t lo = vcombine_s16(vmovn_s32(y[0]), vmovn_s32(y[1]));
    const int16x8_t hi = vcombine_s16(vmovn_s32(y[2]), vmovn_s32(y[3]));
    return vreinterpretq_u8_s8(vcombine_s8(vmovn_s16(lo), vmovn_s16(hi)));
}

}  // namespace qk::neon_lanes
