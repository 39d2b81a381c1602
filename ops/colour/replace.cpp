/*
 * Replaces, in a row, the pixels whose squared r, g, b distance from a search colour is at most a
 * bound, using that square to work out each replacement. The vector rows work from the left and
 * return how many pixels they have dealt with, so a caller must carry on from that count. The
 * scalar row takes any width and parameters, and returns the full width. In the SSE2 and scalar
 * rows a pixel that fails the bound is not written, so the target must already hold it.
 */
#include "ops/colour/replace.h"

#include <bit>

#include "ops/colour/replace_rows.h"

#if defined(QK_ARCH_X86)
#include "ops/colour/lanes.h"
#include "ops/colour/replace_avx2.h"
#endif

namespace qk {

using namespace replace_rows;

#if defined(QK_ARCH_X86)
// Whole chunks of AVX2 work: find the passing pixels of a chunk, then replace them. Long
// chunks, so that the fixed cost of each and the blend's partial last group stay small.
template <class Pixel>
int32_t replace_row_avx2(const uint8_t* src, uint8_t* dst, int32_t width, const ReplacementRows& r) {
    const ReplacementParams& p = *r.p;
    // A square is never negative, so a negative bound passes no pixel; returning 0 leaves the
    // whole row undone.
    if (!p.bounded || p.bound < 0) return 0;
    constexpr int32_t kChunk = 2048;
    // Sized for a chunk in which every pixel passes; the three arrays take 24 KB of stack.
    int32_t where[kChunk], squares[kChunk];
    float k[kChunk];
    bool sparse = true;  // how the far-pixel test goes, carried across chunks
    int32_t x = 0;
    while (width - x >= 16) {
        const int32_t n = width - x < kChunk ? width - x : kChunk;
        const size_t at = size_t(x) * Pixel::bytes;
        int32_t hits = 0;
        const int32_t seen = near_pixels_avx2<Pixel>(src + at, n, p.search, p.bound, where, squares, hits, sparse);
        // No passing square exceeds the bound, so this one test picks the method for the whole
        // chunk.
        if (p.bound < kFloatSquares) {
            blend_factors_avx2(squares, hits, p.tolerance, k);
        } else {
            for (int32_t h = 0; h < hits; ++h) k[h] = factor_of<Pixel>(squares[h], p, r.factors);
        }
        blend_pixels_avx2<Pixel>(src + at, dst + at, where, k, hits, p.paint);
        // Advances by what was scanned, which may be less than n; the loop relies on this being
        // above zero.
        x += seen;
    }
    return x;
}

// Tests four pixels at once but replaces the passing ones singly; up to three pixels at the end
// are left over.
template <class Pixel>
int32_t replace_row_sse2(const uint8_t* src, uint8_t* dst, int32_t width, const ReplacementRows& r) {
    const ReplacementParams& p = *r.p;
    if (!p.bounded || p.bound < 0) return 0;
    int32_t x = 0;
    using namespace lanes;
    const __m128i sr = _mm_set1_epi32(p.search.r);
    const __m128i sg = _mm_set1_epi32(p.search.g);
    const __m128i sb = _mm_set1_epi32(p.search.b);
    const __m128i bound = _mm_set1_epi32(p.bound);
    const __m128i low16 = _mm_set1_epi32(0xFFFF);
    for (; x + 4 <= width; x += 4) {
        const size_t at = size_t(x) * Pixel::bytes;
        const Rgb c = load4<Pixel>(src + at);
        // Each difference fits 16 bits: pair r and g in one lane for one multiply-add.
        const __m128i dr = _mm_sub_epi32(c.r, sr);
        const __m128i dg = _mm_sub_epi32(c.g, sg);
        // The mask clears the sign bits in the upper half, which the multiply-add would square
        // too: a difference of -3 would give 9 + 1 = 10, not 9.
        const __m128i db = _mm_and_si128(_mm_sub_epi32(c.b, sb), low16);
        const __m128i rg = _mm_or_si128(_mm_and_si128(dr, low16), _mm_slli_epi32(dg, 16));
        const __m128i square = _mm_add_epi32(_mm_madd_epi16(rg, rg), _mm_madd_epi16(db, db));
        // The compare marks squares above the bound, and the flip keeps those equal to it, as the
        // scalar row does.
        const int near = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(square, bound))) ^ 0xF;
        if (near == 0) continue;
        alignas(16) int32_t squares[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(squares), square);
        // Each turn clears the lowest set bit: 0b1010 gives pixel 1, then pixel 3.
        for (int rest = near; rest != 0; rest &= rest - 1) {
            const int i = std::countr_zero(static_cast<unsigned>(rest));
            const size_t pixel = at + size_t(i) * Pixel::bytes;
            replace_passing<Pixel>(src + pixel, dst + pixel, squares[i], p, r.factors);
        }
    }
    return x;
}
#endif

// Where the search colour is too far out for integer squares, every pixel by the
// reference; otherwise each pixel's square against the bound.
template <class Pixel>
int32_t replace_row_scalar(const uint8_t* src, uint8_t* dst, int32_t width, const ReplacementRows& r) {
    const ReplacementParams& p = *r.p;
    for (int32_t x = 0; x < width; ++x) {
        const size_t at = size_t(x) * Pixel::bytes;
        if (!p.bounded) {
            replace_pixel<Pixel>(src + at, dst + at, p);
            continue;
        }
        const int32_t square = square_of(Pixel::read(src + at), p.search);
        // A bound of 0 passes exact matches only.
        if (square <= p.bound) replace_passing<Pixel>(src + at, dst + at, square, p, r.factors);
    }
    return width;
}

#if defined(QK_ARCH_X86)
// The templates are defined in this source file, so a further pixel type needs its own line for
// each row.
template int32_t replace_row_avx2<Pixel555>(const uint8_t*, uint8_t*, int32_t, const ReplacementRows&);
template int32_t replace_row_avx2<Pixel24>(const uint8_t*, uint8_t*, int32_t, const ReplacementRows&);
template int32_t replace_row_avx2<Pixel32>(const uint8_t*, uint8_t*, int32_t, const ReplacementRows&);
template int32_t replace_row_sse2<Pixel555>(const uint8_t*, uint8_t*, int32_t, const ReplacementRows&);
template int32_t replace_row_sse2<Pixel24>(const uint8_t*, uint8_t*, int32_t, const ReplacementRows&);
template int32_t replace_row_sse2<Pixel32>(const uint8_t*, uint8_t*, int32_t, const ReplacementRows&);
#endif
template int32_t replace_row_scalar<Pixel555>(const uint8_t*, uint8_t*, int32_t, const ReplacementRows&);
template int32_t replace_row_scalar<Pixel24>(const uint8_t*, uint8_t*, int32_t, const ReplacementRows&);
template int32_t replace_row_scalar<Pixel32>(const uint8_t*, uint8_t*, int32_t, const ReplacementRows&);

}  // namespace qk
