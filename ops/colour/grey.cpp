/*
 * Converts a row to grey in stages that share the index x: the AVX2 row if enabled, then SSE2
 * groups of four, then single pixels. Each stage resumes where the last one stopped.
 */
#include "ops/colour/grey.h"

#include "ops/colour/cross_avx2.h"
#include "ops/colour/lanes.h"

namespace qk {

template <class Pixel>
void grey_row(const uint8_t* src, uint8_t* dst, int32_t width, const GreyWeights& w) {
    int32_t x = 0;
    if (avx2_rows_enabled()) x = grey_row_avx2<Pixel>(src, dst, width, w);
#if defined(__SSE2__)
    using namespace lanes;
    const __m128d wr = _mm_set1_pd(w.red);
    const __m128d wg = _mm_set1_pd(w.green);
    const __m128d wb = _mm_set1_pd(w.blue);
    const __m128i top = _mm_set1_epi32(Pixel::top);
    for (; x + 4 <= width; x += 4) {
        const size_t at = size_t(x) * Pixel::bytes;
        const Rgb c = load4<Pixel>(src + at);
        // Keep this grouping the same as in grey_value: double addition rounds, so another order
        // could change y.
        const __m128d lo = _mm_add_pd(
            _mm_add_pd(_mm_mul_pd(wr, low_pd(c.r)), _mm_mul_pd(wg, low_pd(c.g))),
            _mm_mul_pd(wb, low_pd(c.b)));
        const __m128d hi = _mm_add_pd(
            _mm_add_pd(_mm_mul_pd(wr, high_pd(c.r)), _mm_mul_pd(wg, high_pd(c.g))),
            _mm_mul_pd(wb, high_pd(c.b)));
        __m128i y = nearest4(lo, hi);
        // SSE2 lacks a signed 32-bit minimum, so a mask selects: with top 255, 300 becomes 255 and
        // -5 stays.
        const __m128i above = _mm_cmpgt_epi32(y, top);
        y = _mm_or_si128(_mm_and_si128(above, top), _mm_andnot_si128(above, y));
        store4<Pixel>(dst + at, pack<Pixel>({y, y, y}));
    }
#endif
    // With width 10 and x starting at 0, SSE2 covers 0 to 7 and this loop 8 and 9.
    for (; x < width; ++x) {
        const size_t at = size_t(x) * Pixel::bytes;
        grey_pixel<Pixel>(src + at, dst + at, w);
    }
}

template void grey_row<Pixel555>(const uint8_t*, uint8_t*, int32_t, const GreyWeights&);
template void grey_row<Pixel24>(const uint8_t*, uint8_t*, int32_t, const GreyWeights&);
template void grey_row<Pixel32>(const uint8_t*, uint8_t*, int32_t, const GreyWeights&);

}  // namespace qk
