// The AVX-512 row of inversion. Built with AVX-512 code generation; nothing here runs
// below the AVX-512 level.
#include <immintrin.h>

#include "ops/colour/invert.h"

namespace qk {

// A byte-masked head up to the destination's next 64-byte boundary, so that the 256-byte
// steps store whole cache lines, then 64 bytes at a time, and a byte-masked tail: the
// whole run, no byte outside it read or written. Each chunk is loaded before it is stored.
// Into another buffer, a run larger than a cache holds goes out by non-temporal stores,
// which write whole lines without first reading them (the same bytes; the fence orders
// them before the call returns).
void invert_bytes_avx512(const uint8_t* src, uint8_t* dst, size_t bytes) {
    constexpr size_t kStreamedBytes = size_t{1} << 23;  // bench/NOTES.md
    const __m512i ones = _mm512_set1_epi32(-1);
    const auto part = [&](size_t at, size_t n) {
        const __mmask64 m = _cvtu64_mask64(n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1);
        _mm512_mask_storeu_epi8(dst + at, m, _mm512_xor_si512(_mm512_maskz_loadu_epi8(m, src + at), ones));
    };
    size_t i = (64 - (reinterpret_cast<uintptr_t>(dst) & 63)) & 63;
    if (i >= bytes) {
        part(0, bytes);
        return;
    }
    if (i != 0) part(0, i);
    if (src != dst && bytes >= kStreamedBytes) {
        for (; i + 256 <= bytes; i += 256) {
            const __m512i a = _mm512_loadu_si512(src + i);
            const __m512i b = _mm512_loadu_si512(src + i + 64);
            const __m512i c = _mm512_loadu_si512(src + i + 128);
            const __m512i d = _mm512_loadu_si512(src + i + 192);
            _mm512_stream_si512(reinterpret_cast<__m512i*>(dst + i), _mm512_xor_si512(a, ones));
            _mm512_stream_si512(reinterpret_cast<__m512i*>(dst + i + 64), _mm512_xor_si512(b, ones));
            _mm512_stream_si512(reinterpret_cast<__m512i*>(dst + i + 128), _mm512_xor_si512(c, ones));
            _mm512_stream_si512(reinterpret_cast<__m512i*>(dst + i + 192), _mm512_xor_si512(d, ones));
        }
        _mm_sfence();
    }
    for (; i + 256 <= bytes; i += 256) {
        const __m512i a = _mm512_loadu_si512(src + i);
        const __m512i b = _mm512_loadu_si512(src + i + 64);
        const __m512i c = _mm512_loadu_si512(src + i + 128);
        const __m512i d = _mm512_loadu_si512(src + i + 192);
        _mm512_store_si512(dst + i, _mm512_xor_si512(a, ones));
        _mm512_store_si512(dst + i + 64, _mm512_xor_si512(b, ones));
        _mm512_store_si512(dst + i + 128, _mm512_xor_si512(c, ones));
        _mm512_store_si512(dst + i + 192, _mm512_xor_si512(d, ones));
    }
    for (; i + 64 <= bytes; i += 64) _mm512_store_si512(dst + i, _mm512_xor_si512(_mm512_loadu_si512(src + i), ones));
    if (i < bytes) part(i, bytes - i);
}

}  // namespace qk
