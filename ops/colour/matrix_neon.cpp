// The NEON row of the colour matrix for byte pixels: 16 pixels a step, split into channels
// by vld3q/vld4q, each new channel the reference's sum of double products in its order,
//   (r * Koef_i1 + g * Koef_i2) + b * Koef_i3   (each product exact)
// two lanes at a time, rounded as the reference rounds (lanes_neon.h), its low 8 bits
// stored. Byte 3 of 4-byte pixels goes back as the target held it: in place as loaded,
// into another buffer from the destination's own pixels, loaded first.
#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

#include "ops/colour/lanes_neon.h"
#include "ops/colour/matrix.h"

namespace qk {

namespace {

using namespace neon_lanes;

struct Coefficients {
    float64x2_t k[3][3];
};

// New r, g and b (out[0..2]) of 16 pixels.
[[gnu::always_inline]] inline void matrix16(const Coefficients& m, uint8x16_t r8, uint8x16_t g8, uint8x16_t b8,
                                            uint8x16_t (&out)[3]) {
    int32x4_t y[3][4];
#pragma GCC unroll 4
    for (int q = 0; q < 4; ++q) {
        float64x2_t r[2], g[2], b[2];
        quarter(r8, q, r[0], r[1]);
        quarter(g8, q, g[0], g[1]);
        quarter(b8, q, b[0], b[1]);
        for (int i = 0; i < 3; ++i) {
            int32x2_t n[2];
            for (int h = 0; h < 2; ++h)
                n[h] = nearest2(vaddq_f64(vaddq_f64(vmulq_f64(r[h], m.k[i][0]), vmulq_f64(g[h], m.k[i][1])),
                                          vmulq_f64(b[h], m.k[i][2])));
            y[i][q] = vcombine_s32(n[0], n[1]);
        }
    }
    for (int i = 0; i < 3; ++i) out[i] = low_bytes(y[i]);
}

}  // namespace

template <class Pixel>
int32_t matrix_row_neon(const uint8_t* src, uint8_t* dst, int32_t width, const Matrix& mk) {
    static_assert(Pixel::bytes == 3 || Pixel::bytes == 4);
    Coefficients m;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m.k[i][j] = vdupq_n_f64(mk.k[i][j]);
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const size_t at = size_t(x) * Pixel::bytes;
        uint8x16_t out[3];
        if constexpr (Pixel::bytes == 3) {
            const uint8x16x3_t v = vld3q_u8(src + at);
            matrix16(m, v.val[2], v.val[1], v.val[0], out);
            vst3q_u8(dst + at, {{out[2], out[1], out[0]}});
        } else {
            const uint8x16x4_t v = vld4q_u8(src + at);
            matrix16(m, v.val[2], v.val[1], v.val[0], out);
            vst4q_u8(dst + at, {{out[2], out[1], out[0], src == dst ? v.val[3] : vld4q_u8(dst + at).val[3]}});
        }
    }
    return x;
}

template int32_t matrix_row_neon<Pixel24>(const uint8_t*, uint8_t*, int32_t, const Matrix&);
template int32_t matrix_row_neon<Pixel32>(const uint8_t*, uint8_t*, int32_t, const Matrix&);

}  // namespace qk
