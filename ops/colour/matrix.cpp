/*
 * Applies the 3 x 3 colour matrix to one row of pixels. Three stages share the position x: the
 * AVX2 row where it is enabled, then SSE2 steps of four pixels, then matrix_pixel for the rest.
 * Each stage starts where the last one stopped, so the pixels are written once, from left to
 * right.
 */
#include "ops/colour/matrix.h"

#include "ops/colour/cross_avx2.h"
#include "ops/colour/lanes.h"

namespace qk {

#if defined(__SSE2__)
namespace {

struct MatrixRow {
    __m128d r, g, b;
};

// Red and green are added before blue, as in matrix_channel; another order could round a double
// sum differently.
inline __m128d row_sum(const MatrixRow& k, __m128d r, __m128d g, __m128d b) {
    return _mm_add_pd(_mm_add_pd(_mm_mul_pd(r, k.r), _mm_mul_pd(g, k.g)), _mm_mul_pd(b, k.b));
}

}  // namespace
#endif

template <class Pixel>
void matrix_row(const uint8_t* src, uint8_t* dst, int32_t width, const Matrix& m) {
    int32_t x = 0;
    // The AVX2 row returns how many pixels it did, 0 for rows under ten. With width 7 the SSE2
    // loop then takes pixels 0 to 3 and the scalar loop 4 to 6.
    if (avx2_rows_enabled()) x = matrix_row_avx2<Pixel>(src, dst, width, m);
#if defined(__SSE2__)
    using namespace lanes;
    MatrixRow k[3];
    for (int i = 0; i < 3; ++i)
        k[i] = {_mm_set1_pd(m.k[i][0]), _mm_set1_pd(m.k[i][1]), _mm_set1_pd(m.k[i][2])};
    for (; x + 4 <= width; x += 4) {
        const size_t at = size_t(x) * Pixel::bytes;
        const Rgb c = load4<Pixel>(src + at);
        const __m128d rl = low_pd(c.r), gl = low_pd(c.g), bl = low_pd(c.b);
        const __m128d rh = high_pd(c.r), gh = high_pd(c.g), bh = high_pd(c.b);
        const Rgb out{nearest4(row_sum(k[0], rl, gl, bl), row_sum(k[0], rh, gh, bh)),
                      nearest4(row_sum(k[1], rl, gl, bl), row_sum(k[1], rh, gh, bh)),
                      nearest4(row_sum(k[2], rl, gl, bl), row_sum(k[2], rh, gh, bh))};
        store4<Pixel>(dst + at, pack<Pixel>(out));
    }
#endif
    for (; x < width; ++x) {
        const size_t at = size_t(x) * Pixel::bytes;
        matrix_pixel<Pixel>(src + at, dst + at, m);
    }
}

template void matrix_row<Pixel555>(const uint8_t*, uint8_t*, int32_t, const Matrix&);
template void matrix_row<Pixel24>(const uint8_t*, uint8_t*, int32_t, const Matrix&);
template void matrix_row<Pixel32>(const uint8_t*, uint8_t*, int32_t, const Matrix&);

}  // namespace qk
