// The vector rows of grey conversion, eight pixels a step, sixteen where one test covers
// two blocks: built with AVX2 code generation (grey_avx2.cpp), and again with AVX-512
// (grey_avx512.cpp), where 4-byte pixels are written by byte-masked stores (lanes_avx2.h)
// and the rest is the same code. Everything here has internal linkage, a copy for each
// of the two files.
#pragma once

#include "ops/colour/grey.h"
#include "ops/colour/lanes_avx2.h"

namespace qk {

namespace {  // NOLINT(google-build-namespaces, cert-dcl59-cpp): a copy for each file

// Eight grey values stored into bytes 0 to 2 of byte pixels, each taken from byte `Byte`
// of its lane.
template <class Pixel, int Byte>
void store_grey8(uint8_t* p, __m256i y, bool in_place) {
    const int8_t z = -1, n = Byte;
    if constexpr (Pixel::bytes == 3) {
        // three times per pixel, twelve bytes per half
        const __m128i spread =
            _mm_setr_epi8(n, n, n, n + 4, n + 4, n + 4, n + 8, n + 8, n + 8, n + 12, n + 12, n + 12, z, z, z, z);
        const __m128i a = _mm_shuffle_epi8(_mm256_castsi256_si128(y), spread);
        const __m128i b = _mm_shuffle_epi8(_mm256_extracti128_si256(y, 1), spread);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), a);
        put32(p + 8, static_cast<uint32_t>(_mm_extract_epi32(a, 2)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 12), b);
        put32(p + 20, static_cast<uint32_t>(_mm_extract_epi32(b, 2)));
    } else {
        const __m256i thrice =
            _mm256_setr_epi8(n, n, n, z, n + 4, n + 4, n + 4, z, n + 8, n + 8, n + 8, z, n + 12, n + 12, n + 12, z, n,
                             n, n, z, n + 4, n + 4, n + 4, z, n + 8, n + 8, n + 8, z, n + 12, n + 12, n + 12, z);
        put4x8(p, _mm256_shuffle_epi8(y, thrice), in_place);
    }
}

template <class Pixel>
int32_t grey_row(const uint8_t* src, uint8_t* dst, int32_t width, const GreyWeights& w) {
    if (width < 10) return 0;  // shorter than a step: not worth preparing the sums
    const __m256d wr = _mm256_set1_pd(w.red), wg = _mm256_set1_pd(w.green), wb = _mm256_set1_pd(w.blue);
    const __m256i top = _mm256_set1_epi32(Pixel::top);
    const float weights[1][3] = {{w.red, w.green, w.blue}};
    const FixedSums<1> fixed = fixed_sums<1>(weights, Pixel::top);
    const FixedLanes lanes(fixed.shift, fixed.band);
    const __m256i fw[3] = {_mm256_set1_epi32(fixed.w[0][0]), _mm256_set1_epi32(fixed.w[0][1]),
                           _mm256_set1_epi32(fixed.w[0][2])};
    int32_t x = 0;
    if constexpr (Pixel::bytes > 2) {
        // Where the clamp can never act (S stays below 255.5), the sums may wrap as the
        // matrix's do, each grey byte taken from byte 3 of its sum: sixteen pixels a step,
        // two blocks of eight with one test.
        const double most = 255.0 * ((w.red > 0 ? double{w.red} : 0.0) + (w.green > 0 ? double{w.green} : 0.0) +
                                     (w.blue > 0 ? double{w.blue} : 0.0));
        const FixedSums<1> wrapping = most < 255.25 ? modular_sums<1>(weights) : FixedSums<1>{};
        const FixedLanes wrap_lanes(24, wrapping.band);
        const __m256i ww[3] = {_mm256_set1_epi32(wrapping.w[0][0]), _mm256_set1_epi32(wrapping.w[0][1]),
                               _mm256_set1_epi32(wrapping.w[0][2])};
        for (; wrapping.usable && eight_more<Pixel>(x + 8, width); x += 16) {
            const size_t at = size_t(x) * Pixel::bytes;
            const Rgb8 c0 = load8<Pixel>(src + at), c1 = load8<Pixel>(src + at + 8 * Pixel::bytes);
            __m256i from_half;
            __m256i y0 = wrap_lanes.biased<true>(c0, ww, from_half), y1 = wrap_lanes.biased(c1, ww, from_half);
            if (wrap_lanes.near(from_half)) {
                // the channels loaded again, not kept: in 32-bit code's eight vector
                // registers, kept for this rare case they went through the stack each step
                // (an address the compiler cannot see is the same, so that it does load)
                const uint8_t* again = src + at;
                asm("" : "+r"(again));
                y0 = _mm256_slli_epi32(double_sum(wr, wg, wb, load8<Pixel>(again)), 24);
                y1 = _mm256_slli_epi32(double_sum(wr, wg, wb, load8<Pixel>(again + 8 * Pixel::bytes)), 24);
            }
            store_grey8<Pixel, 3>(dst + at, y0, src == dst);
            store_grey8<Pixel, 3>(dst + at + 8 * Pixel::bytes, y1, src == dst);
        }
    }
    if constexpr (Pixel::bytes == 2) {
        // Non-negative weights that keep S below 31.25 need no clamp: y = nearest(S) lies
        // in 0 to 31, so the pixel is y * 0x0841. The fields are weighed where they lie in
        // the word, r * 2^11 by round(w_r * 2^16), g * 2^6 by round(w_g * 2^21) and b by
        // round(w_b * 2^27): T counts units of 2^-27 with E = 31 * (2^11 |e_r| + 2^6 |e_g|
        // + |e_b|) below 2^15, and U = T + 2^26 + band stays below 2^32, its top five bits y.
        const bool unclamped = w.red >= 0 && w.green >= 0 && w.blue >= 0 &&
                               31.0 * (double{w.red} + double{w.green} + double{w.blue}) < 31.25;
        FixedSums<1> placed;
        if (unclamped) {
            const double scales[3] = {65536.0, 2097152.0, 134217728.0}, reach[3] = {31.0 * 2048, 31.0 * 64, 31.0};
            double error = 0;
            for (int j = 0; j < 3; ++j) {
                const double s = double{weights[0][j]} * scales[j];  // exact: a power of two
                placed.w[0][j] = _mm_cvtsd_si32(_mm_set_sd(s));
                const double rest = s - placed.w[0][j];
                error += reach[j] * (rest < 0 ? -rest : rest);
            }
            placed.band = int32_t(error) + 2;  // above E and the double sums' rounding
            placed.usable = true;
        }
        const FixedLanes placed_lanes(27, placed.band);
        const __m256i pw[3] = {_mm256_set1_epi32(placed.w[0][0]), _mm256_set1_epi32(placed.w[0][1]),
                               _mm256_set1_epi32(placed.w[0][2])};
        const __m256i field_r = _mm256_set1_epi32(0xF800), field_g = _mm256_set1_epi32(0x07C0),
                      field_b = _mm256_set1_epi32(0x1F), grey = _mm256_set1_epi16(0x0841);
        const auto fields = [&](const uint8_t* p) {
            const __m256i v = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
            return Rgb8{_mm256_and_si256(v, field_r), _mm256_and_si256(v, field_g), _mm256_and_si256(v, field_b)};
        };
        for (; placed.usable && x + 16 <= width; x += 16) {
            const size_t at = size_t(x) * 2;
            const Rgb8 c0 = fields(src + at), c1 = fields(src + at + 16);
            __m256i from_half;
            __m256i y0 = _mm256_srli_epi32(placed_lanes.biased<true>(c0, pw, from_half), 27);
            __m256i y1 = _mm256_srli_epi32(placed_lanes.biased(c1, pw, from_half), 27);
            if (placed_lanes.near(from_half)) {
                y0 = double_sum(wr, wg, wb, load8<Pixel>(src + at));
                y1 = double_sum(wr, wg, wb, load8<Pixel>(src + at + 16));
            }
            const __m256i words = _mm256_mullo_epi16(_mm256_packus_epi32(y0, y1), grey);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + at), _mm256_permute4x64_epi64(words, 0xD8));
        }
        // sixteen words a step: two blocks of eight, one test, one 32-byte store
        for (; fixed.usable && x + 16 <= width; x += 16) {
            const size_t at = size_t(x) * 2;
            const Rgb8 c0 = load8<Pixel>(src + at), c1 = load8<Pixel>(src + at + 16);
            __m256i from_half;
            __m256i y0 = lanes.round<true>(c0, fw, from_half), y1 = lanes.round(c1, fw, from_half);
            if (lanes.near(from_half)) y0 = double_sum(wr, wg, wb, c0), y1 = double_sum(wr, wg, wb, c1);
            const auto low16 = [&](__m256i y) {
                y = _mm256_min_epi32(y, top);
                const __m256i v =
                    _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(y, 11), _mm256_slli_epi32(y, 6)), y);
                return _mm256_srai_epi32(_mm256_slli_epi32(v, 16), 16);
            };
            const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(low16(y0), low16(y1)), 0xD8);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + at), words);
        }
    }
    for (; eight_more<Pixel>(x, width); x += 8) {
        const size_t at = size_t(x) * Pixel::bytes;
        const Rgb8 c = load8<Pixel>(src + at);
        __m256i from_half = _mm256_setzero_si256(), y;
        if (fixed.usable) y = lanes.round<true>(c, fw, from_half);
        // (RedKoef * r + GreenKoef * g) + BlueKoef * b, as grey_value forms it
        if (!fixed.usable || lanes.near(from_half)) y = double_sum(wr, wg, wb, c);
        y = _mm256_min_epi32(y, top);
        if constexpr (Pixel::bytes == 2) {
            store8<Pixel>(dst + at, y, y, y, false);
        } else {
            store_grey8<Pixel, 0>(dst + at, y, src == dst);
        }
    }
    return x;
}

}  // namespace

}  // namespace qk
