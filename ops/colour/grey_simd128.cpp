// Grey conversion's SIMD128 row: the reference's double operations in its order, four
// pixels a step (two per instruction), so every result is the reference's.
#include "ops/colour/grey.h"
#include "ops/colour/lanes_simd128.h"

namespace qk {

template <class Pixel>
int32_t grey_row_simd128(const uint8_t* src, uint8_t* dst, int32_t width, const GreyWeights& w) {
    using namespace lanes128;
    const v128_t wr = wasm_f64x2_splat(w.red), wg = wasm_f64x2_splat(w.green), wb = wasm_f64x2_splat(w.blue);
    const v128_t top = wasm_i32x4_splat(Pixel::top);
    // (RedKoef * r + GreenKoef * g) + BlueKoef * b
    const auto sum = [&](v128_t r, v128_t g, v128_t b) {
        return wasm_f64x2_add(wasm_f64x2_add(wasm_f64x2_mul(wr, r), wasm_f64x2_mul(wg, g)), wasm_f64x2_mul(wb, b));
    };
    int32_t x = 0;
    for (; x + 4 <= width; x += 4) {
        const size_t at = size_t(x) * Pixel::bytes;
        const Rgb c = load4<Pixel>(src + at);
        const v128_t y = wasm_i32x4_min(
            nearest4(sum(low_f64(c.r), low_f64(c.g), low_f64(c.b)), sum(high_f64(c.r), high_f64(c.g), high_f64(c.b))),
            top);
        store4<Pixel>(dst + at, {y, y, y});
    }
    return x;
}

template int32_t grey_row_simd128<PixelBgr<3>>(const uint8_t*, uint8_t*, int32_t, const GreyWeights&);
template int32_t grey_row_simd128<PixelBgr<4>>(const uint8_t*, uint8_t*, int32_t, const GreyWeights&);

}  // namespace qk
