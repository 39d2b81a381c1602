// The AVX2 row of the word table's lookups. Built with AVX2 code generation; nothing here
// runs below the AVX2 level.
#include <immintrin.h>

#include "ops/colour/word_table.h"

namespace qk {

namespace {

// Each word's entry number: its three fields without bit 5, 15 bits.
__m256i word_index(__m256i v) {
    return _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(v, 1), _mm256_set1_epi16(0x7FE0)),
                           _mm256_and_si256(v, _mm256_set1_epi16(0x1F)));
}

}  // namespace

// Sixteen words a step: their entries as 32-bit lanes, two gathers of eight 4-byte reads
// at 2-byte steps (the entry and the next), the low halves packed back. The step is loaded
// whole before it is stored, so in place works.
int32_t look_words_avx2(const uint16_t* table, const uint8_t* src, uint8_t* dst, int32_t width) {
    const __m256i halves = _mm256_set1_epi32(0xFFFF);
    const auto* base = reinterpret_cast<const int*>(table);
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2 * size_t(x)));
        const __m256i i = word_index(v);
        const __m256i i0 = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(i));
        const __m256i i1 = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(i, 1));
        const __m256i e0 = _mm256_and_si256(_mm256_i32gather_epi32(base, i0, 2), halves);
        const __m256i e1 = _mm256_and_si256(_mm256_i32gather_epi32(base, i1, 2), halves);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 2 * size_t(x)),
                            _mm256_permute4x64_epi64(_mm256_packus_epi32(e0, e1), 0xD8));
    }
    return x;
}

// Sixteen words a step, as above, their entries whole (4-byte reads at 4-byte steps), then
// the words already in dst kept where the entries say. Source and destination words are
// both loaded before the store, so in place works.
int32_t look_kept_words_avx2(const uint32_t* table, const uint8_t* src, uint8_t* dst, int32_t width) {
    const __m256i halves = _mm256_set1_epi32(0xFFFF);
    const auto* base = reinterpret_cast<const int*>(table);
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2 * size_t(x)));
        const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + 2 * size_t(x)));
        const __m256i i = word_index(v);
        const __m256i e0 = _mm256_i32gather_epi32(base, _mm256_cvtepu16_epi32(_mm256_castsi256_si128(i)), 4);
        const __m256i e1 = _mm256_i32gather_epi32(base, _mm256_cvtepu16_epi32(_mm256_extracti128_si256(i, 1)), 4);
        const __m256i value = _mm256_packus_epi32(_mm256_and_si256(e0, halves), _mm256_and_si256(e1, halves));
        const __m256i keep = _mm256_packus_epi32(_mm256_srli_epi32(e0, 16), _mm256_srli_epi32(e1, 16));
        const __m256i out = _mm256_or_si256(_mm256_and_si256(old, _mm256_permute4x64_epi64(keep, 0xD8)),
                                            _mm256_permute4x64_epi64(value, 0xD8));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 2 * size_t(x)), out);
    }
    return x;
}

}  // namespace qk
