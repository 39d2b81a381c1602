// Built with AVX2 code generation; nothing here runs unless the processor has AVX2. So
// that no shared inline function is emitted here in an AVX2 form, this file uses only
// intrinsics.
#include "ops/scale/scale_avx2.h"

#include <cstddef>

#include <immintrin.h>

namespace qk {

// Target byte m is source byte 6 * (m / 3) + m % 3. Bytes 0-15 come from the first two
// source vectors, bytes 16-23 from the last 17 source bytes, which one byte alignment
// brings into one vector.
int32_t halve3_avx2(const uint8_t* from, uint8_t* dst, int32_t width) {
    const __m128i first = _mm_setr_epi8(0, 1, 2, 6, 7, 8, 12, 13, 14, -1, -1, -1, -1, -1, -1, -1);
    const __m128i second = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 3, 4, 8, 9, 10, 14);
    const __m128i last = _mm_setr_epi8(0, 1, 5, 6, 7, 11, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
    int32_t i = 0;
    for (; i + 8 <= width; i += 8) {
        const auto* s = reinterpret_cast<const __m128i*>(from + size_t(i) * 6);
        const __m128i a = _mm_loadu_si128(s), b = _mm_loadu_si128(s + 1), c = _mm_loadu_si128(s + 2);
        const __m128i low = _mm_or_si128(_mm_shuffle_epi8(a, first), _mm_shuffle_epi8(b, second));
        const __m128i high = _mm_shuffle_epi8(_mm_alignr_epi8(c, b, 15), last);
        uint8_t* d = dst + size_t(i) * 3;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), low);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 16), high);
    }
    return i;
}

// Target byte m is source byte 3 * (m / 6) + m % 3: sixteen targets, 48 bytes in three
// stores, from eight source pixels, each 16-byte piece shuffled from the 16 source bytes
// at 0, 7 and 8, all within the eight pixels' 24 bytes.
int32_t double3_avx2(const uint8_t* from, uint8_t* dst, int32_t width) {
    const __m128i first = _mm_setr_epi8(0, 1, 2, 0, 1, 2, 3, 4, 5, 3, 4, 5, 6, 7, 8, 6);
    const __m128i second = _mm_setr_epi8(0, 1, 2, 3, 4, 2, 3, 4, 5, 6, 7, 5, 6, 7, 8, 9);
    const __m128i third = _mm_setr_epi8(9, 7, 8, 9, 10, 11, 12, 10, 11, 12, 13, 14, 15, 13, 14, 15);
    int32_t i = 0;
    for (; i + 16 <= width; i += 16) {
        const uint8_t* s = from + size_t(i) / 2 * 3;
        const auto at = [&](size_t k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k)); };
        const __m128i a = _mm_shuffle_epi8(at(0), first), b = _mm_shuffle_epi8(at(7), second),
                      c = _mm_shuffle_epi8(at(8), third);
        auto* d = reinterpret_cast<__m128i*>(dst + size_t(i) * 3);
        _mm_storeu_si128(d, a);
        _mm_storeu_si128(d + 1, b);
        _mm_storeu_si128(d + 2, c);
    }
    return i;
}

}  // namespace qk
