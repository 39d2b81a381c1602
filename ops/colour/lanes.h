// Four pixels at a time in SSE2 lanes, for the cross-channel operations: r, g and b of
// four consecutive pixels as four signed 32-bit lanes each, and the stores that put
// such lanes back the way the pixel types do (unmasked 2-byte compose, low 8 bits of
// each byte channel, byte 3 of a 4-byte pixel never written).
//
// A block reads only the bytes of its own four pixels and reads all of them before
// anything is stored, so the in-place path (src == dst) is safe.
#pragma once

#include <cstdint>

#include "frame/bytes.h"
#include "frame/pixel.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace qk::lanes {

struct Rgb {
    __m128i r, g, b;
};

inline Rgb bytes_to_rgb(__m128i v) {
    const __m128i low = _mm_set1_epi32(0xFF);
    return {_mm_and_si128(_mm_srli_epi32(v, 16), low), _mm_and_si128(_mm_srli_epi32(v, 8), low), _mm_and_si128(v, low)};
}

template <class Pixel>
inline Rgb load4(const uint8_t* p) {
    if constexpr (Pixel::bytes == 2) {
        const __m128i v = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
        const __m128i five = _mm_set1_epi32(0x1F);
        return {_mm_srli_epi32(v, 11), _mm_and_si128(_mm_srli_epi32(v, 6), five), _mm_and_si128(v, five)};
    } else if constexpr (Pixel::bytes == 3) {
        // The fourth pixel is read from one byte early, so no byte past the block is read.
        return bytes_to_rgb(_mm_set_epi32(static_cast<int32_t>(load32(p + 8) >> 8), static_cast<int32_t>(load32(p + 6)),
                                          static_cast<int32_t>(load32(p + 3)), static_cast<int32_t>(load32(p))));
    } else {
        return bytes_to_rgb(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }
}

// The channel values of four pixels packed as the pixel type stores them: the low 16
// bits of (r << 11) | (g << 6) | b, or the low 8 bits of each channel as b | g << 8 | r << 16.
template <class Pixel>
inline __m128i pack(const Rgb& c) {
    if constexpr (Pixel::bytes == 2) {
        return _mm_or_si128(_mm_or_si128(_mm_slli_epi32(c.r, 11), _mm_slli_epi32(c.g, 6)), c.b);
    } else {
        const __m128i low = _mm_set1_epi32(0xFF);
        return _mm_or_si128(
            _mm_or_si128(_mm_slli_epi32(_mm_and_si128(c.r, low), 16), _mm_slli_epi32(_mm_and_si128(c.g, low), 8)),
            _mm_and_si128(c.b, low));
    }
}

// Stores all four packed pixels.
template <class Pixel>
inline void store4(uint8_t* p, __m128i packed) {
    if constexpr (Pixel::bytes == 2) {
        // keep the low 16 bits of each lane: sign-extend them so the saturating pack is exact
        const __m128i low16 = _mm_srai_epi32(_mm_slli_epi32(packed, 16), 16);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packs_epi32(low16, low16));
    } else {
        alignas(16) uint32_t a[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(a), packed);
        if constexpr (Pixel::bytes == 3) {
            store32(p, a[0] | a[1] << 24);
            store32(p + 4, a[1] >> 8 | a[2] << 16);
            store32(p + 8, a[2] >> 16 | a[3] << 8);
        } else {
            for (int i = 0; i < 4; ++i) {
                store16(p + 4 * i, a[i]);
                store8(p + 4 * i + 2, a[i] >> 16);
            }
        }
    }
}

// The low and the high two lanes as doubles (exact), and four doubles rounded to int32 as
// nearest() rounds one (the same instruction, two values at once).
inline __m128d low_pd(__m128i v) { return _mm_cvtepi32_pd(v); }
inline __m128d high_pd(__m128i v) { return _mm_cvtepi32_pd(_mm_shuffle_epi32(v, 0xEE)); }
inline __m128i nearest4(__m128d low, __m128d high) {
    return _mm_unpacklo_epi64(_mm_cvtpd_epi32(low), _mm_cvtpd_epi32(high));
}

}  // namespace qk::lanes

#endif
