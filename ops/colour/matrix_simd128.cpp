// The colour matrix's SIMD128 row: the reference's double operations in its order, four
// pixels a step (two per instruction), so every result is the reference's.
#include "ops/colour/matrix.h"
#include "ops/colour/lanes_simd128.h"

namespace qk {

template <class Pixel>
int32_t matrix_row_simd128(const uint8_t* src, uint8_t* dst, int32_t width, const Matrix& m) {
    using namespace lanes128;
    v128_t k[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) k[i][j] = wasm_f64x2_splat(m.k[i][j]);
    // (r * k_i1 + g * k_i2) + b * k_i3
    const auto sum = [](const v128_t(&row)[3], v128_t r, v128_t g, v128_t b) {
        return wasm_f64x2_add(wasm_f64x2_add(wasm_f64x2_mul(r, row[0]), wasm_f64x2_mul(g, row[1])),
                              wasm_f64x2_mul(b, row[2]));
    };
    int32_t x = 0;
    for (; x + 4 <= width; x += 4) {
        const size_t at = size_t(x) * Pixel::bytes;
        const Rgb c = load4<Pixel>(src + at);
        const v128_t rl = low_f64(c.r), gl = low_f64(c.g), bl = low_f64(c.b);
        const v128_t rh = high_f64(c.r), gh = high_f64(c.g), bh = high_f64(c.b);
        store4<Pixel>(dst + at, {nearest4(sum(k[0], rl, gl, bl), sum(k[0], rh, gh, bh)),
                                 nearest4(sum(k[1], rl, gl, bl), sum(k[1], rh, gh, bh)),
                                 nearest4(sum(k[2], rl, gl, bl), sum(k[2], rh, gh, bh))});
    }
    return x;
}

template int32_t matrix_row_simd128<PixelBgr<3>>(const uint8_t*, uint8_t*, int32_t, const Matrix&);
template int32_t matrix_row_simd128<PixelBgr<4>>(const uint8_t*, uint8_t*, int32_t, const Matrix&);

}  // namespace qk
