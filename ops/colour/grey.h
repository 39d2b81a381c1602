// Grey conversion: one weighted sum per pixel, written into all three channels.
//
//   S = (RedKoef * r + GreenKoef * g) + BlueKoef * b   in double, added in this order;
//       each product of a float weight and a channel value is exact in double
//   y = nearest(S), halves to even (NaN or outside int32: -2^31)
//   y = min(y, top), top 31 or 255; no lower clamp
//   the pixel is put together with r = g = b = y: unmasked on 2-byte pixels, so a
//   negative y sets every bit above its field; the low 8 bits of y on byte pixels.
//
// grey_pixel is the reference. The SSE2 row computes the same sums four pixels at a time
// with the same double operations in the same order, so its results are identical; the
// AVX2 row (grey_avx2.cpp) decides most of them in exact integers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/numeric.h"
#include "frame/pixel.h"
#include "ops/colour/cross_channel.h"
#include "ops/colour/lanes.h"

namespace qk {

struct GreyWeights {
    float red = 0;
    float green = 0;
    float blue = 0;
};

template <class Pixel>
int32_t grey_value(Channels c, const GreyWeights& w) {
    const double s = (double{w.red} * c.r + double{w.green} * c.g) + double{w.blue} * c.b;
    const int32_t y = nearest(s);
    return y > Pixel::top ? Pixel::top : y;
}

template <class Pixel>
void grey_pixel(const uint8_t* src, uint8_t* dst, const GreyWeights& w) {
    const int32_t y = grey_value<Pixel>(Pixel::read(src), w);
    Pixel::write(dst, {y, y, y});
}

#if defined(QK_ARCH_WASM)
// 3- and 4-byte pixels (grey_simd128.cpp); 2-byte pixels keep the word table, which is faster.
template <class Pixel>
int32_t grey_row_simd128(const uint8_t* src, uint8_t* dst, int32_t width, const GreyWeights& w);
#endif

#if defined(QK_ARCH_X86)
template <class Pixel>
int32_t grey_row_avx2(const uint8_t* src, uint8_t* dst, int32_t width, const GreyWeights& w);
// The same rows with byte-masked stores, for 4-byte pixels (grey_avx512.cpp).
int32_t grey_row_avx512(const uint8_t* src, uint8_t* dst, int32_t width, const GreyWeights& w);
// 3-byte pixels by the colour matrix's AVX-512 row, one sum a pixel (matrix_avx512.cpp).
int32_t grey_row_wide_avx512(const uint8_t* src, uint8_t* dst, int32_t width, const GreyWeights& w);

template <class Pixel>
int32_t grey_row_sse2(const uint8_t* src, uint8_t* dst, int32_t width, const GreyWeights& w) {
    int32_t x = 0;
    using namespace lanes;
    const __m128d wr = _mm_set1_pd(w.red);
    const __m128d wg = _mm_set1_pd(w.green);
    const __m128d wb = _mm_set1_pd(w.blue);
    const __m128i top = _mm_set1_epi32(Pixel::top);
    for (; x + 4 <= width; x += 4) {
        const size_t at = size_t(x) * Pixel::bytes;
        const Rgb c = load4<Pixel>(src + at);
        const __m128d lo = _mm_add_pd(_mm_add_pd(_mm_mul_pd(wr, low_pd(c.r)), _mm_mul_pd(wg, low_pd(c.g))),
                                      _mm_mul_pd(wb, low_pd(c.b)));
        const __m128d hi = _mm_add_pd(_mm_add_pd(_mm_mul_pd(wr, high_pd(c.r)), _mm_mul_pd(wg, high_pd(c.g))),
                                      _mm_mul_pd(wb, high_pd(c.b)));
        __m128i y = nearest4(lo, hi);
        const __m128i above = _mm_cmpgt_epi32(y, top);
        y = _mm_or_si128(_mm_and_si128(above, top), _mm_andnot_si128(above, y));
        store4<Pixel>(dst + at, pack<Pixel>({y, y, y}));
    }
    return x;
}
#endif

#if defined(QK_ARCH_ARM64)
// Byte pixels (grey_neon.cpp).
template <class Pixel>
int32_t grey_row_neon(const uint8_t* src, uint8_t* dst, int32_t width, const GreyWeights& w);
#endif

#if defined(QK_ARCH_X86)
// The AVX-512 row of each pixel size, or none.
template <int Bytes>
inline constexpr auto kGreyRowAvx512 = nullptr;
template <>
inline constexpr auto kGreyRowAvx512<3> = &grey_row_wide_avx512;
template <>
inline constexpr auto kGreyRowAvx512<4> = &grey_row_avx512;
#endif

// The level from which the grey rows outrun the word table's lookups.
#if defined(QK_ARCH_X86)
inline constexpr Level kGreyRowsOutrunTable = Level::Avx2;
#else
inline constexpr Level kGreyRowsOutrunTable = kTopLevel;
#endif

struct Grey {
    GreyWeights weights;

    template <class Pixel>
    auto prepare(Level level) const {
        return cross_kernel<Pixel, GreyWeights, &grey_pixel<Pixel>
#if defined(QK_ARCH_X86)
                            ,
                            At<Level::Avx512, kGreyRowAvx512<Pixel::bytes>>, At<Level::Avx2, &grey_row_avx2<Pixel>>,
                            At<Level::Sse2, &grey_row_sse2<Pixel>>
#elif defined(QK_ARCH_WASM)
                            ,
                            At<Level::Simd128, row_if<Pixel::bytes != 2, &grey_row_simd128<Pixel>>>
#elif defined(QK_ARCH_ARM64)
                            ,
                            At<Level::Neon, row_if<Pixel::bytes != 2, &grey_row_neon<Pixel>>>
#endif
                            >(weights, level, level < kGreyRowsOutrunTable);
    }
};

}  // namespace qk
