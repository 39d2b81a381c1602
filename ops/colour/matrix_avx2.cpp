// The AVX2 rows of the colour matrix, eight pixels a step. Built with AVX2 code
// generation; nothing here runs below the AVX2 level.
#include "ops/colour/matrix.h"
#include "ops/colour/lanes_avx2.h"

namespace qk {

template <class Pixel>
int32_t matrix_row_avx2(const uint8_t* src, uint8_t* dst, int32_t width, const Matrix& m) {
    if (width < 10) return 0;  // shorter than a step: not worth preparing the sums
    __m256d k[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) k[i][j] = _mm256_set1_pd(m.k[i][j]);
    // byte results wrap, so byte pixels take modular sums, their results in byte 3
    const FixedSums<3> fixed = Pixel::bytes == 2 ? fixed_sums<3>(m.k, Pixel::top) : modular_sums<3>(m.k);
    const FixedLanes lanes(fixed.shift, fixed.band);
    __m256i fw[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) fw[i][j] = _mm256_set1_epi32(fixed.w[i][j]);
    int32_t x = 0;
    if constexpr (Pixel::bytes > 2) {
        for (; fixed.usable && eight_more<Pixel>(x, width); x += 8) {
            const size_t at = size_t(x) * Pixel::bytes;
            const Rgb8 c = load8<Pixel>(src + at);
            __m256i from_half;
            __m256i nr = lanes.biased<true>(c, fw[0], from_half);
            __m256i ng = lanes.biased(c, fw[1], from_half);
            __m256i nb = lanes.biased(c, fw[2], from_half);
            if (lanes.near(from_half)) {
                // (r * Koef_i1 + g * Koef_i2) + b * Koef_i3, as matrix_channel forms it
                nr = _mm256_slli_epi32(double_sum(k[0][0], k[0][1], k[0][2], c), 24);
                ng = _mm256_slli_epi32(double_sum(k[1][0], k[1][1], k[1][2], c), 24);
                nb = _mm256_slli_epi32(double_sum(k[2][0], k[2][1], k[2][2], c), 24);
            }
            store8<Pixel, 3>(dst + at, nr, ng, nb, src == dst);
        }
    }
    for (; eight_more<Pixel>(x, width); x += 8) {
        const size_t at = size_t(x) * Pixel::bytes;
        const Rgb8 c = load8<Pixel>(src + at);
        __m256i from_half = _mm256_setzero_si256(), nr, ng, nb;
        if (fixed.usable) {
            nr = lanes.round<true>(c, fw[0], from_half);
            ng = lanes.round(c, fw[1], from_half);
            nb = lanes.round(c, fw[2], from_half);
        }
        if (!fixed.usable || lanes.near(from_half)) {
            // (r * Koef_i1 + g * Koef_i2) + b * Koef_i3, as matrix_channel forms it
            nr = double_sum(k[0][0], k[0][1], k[0][2], c);
            ng = double_sum(k[1][0], k[1][1], k[1][2], c);
            nb = double_sum(k[2][0], k[2][1], k[2][2], c);
        }
        store8<Pixel>(dst + at, nr, ng, nb, src == dst);
    }
    return x;
}

template int32_t matrix_row_avx2<Pixel555>(const uint8_t*, uint8_t*, int32_t, const Matrix&);
template int32_t matrix_row_avx2<Pixel24>(const uint8_t*, uint8_t*, int32_t, const Matrix&);
template int32_t matrix_row_avx2<Pixel32>(const uint8_t*, uint8_t*, int32_t, const Matrix&);

}  // namespace qk
