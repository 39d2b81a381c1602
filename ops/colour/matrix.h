// Linear colour transform: a 3 x 3 matrix of float coefficients, one row per new channel.
//
//   R' = nearest((r * Koef11 + g * Koef12) + b * Koef13)
//   G' = nearest((r * Koef21 + g * Koef22) + b * Koef23)
//   B' = nearest((r * Koef31 + g * Koef32) + b * Koef33)
//   each in double, added in the order shown, from the old r, g, b; each product is exact;
//   halves to even (NaN or outside int32: -2^31). Neither clamped nor masked: 2-byte
//   results spill into the fields above, byte results keep their low 8 bits.
//
// matrix_pixel is the reference. The SSE2 row does the same double operations in the same
// order four pixels at a time; the AVX2 and AVX-512 rows (matrix_avx2.cpp,
// matrix_avx512.cpp) decide most sums in exact integers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/numeric.h"
#include "frame/pixel.h"
#include "ops/colour/cross_channel.h"
#include "ops/colour/lanes.h"

namespace qk {

struct Matrix {
    float k[3][3] = {};  // k[row][column]: rows make new r, g, b; columns take old r, g, b
};

inline int32_t matrix_channel(Channels c, const float (&row)[3]) {
    return nearest((c.r * double{row[0]} + c.g * double{row[1]}) + c.b * double{row[2]});
}

inline Channels apply_matrix(Channels c, const Matrix& m) {
    return {matrix_channel(c, m.k[0]), matrix_channel(c, m.k[1]), matrix_channel(c, m.k[2])};
}

template <class Pixel>
void matrix_pixel(const uint8_t* src, uint8_t* dst, const Matrix& m) {
    Pixel::write(dst, apply_matrix(Pixel::read(src), m));
}

#if defined(QK_ARCH_WASM)
// 3- and 4-byte pixels (matrix_simd128.cpp); 2-byte pixels keep the word table, which is faster.
template <class Pixel>
int32_t matrix_row_simd128(const uint8_t* src, uint8_t* dst, int32_t width, const Matrix& m);
#endif

#if defined(QK_ARCH_X86)
template <class Pixel>
int32_t matrix_row_avx512(const uint8_t* src, uint8_t* dst, int32_t width, const Matrix& m);
template <class Pixel>
int32_t matrix_row_avx2(const uint8_t* src, uint8_t* dst, int32_t width, const Matrix& m);

template <class Pixel>
int32_t matrix_row_sse2(const uint8_t* src, uint8_t* dst, int32_t width, const Matrix& m) {
    int32_t x = 0;
    using namespace lanes;
    __m128d k[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) k[i][j] = _mm_set1_pd(m.k[i][j]);
    // (r * k_i1 + g * k_i2) + b * k_i3, two pixels per instruction
    const auto sum = [](const __m128d(&row)[3], __m128d r, __m128d g, __m128d b) {
        return _mm_add_pd(_mm_add_pd(_mm_mul_pd(r, row[0]), _mm_mul_pd(g, row[1])), _mm_mul_pd(b, row[2]));
    };
    for (; x + 4 <= width; x += 4) {
        const size_t at = size_t(x) * Pixel::bytes;
        const Rgb c = load4<Pixel>(src + at);
        const __m128d rl = low_pd(c.r), gl = low_pd(c.g), bl = low_pd(c.b);
        const __m128d rh = high_pd(c.r), gh = high_pd(c.g), bh = high_pd(c.b);
        const Rgb out{nearest4(sum(k[0], rl, gl, bl), sum(k[0], rh, gh, bh)),
                      nearest4(sum(k[1], rl, gl, bl), sum(k[1], rh, gh, bh)),
                      nearest4(sum(k[2], rl, gl, bl), sum(k[2], rh, gh, bh))};
        store4<Pixel>(dst + at, pack<Pixel>(out));
    }
    return x;
}
#endif

#if defined(QK_ARCH_ARM64)
// Byte pixels (matrix_neon.cpp).
template <class Pixel>
int32_t matrix_row_neon(const uint8_t* src, uint8_t* dst, int32_t width, const Matrix& m);
#endif

struct ColourMatrix {
    Matrix matrix;

    template <class Pixel>
    auto prepare(Level level) const {
        return cross_kernel<Pixel, Matrix, &matrix_pixel<Pixel>
#if defined(QK_ARCH_X86)
                            ,
                            At<Level::Avx512, &matrix_row_avx512<Pixel>>, At<Level::Avx2, &matrix_row_avx2<Pixel>>,
                            At<Level::Sse2, &matrix_row_sse2<Pixel>>
#elif defined(QK_ARCH_WASM)
                            ,
                            At<Level::Simd128, row_if<Pixel::bytes != 2, &matrix_row_simd128<Pixel>>>
#elif defined(QK_ARCH_ARM64)
                            ,
                            At<Level::Neon, row_if<Pixel::bytes != 2, &matrix_row_neon<Pixel>>>
#endif
                            >(matrix, level, true);
    }
};

}  // namespace qk
