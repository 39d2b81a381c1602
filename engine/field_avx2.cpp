// Built with AVX2 code generation; nothing here runs unless the processor has AVX2. So
// that no shared inline function is emitted here in an AVX2 form, this file uses only
// intrinsics.
#include "engine/field_avx2.h"

#include <cstddef>

#include <immintrin.h>

namespace qk {

namespace {

// A 32-entry byte table as its first half and the XOR of both halves, each in both lanes.
struct Halves {
    __m256i first, change;
};

Halves halves(const uint8_t* t) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 16));
    return {_mm256_broadcastsi128_si256(first), _mm256_broadcastsi128_si256(_mm_xor_si128(first, second))};
}

// A field value 0..31 picks its entry of the first half by its low four bits. From 16 on,
// the value less 16 also picks the XOR that turns that entry into the second half's;
// below 16 the subtraction sets bit 7, and a shuffle gives zero there.
struct Index {
    __m256i low, second;
};

Index index_of(__m256i field) { return {field, _mm256_sub_epi8(field, _mm256_set1_epi8(16))}; }

__m256i look(const Halves& t, const Index& i) {
    return _mm256_xor_si256(_mm256_shuffle_epi8(t.first, i.low), _mm256_shuffle_epi8(t.change, i.second));
}

// All = false: red's contributions have no low byte and blue's no high byte (FieldBytes's
// `full`), so four lookups make a step instead of six.
template <bool All>
int32_t field_row(const FieldBytes& t, const uint8_t* src, uint8_t* dst, int32_t width) {
    const Halves rl = halves(t.low[0]), gl = halves(t.low[1]), bl = halves(t.low[2]);
    const Halves rh = halves(t.high[0]), gh = halves(t.high[1]), bh = halves(t.high[2]);
    const __m256i five = _mm256_set1_epi16(0x1F);
    int32_t x = 0;
    for (; x + 32 <= width; x += 32) {
        const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2 * size_t(x)));
        const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2 * size_t(x) + 32));
        // Fields as bytes; packing interleaves the two loads by 8-pixel groups within each
        // lane, and unpacking below undoes exactly that.
        const __m256i r = _mm256_packus_epi16(_mm256_srli_epi16(v0, 11), _mm256_srli_epi16(v1, 11));
        const __m256i g = _mm256_packus_epi16(_mm256_and_si256(_mm256_srli_epi16(v0, 6), five),
                                              _mm256_and_si256(_mm256_srli_epi16(v1, 6), five));
        const __m256i b = _mm256_packus_epi16(_mm256_and_si256(v0, five), _mm256_and_si256(v1, five));
        const Index ri = index_of(r), gi = index_of(g), bi = index_of(b);
        __m256i low = _mm256_or_si256(look(gl, gi), look(bl, bi));
        __m256i high = _mm256_or_si256(look(rh, ri), look(gh, gi));
        if constexpr (All) {
            low = _mm256_or_si256(low, look(rl, ri));
            high = _mm256_or_si256(high, look(bh, bi));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 2 * size_t(x)), _mm256_unpacklo_epi8(low, high));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 2 * size_t(x) + 32), _mm256_unpackhi_epi8(low, high));
    }
    return x;
}

}  // namespace

int32_t field_row_avx2(const FieldBytes& t, const uint8_t* src, uint8_t* dst, int32_t width) {
    return t.full ? field_row<true>(t, src, dst, width) : field_row<false>(t, src, dst, width);
}

}  // namespace qk
