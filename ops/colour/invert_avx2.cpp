// The AVX2 row of inversion. Built with AVX2 code generation; nothing here runs below the
// AVX2 level.
#include <immintrin.h>

#include "ops/colour/invert.h"

namespace qk {

// 128 bytes a step in four 32-byte vectors, then 32 at a time and a last 16; each chunk is
// loaded before it is stored, so in place every byte is read once.
size_t invert_bytes_avx2(const uint8_t* src, uint8_t* dst, size_t bytes) {
    size_t i = 0;
    const __m256i ones = _mm256_set1_epi32(-1);
    const auto at = [](const uint8_t* p) { return reinterpret_cast<const __m256i*>(p); };
    const auto to = [](uint8_t* p) { return reinterpret_cast<__m256i*>(p); };
    for (; i + 128 <= bytes; i += 128) {
        const __m256i a = _mm256_loadu_si256(at(src + i));
        const __m256i b = _mm256_loadu_si256(at(src + i + 32));
        const __m256i c = _mm256_loadu_si256(at(src + i + 64));
        const __m256i d = _mm256_loadu_si256(at(src + i + 96));
        _mm256_storeu_si256(to(dst + i), _mm256_xor_si256(a, ones));
        _mm256_storeu_si256(to(dst + i + 32), _mm256_xor_si256(b, ones));
        _mm256_storeu_si256(to(dst + i + 64), _mm256_xor_si256(c, ones));
        _mm256_storeu_si256(to(dst + i + 96), _mm256_xor_si256(d, ones));
    }
    for (; i + 32 <= bytes; i += 32) _mm256_storeu_si256(to(dst + i), _mm256_xor_si256(_mm256_loadu_si256(at(src + i)), ones));
    if (i + 16 <= bytes) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_xor_si128(a, _mm256_castsi256_si128(ones)));
        i += 16;
    }
    return i;
}

}  // namespace qk
