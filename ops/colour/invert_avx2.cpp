// The AVX2 row of inversion. Built with AVX2 code generation; nothing here runs below the
// AVX2 level.
#include <immintrin.h>

#include "ops/colour/invert.h"

namespace qk {

// 128 bytes a step in four 32-byte vectors, then 32 at a time and a last 16 (the SSE2
// row's whole chunks); each chunk is loaded before it is stored, so in place every byte is
// read once. A run of 256 bytes or more off the destination's 32-byte boundaries has its
// steps put on them.
// Into another buffer, a run larger than a cache holds goes out by non-temporal stores,
// which write whole lines without first reading them: a head of single bytes up to the
// destination's 32-byte boundary, aligned 32-byte chunks, and the rest as below (the same
// bytes; the fence orders the streamed ones before the call returns).
size_t invert_bytes_avx2(const uint8_t* src, uint8_t* dst, size_t bytes) {
    constexpr size_t kStreamedBytes = size_t{1} << 23;  // bench/NOTES.md
    size_t i = 0;
    const __m256i ones = _mm256_set1_epi32(-1);
    const auto at = [](const uint8_t* p) { return reinterpret_cast<const __m256i*>(p); };
    const auto to = [](uint8_t* p) { return reinterpret_cast<__m256i*>(p); };
    if (src != dst && bytes >= kStreamedBytes) {
        for (; (reinterpret_cast<uintptr_t>(dst + i) & 31) != 0; ++i) dst[i] = static_cast<uint8_t>(~src[i]);
        for (; i + 128 <= bytes; i += 128) {
            const __m256i a = _mm256_loadu_si256(at(src + i));
            const __m256i b = _mm256_loadu_si256(at(src + i + 32));
            const __m256i c = _mm256_loadu_si256(at(src + i + 64));
            const __m256i d = _mm256_loadu_si256(at(src + i + 96));
            _mm256_stream_si256(to(dst + i), _mm256_xor_si256(a, ones));
            _mm256_stream_si256(to(dst + i + 32), _mm256_xor_si256(b, ones));
            _mm256_stream_si256(to(dst + i + 64), _mm256_xor_si256(c, ones));
            _mm256_stream_si256(to(dst + i + 96), _mm256_xor_si256(d, ones));
        }
        _mm_sfence();
        for (; i + 32 <= bytes; i += 32)
            _mm256_storeu_si256(to(dst + i), _mm256_xor_si256(_mm256_loadu_si256(at(src + i)), ones));
        for (; i < bytes; ++i) dst[i] = static_cast<uint8_t>(~src[i]);
        return i;
    }
    // Whole 128-byte steps from j, each step's loads ahead of the step before's stores (in
    // place the bytes they read are not yet written), then 32-byte ones. With every load
    // behind the stores, builds that only moved this loop ran it 1.3 times as long.
    const auto chunks = [&](size_t j) {
        const auto put = [&](size_t k, __m256i a, __m256i b, __m256i c, __m256i d) {
            _mm256_storeu_si256(to(dst + k), _mm256_xor_si256(a, ones));
            _mm256_storeu_si256(to(dst + k + 32), _mm256_xor_si256(b, ones));
            _mm256_storeu_si256(to(dst + k + 64), _mm256_xor_si256(c, ones));
            _mm256_storeu_si256(to(dst + k + 96), _mm256_xor_si256(d, ones));
        };
        if (j + 128 <= bytes) {
            __m256i a = _mm256_loadu_si256(at(src + j)), b = _mm256_loadu_si256(at(src + j + 32)),
                    c = _mm256_loadu_si256(at(src + j + 64)), d = _mm256_loadu_si256(at(src + j + 96));
            for (; j + 256 <= bytes; j += 128) {
                const __m256i na = _mm256_loadu_si256(at(src + j + 128)), nb = _mm256_loadu_si256(at(src + j + 160)),
                              nc = _mm256_loadu_si256(at(src + j + 192)), nd = _mm256_loadu_si256(at(src + j + 224));
                put(j, a, b, c, d);
                a = na, b = nb, c = nc, d = nd;
            }
            put(j, a, b, c, d);
            j += 128;
        }
        for (; j + 32 <= bytes; j += 32)
            _mm256_storeu_si256(to(dst + j), _mm256_xor_si256(_mm256_loadu_si256(at(src + j)), ones));
        return j;
    };
    if (bytes >= 256 && (reinterpret_cast<uintptr_t>(dst) & 31) != 0) {
        // The chunks' stores on the destination's 32-byte boundaries (one that crosses a
        // cache line costs two). The first and the last 32 bytes are inverted from the
        // source as it was, before the loop, and stored after it: in place no byte is read
        // once written, and where they overlap the loop's bytes they write what it wrote.
        const __m256i first = _mm256_xor_si256(_mm256_loadu_si256(at(src)), ones);
        const __m256i last = _mm256_xor_si256(_mm256_loadu_si256(at(src + bytes - 32)), ones);
        chunks((size_t{0} - reinterpret_cast<uintptr_t>(dst)) & 31);
        _mm256_storeu_si256(to(dst), first);
        _mm256_storeu_si256(to(dst + bytes - 32), last);
        return bytes;
    }
    i = chunks(0);
    if (i + 16 <= bytes) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_xor_si128(a, _mm256_castsi256_si128(ones)));
        i += 16;
    }
    return i;
}

}  // namespace qk
