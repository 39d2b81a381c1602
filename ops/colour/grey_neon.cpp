// The NEON row of grey conversion for byte pixels: 16 pixels a step, split into channels
// by vld3q/vld4q, each channel value widened to a double, and the sum formed with the
// reference's double operations in its order, two lanes at a time:
//   S = (RedKoef * r + GreenKoef * g) + BlueKoef * b   (each product exact)
// then rounded to nearest, halves to even, by FCVTNS to 64 bits; a result outside int32
// becomes -2^31 as the reference's conversion gives. So each pixel is the reference's bit
// for bit. Byte 3 of 4-byte pixels goes back as the target held it: in place as loaded,
// into another buffer from the destination's own pixels, loaded first.
#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

#include "ops/colour/grey.h"
#include "ops/colour/lanes_neon.h"

namespace qk {

namespace {

using namespace neon_lanes;

struct Weights {
    float64x2_t r, g, b;
};

// The low 8 bits of min(nearest(S), 255) for 16 pixels.
[[gnu::always_inline]] inline uint8x16_t grey16(const Weights& w, uint8x16_t r8, uint8x16_t g8, uint8x16_t b8) {
    int32x4_t y[4];
    for (int q = 0; q < 4; ++q) {
        float64x2_t r[2], g[2], b[2];
        quarter(r8, q, r[0], r[1]);
        quarter(g8, q, g[0], g[1]);
        quarter(b8, q, b[0], b[1]);
        int32x2_t n[2];
        for (int h = 0; h < 2; ++h)
            n[h] = nearest2(vaddq_f64(vaddq_f64(vmulq_f64(w.r, r[h]), vmulq_f64(w.g, g[h])), vmulq_f64(w.b, b[h])));
        y[q] = vminq_s32(vcombine_s32(n[0], n[1]), vdupq_n_s32(255));
    }
    return low_bytes(y);
}

}  // namespace

template <class Pixel>
int32_t grey_row_neon(const uint8_t* src, uint8_t* dst, int32_t width, const GreyWeights& gw) {
    static_assert(Pixel::bytes == 3 || Pixel::bytes == 4);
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
            vst4q_u8(dst + at, {{y, y, y, src == dst ? v.val[3] : vld4q_u8(dst + at).val[3]}});
        }
    }
    return x;
}

template int32_t grey_row_neon<Pixel24>(const uint8_t*, uint8_t*, int32_t, const GreyWeights&);
template int32_t grey_row_neon<Pixel32>(const uint8_t*, uint8_t*, int32_t, const GreyWeights&);

}  // namespace qk
