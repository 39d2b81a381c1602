#include "ops/colour/invert.h"

#if defined(QK_ARCH_X86)
#include <emmintrin.h>
#endif

namespace qk {

// 64 bytes a step in four 16-byte vectors, then 16 at a time. Each chunk is loaded before
// it is stored, so the in-place case reads every byte once.
#if defined(QK_ARCH_X86)
size_t invert_bytes_sse2(const uint8_t* src, uint8_t* dst, size_t bytes) {
    size_t i = 0;
    const __m128i ones = _mm_set1_epi32(-1);
    for (; i + 64 <= bytes; i += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 48));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_xor_si128(a, ones));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 16), _mm_xor_si128(b, ones));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 32), _mm_xor_si128(c, ones));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 48), _mm_xor_si128(d, ones));
    }
    for (; i + 16 <= bytes; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_xor_si128(a, ones));
    }
    return i;
}
#endif

// 8-byte words, then single bytes.
void invert_bytes(const uint8_t* src, uint8_t* dst, size_t bytes) {
    size_t i = 0;
    for (; i + 8 <= bytes; i += 8) store64(dst + i, ~load64(src + i));
    for (; i < bytes; ++i) store8(dst + i, ~load8(src + i));
}

}  // namespace qk
