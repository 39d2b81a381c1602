// The AVX-512 row of the word table's lookups. Built with AVX-512 code generation;
// nothing here runs below the AVX-512 level. GCC 12 takes the undefined upper halves in
// its own AVX-512 conversion intrinsics for uninitialised values.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

#include <immintrin.h>

#include "ops/colour/word_table.h"

namespace qk {

// Thirty-two words a step: their entries as 32-bit lanes, two gathers of sixteen 4-byte
// reads at 2-byte steps (the entry and the next), each narrowed back to its low halves;
// the row's last words by the same step under a mask. Each step is loaded whole before it
// is stored, so in place works.
int32_t look_words_avx512(const uint16_t* table, const uint8_t* src, uint8_t* dst, int32_t width) {
    const __m512i high = _mm512_set1_epi16(0x7FE0), low = _mm512_set1_epi16(0x1F);
    const auto step = [&](__m512i v) {
        const __m512i i = _mm512_or_si512(_mm512_and_si512(_mm512_srli_epi16(v, 1), high), _mm512_and_si512(v, low));
        const __m512i i0 = _mm512_cvtepu16_epi32(_mm512_castsi512_si256(i));
        const __m512i i1 = _mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(i, 1));
        const __m256i e0 = _mm512_cvtepi32_epi16(_mm512_i32gather_epi32(i0, table, 2));
        const __m256i e1 = _mm512_cvtepi32_epi16(_mm512_i32gather_epi32(i1, table, 2));
        return _mm512_inserti64x4(_mm512_castsi256_si512(e0), e1, 1);
    };
    int32_t x = 0;
    for (; x + 32 <= width; x += 32) {
        const __m512i v = _mm512_loadu_si512(src + 2 * size_t(x));
        _mm512_storeu_si512(dst + 2 * size_t(x), step(v));
    }
    if (x < width) {
        // masked-off words read as 0, whose entry is inside the table
        const __mmask32 m = _cvtu32_mask32((uint32_t{1} << (width - x)) - 1);
        const __m512i v = _mm512_maskz_loadu_epi16(m, src + 2 * size_t(x));
        _mm512_mask_storeu_epi16(dst + 2 * size_t(x), m, step(v));
    }
    return width;
}

}  // namespace qk
