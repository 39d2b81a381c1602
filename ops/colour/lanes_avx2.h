// What the AVX2 rows of the colour operations share (grey_avx2.cpp and its AVX-512 build
// grey_avx512.cpp, matrix_avx2.cpp, replace_avx2.cpp): eight pixels' channels in 32-bit
// lanes and the stores that put them back as the pixel types do, the reference's double
// sums four pixels per instruction, and sums in exact integers (fixed point) that decide
// most pixels where the double sums are not near a rounding tie.
//
// Only files built with AVX2 (or AVX-512) code generation include this, and everything
// here has internal linkage, so that no function is shared, in such a form, with code
// built for the lower levels.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/byte_stores_avx2.h"
#include "engine/write_ahead.h"
#include "frame/pixel.h"

#include <immintrin.h>

namespace qk {
namespace {

inline void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline void put16(uint8_t* p, uint32_t v) {
    const auto w = static_cast<uint16_t>(v);
    std::memcpy(p, &w, 2);
}

// r, g and b of eight pixels as signed 32-bit lanes.
struct Rgb8 {
    __m256i r, g, b;
};

// Whether a row of `width` pixels has eight more from x on that may be loaded: 3-byte
// pixels are loaded as two 16-byte runs from bytes 0 and 12, so two more pixels must follow.
template <class Pixel>
bool eight_more(int32_t x, int32_t width) {
    return x + (Pixel::bytes == 3 ? 10 : 8) <= width;
}

template <class Pixel>
Rgb8 load8(const uint8_t* p) {
    if constexpr (Pixel::bytes == 2) {
        const __m256i v = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        const __m256i five = _mm256_set1_epi32(0x1F);
        return {_mm256_srli_epi32(v, 11), _mm256_and_si256(_mm256_srli_epi32(v, 6), five), _mm256_and_si256(v, five)};
    } else if constexpr (Pixel::bytes == 3) {
        const __m256i v =
            _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
        const auto pick = [&](int8_t first) {
            const int8_t z = -1;
            const __m256i m = _mm256_setr_epi8(first, z, z, z, int8_t(first + 3), z, z, z, int8_t(first + 6), z, z, z,
                                               int8_t(first + 9), z, z, z, first, z, z, z, int8_t(first + 3), z, z, z,
                                               int8_t(first + 6), z, z, z, int8_t(first + 9), z, z, z);
            return _mm256_shuffle_epi8(v, m);
        };
        return {pick(2), pick(1), pick(0)};
    } else {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i low = _mm256_set1_epi32(0xFF);
        return {_mm256_and_si256(_mm256_srli_epi32(v, 16), low), _mm256_and_si256(_mm256_srli_epi32(v, 8), low),
                _mm256_and_si256(v, low)};
    }
}

inline __m256d low4(__m256i v) { return _mm256_cvtepi32_pd(_mm256_castsi256_si128(v)); }
inline __m256d high4(__m256i v) { return _mm256_cvtepi32_pd(_mm256_extracti128_si256(v, 1)); }

inline __m256d row_sum(__m256d kr, __m256d kg, __m256d kb, __m256d r, __m256d g, __m256d b) {
    return _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(r, kr), _mm256_mul_pd(g, kg)), _mm256_mul_pd(b, kb));
}

// The integer part of a non-negative double below 2^31, as a double. Through a 32-bit
// conversion: a 64-bit one would take the x87 unit on 32-bit builds.
inline double whole_part(double x) { return double(_mm_cvttsd_si32(_mm_set_sd(x))); }

// The low 32 bits of an integer-valued double below 2^51 in magnitude, two's complement:
// adding 1.5 * 2^52 is exact and leaves the value in the low bits of the significand.
inline uint32_t low_bits(double w) {
    const double shifted = w + 6755399441055744.0;
    uint64_t bits;
    std::memcpy(&bits, &shifted, sizeof bits);
    return static_cast<uint32_t>(bits);
}

// Deciding most pixels in integers. A weight w becomes W = w * 2^F rounded (F chosen per
// call so that no sum leaves int32), and T = W_r * r + W_g * g + W_b * b is exact. The
// double sum S of the reference then lies within E = sum(c_top * |w * 2^F - W|) plus a
// vanishing rounding error of T / 2^F, counted in units of 2^-F. Wherever T keeps more than
// `band` (> E) units from a half, nearest(S) is (T + 2^(F-1)) >> F; a block with a pixel
// inside the band goes the double way instead, so ties and near-ties stay exact.
template <int Rows>
struct FixedSums {
    bool usable = false;
    int32_t w[Rows][3] = {};
    int32_t shift = 1;
    int32_t band = 0;  // the widest row's
};

// One shift for every row: the largest that keeps each row's sums, with the bias and the
// band added, inside int32.
template <int Rows>
FixedSums<Rows> fixed_sums(const float (*k)[3], int32_t top) {
    FixedSums<Rows> f;
    for (int i = 0; i < Rows; ++i)
        for (int j = 0; j < 3; ++j)
            if (!(double{k[i][j]} - double{k[i][j]} == 0.0)) return f;  // NaN or infinite
    for (int32_t shift = 24; shift >= 12; --shift) {
        const double scale = double(int32_t{1} << shift);
        double band = 0, reach = 0;
        bool fits = true;
        for (int i = 0; i < Rows && fits; ++i) {
            double row_reach = 0, error = 0;
            for (int j = 0; j < 3; ++j) {
                const double s = double{k[i][j]} * scale;  // exact: a power of two
                if (!(s > -1073741824.0 && s < 1073741824.0)) {
                    fits = false;
                    break;
                }
                f.w[i][j] = _mm_cvtsd_si32(_mm_set_sd(s));
                const double rest = s - f.w[i][j];
                row_reach += top * (f.w[i][j] < 0 ? -double(f.w[i][j]) : double(f.w[i][j]));
                error += top * (rest < 0 ? -rest : rest);
            }
            const double row_band = whole_part(error) + 2;  // above E and its rounding
            band = row_band > band ? row_band : band;
            reach = row_reach > reach ? row_reach : reach;
        }
        if (!fits || reach + scale / 2 + band + 1 >= 2147483648.0) continue;
        // worth it only while few sums fall inside the band
        if ((2 * band + 1) * 64 > scale) return f;
        f.usable = true;
        f.shift = shift;
        f.band = int32_t(band);
        return f;
    }
    return f;
}

// Byte results keep only their low 8 bits, so for them the sums may wrap: with F = 24,
// T mod 2^32 still holds the fraction in its low 24 bits and the low 8 bits of the
// integer part above them, whatever the size of the weights. The matrix on byte pixels
// (and grey where its clamp can never act) takes that finest scale for any finite weights
// whose double sums stay inside int32, where nearest() neither saturates nor has another
// answer. The band also covers the double additions' own rounding, no longer vanishing
// once sums reach 2^31: each addition is off by at most 2^-53 of a sum no larger than
// 255 * sum(|w|), twice per row.
template <int Rows>
FixedSums<Rows> modular_sums(const float (*k)[3]) {
    FixedSums<Rows> f;
    constexpr double scale = 16777216.0;
    double band = 0;
    for (int i = 0; i < Rows; ++i) {
        double largest = 0, error = 0;
        for (int j = 0; j < 3; ++j) {
            const double w = k[i][j];
            if (!(w - w == 0.0)) return f;  // NaN or infinite
            largest += 255 * (w < 0 ? -w : w);
        }
        if (!(largest + 1 < 2147483648.0)) return f;
        for (int j = 0; j < 3; ++j) {
            const double s = double{k[i][j]} * scale;  // exact: a power of two, below 2^48
            const double w = _mm_cvtsd_f64(
                _mm_round_sd(_mm_set_sd(s), _mm_set_sd(s), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
            f.w[i][j] = static_cast<int32_t>(low_bits(w));  // mod 2^32
            error += 255 * (s - w < 0 ? w - s : s - w);
        }
        const double row_band = whole_part(error + 2 * largest * (scale / 9007199254740992.0)) + 2;
        band = row_band > band ? row_band : band;
    }
    f.usable = true;
    f.shift = 24;
    f.band = int32_t(band);
    return f;
}

// The lanes shared by all rows of fixed sums.
struct FixedLanes {
    __m256i half_band, mask, edge;
    __m128i shift;

    FixedLanes(int32_t s, int32_t band)
        : half_band(_mm256_set1_epi32((int32_t{1} << (s - 1)) + band)),
          mask(_mm256_set1_epi32((int32_t{1} << s) - 1)),
          edge(_mm256_set1_epi32(2 * band + 1)),
          shift(_mm_cvtsi32_si128(s)) {}

    // nearest(S) for eight pixels, with weights w, wherever the block is not near a tie.
    // Each lane's U = T + 2^(F-1) + band is its distance from the band's lower edge; U mod
    // 2^F goes into `from_half` (the first row's as it is, further rows' by the minimum),
    // so the block is near a tie where any lane of it ends below 2 * band + 1. Elsewhere
    // U mod 2^F > band, so taking the band off again borrows nothing from the integer
    // part: U >> F is (T + 2^(F-1)) >> F, the rounded sum.
    template <bool First = false>
    __m256i round(const Rgb8& c, const __m256i (&w)[3], __m256i& from_half) const {
        return _mm256_sra_epi32(biased<First>(c, w, from_half), shift);
    }

    // U itself, for modular sums: the rounded sum's low 8 bits are its byte 3
    template <bool First = false>
    __m256i biased(const Rgb8& c, const __m256i (&w)[3], __m256i& from_half) const {
        const __m256i t =
            _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(c.r, w[0]), _mm256_mullo_epi32(c.g, w[1])),
                             _mm256_mullo_epi32(c.b, w[2]));
        const __m256i u = _mm256_add_epi32(t, half_band);
        const __m256i fraction = _mm256_and_si256(u, mask);
        from_half = First ? fraction : _mm256_min_epi32(from_half, fraction);
        return u;
    }

    bool near(__m256i from_half) const {
        const __m256i inside = _mm256_cmpgt_epi32(edge, from_half);
        return !_mm256_testz_si256(inside, inside);
    }
};

// Whether this file is built with AVX-512 code generation (grey_avx512.cpp), whose
// byte-masked stores put 4-byte pixels' bytes 0 to 2 in one store per eight pixels.
#if defined(__AVX512BW__) && defined(__AVX512VL__)
#define QK_LANES_MASKED_STORES 1
#endif

// Bytes 0 to 2 of eight 4-byte pixels from v, whose byte 3 of each lane is 0.
inline void put4x8(uint8_t* p, __m256i v, bool in_place) {
#if defined(QK_LANES_MASKED_STORES)
    // byte 3 neither read nor written, in place or not
    if (!in_place) write_ahead(p);
    _mm256_mask_storeu_epi8(p, _cvtu32_mask32(0x77777777), v);
#else
    // no byte-masked store: the target's pixels go back whole with their own byte 3
    (void)in_place;
    put_eight(p, v);
#endif
}

// Eight results packed as the pixel type stores them, stored: the low 16 bits of
// (r << 11) | (g << 6) | b, or the low 8 bits of each channel (byte 3 keeps its value),
// which byte pixels may also take from byte 3 of each lane.
template <class Pixel, int Byte = 0>
void store8(uint8_t* p, __m256i r, __m256i g, __m256i b, bool in_place) {
    static_assert(Byte == 0 || (Byte == 3 && Pixel::bytes > 2));
    if constexpr (Pixel::bytes == 2) {
        const __m256i v = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(r, 11), _mm256_slli_epi32(g, 6)), b);
        // sign-extend the low 16 bits so the saturating pack keeps them as they are
        const __m256i low16 = _mm256_srai_epi32(_mm256_slli_epi32(v, 16), 16);
        const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(low16, low16), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(words));
    } else if constexpr (Pixel::bytes == 4) {
        // the result byte of each lane moved to its channel's place in the same lane
        const int8_t z = -1, n = Byte;
        const __m256i to_b = _mm256_setr_epi8(n, z, z, z, n + 4, z, z, z, n + 8, z, z, z, n + 12, z, z, z, n, z, z, z,
                                              n + 4, z, z, z, n + 8, z, z, z, n + 12, z, z, z);
        const __m256i to_g = _mm256_setr_epi8(z, n, z, z, z, n + 4, z, z, z, n + 8, z, z, z, n + 12, z, z, z, n, z, z,
                                              z, n + 4, z, z, z, n + 8, z, z, z, n + 12, z, z);
        const __m256i to_r = _mm256_setr_epi8(z, z, n, z, z, z, n + 4, z, z, z, n + 8, z, z, z, n + 12, z, z, z, n, z,
                                              z, z, n + 4, z, z, z, n + 8, z, z, z, n + 12, z);
        put4x8(p,
               _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(b, to_b), _mm256_shuffle_epi8(g, to_g)),
                               _mm256_shuffle_epi8(r, to_r)),
               in_place);
    } else {
        // the result byte of each lane moved to its place among four 3-byte pixels, per half
        const int8_t z = -1, n = Byte;
        const __m256i to_b = _mm256_setr_epi8(n, z, z, n + 4, z, z, n + 8, z, z, n + 12, z, z, z, z, z, z, n, z, z,
                                              n + 4, z, z, n + 8, z, z, n + 12, z, z, z, z, z, z);
        const __m256i to_g = _mm256_setr_epi8(z, n, z, z, n + 4, z, z, n + 8, z, z, n + 12, z, z, z, z, z, z, n, z, z,
                                              n + 4, z, z, n + 8, z, z, n + 12, z, z, z, z, z);
        const __m256i to_r = _mm256_setr_epi8(z, z, n, z, z, n + 4, z, z, n + 8, z, z, n + 12, z, z, z, z, z, z, n, z,
                                              z, n + 4, z, z, n + 8, z, z, n + 12, z, z, z, z);
        const __m256i v = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(b, to_b), _mm256_shuffle_epi8(g, to_g)),
                                          _mm256_shuffle_epi8(r, to_r));
        // 16 bytes from the first half, whose last four the second half's 12 then replace
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(v));
        const __m128i high = _mm256_extracti128_si256(v, 1);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 12), high);
        put32(p + 20, static_cast<uint32_t>(_mm_extract_epi32(high, 2)));
    }
}

inline __m256i both(__m128i low, __m128i high) { return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1); }

// (k_r * r + k_g * g) + k_b * b for eight pixels, rounded as nearest() rounds: the
// reference's double operations in its order, four pixels per instruction.
inline __m256i double_sum(__m256d kr, __m256d kg, __m256d kb, const Rgb8& c) {
    return both(_mm256_cvtpd_epi32(row_sum(kr, kg, kb, low4(c.r), low4(c.g), low4(c.b))),
                _mm256_cvtpd_epi32(row_sum(kr, kg, kb, high4(c.r), high4(c.g), high4(c.b))));
}

}  // namespace
}  // namespace qk
