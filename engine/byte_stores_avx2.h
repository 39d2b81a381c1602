// The narrow stores that the AVX2 byte rows (byte_avx2.cpp, closed_avx2.cpp) put 4-byte
// pixels into another buffer with, byte 3 left alone. Only files built with AVX2 code
// generation include this, and all of it has internal linkage, so that no function is
// shared, in an AVX2 form, with code built for the lower levels.
#pragma once

#include <cstdint>
#include <cstring>

#include <immintrin.h>

namespace qk {
namespace {  // NOLINT(google-build-namespaces, cert-dcl59-cpp): a copy for each file

inline void put16(uint8_t* p, uint64_t v) {
    const auto w = static_cast<uint16_t>(v);
    std::memcpy(p, &w, 2);
}
inline void put8(uint8_t* p, uint64_t v) { *p = static_cast<uint8_t>(v); }

// Bytes 0-2 of the eight 4-byte pixels in v, stored at p by narrow stores from general
// registers, pixel by pixel in address order; byte 3 is never written. No compiler
// barrier between pixels: the next step's lookups, placed between these stores, must stay
// free to move (bench/NOTES.md).
inline void put_eight(uint8_t* p, __m256i v) {
    const __m128i halves[2] = {_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)};
    for (int h = 0; h < 2; ++h) {
        uint8_t* q = p + 16 * h;
#if defined(__x86_64__)
        const auto a = static_cast<uint64_t>(_mm_cvtsi128_si64(halves[h]));
        const auto b = static_cast<uint64_t>(_mm_extract_epi64(halves[h], 1));
        put16(q, a);
        put8(q + 2, a >> 16);
        put16(q + 4, a >> 32);
        put8(q + 6, a >> 48);
        put16(q + 8, b);
        put8(q + 10, b >> 16);
        put16(q + 12, b >> 32);
        put8(q + 14, b >> 48);
#else
        const uint32_t lanes[4] = {static_cast<uint32_t>(_mm_cvtsi128_si32(halves[h])),
                                   static_cast<uint32_t>(_mm_extract_epi32(halves[h], 1)),
                                   static_cast<uint32_t>(_mm_extract_epi32(halves[h], 2)),
                                   static_cast<uint32_t>(_mm_extract_epi32(halves[h], 3))};
        for (int i = 0; i < 4; ++i) {
            put16(q + 4 * i, lanes[i]);
            put8(q + 4 * i + 2, lanes[i] >> 16);
        }
#endif
    }
}

}  // namespace
}  // namespace qk
