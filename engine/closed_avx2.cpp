// Built with AVX2 code generation; nothing here runs unless the processor has AVX2. So
// that no shared inline function is emitted here in an AVX2 form, this file uses only
// its own helpers.
#include "engine/closed_avx2.h"

#include "engine/closed_lanes.h"

#include <cstring>

#include <immintrin.h>

namespace qk {

void fill_closed_vectors(const ClosedBytes& form, int bytes_per_pixel, ClosedVectors& v) {
    v.formula = form.formula;
    for (int i = 0; i < 3; ++i) {
        for (int p = 0; p < 32; ++p) {
            const int at = 32 * i + p;
            // byte 3 of a 4-byte pixel takes blue's constants; its result is never stored
            const int channel = bytes_per_pixel == 3 ? at % 3 : (at % 4 == 3 ? 0 : at % 4);
            const ClosedBytes::Channel& k = form.channel[channel];
            v.lane[i][0][p % 2][p / 2] = k.a;
            v.lane[i][1][p % 2][p / 2] = k.b;
            v.lane[i][2][p % 2][p / 2] = k.c;
            v.factor[i][p % 4][p / 4] = form.factor[channel];
            v.byte[i][0][p] = static_cast<uint8_t>(k.a);
            v.byte[i][1][p] = static_cast<uint8_t>(k.b);
        }
    }
}

namespace {

using Formula = ClosedBytes::Formula;

__m256i load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
void store(uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
__m256i constant(const uint16_t (&lanes)[16]) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes)); }

// The 16-bit lane operations of AVX2, for the formulas of closed_lanes.h.
struct Lanes {
    using Vector = __m256i;
    static Vector splat(int v) { return _mm256_set1_epi16(static_cast<short>(v)); }
    static Vector add(Vector x, Vector y) { return _mm256_add_epi16(x, y); }
    static Vector add_saturated(Vector x, Vector y) { return _mm256_adds_epi16(x, y); }
    static Vector multiply_low(Vector x, Vector y) { return _mm256_mullo_epi16(x, y); }
    static Vector multiply_high_unsigned(Vector x, Vector y) { return _mm256_mulhi_epu16(x, y); }
    static Vector shift_right8(Vector x) { return _mm256_srli_epi16(x, 8); }
    static Vector bit_and(Vector x, Vector y) { return _mm256_and_si256(x, y); }
    static Vector greater(Vector x, Vector y) { return _mm256_cmpgt_epi16(x, y); }
    static Vector min(Vector x, Vector y) { return _mm256_min_epi16(x, y); }
    static Vector max(Vector x, Vector y) { return _mm256_max_epi16(x, y); }
};

template <Formula F>
__m256i lanes(__m256i x, __m256i a, __m256i b, __m256i c) {
    return closed_lanes::formula<F, Lanes>(x, a, b, c);
}

// 32 bytes as eight 32-bit lanes for each byte of a lane, each times its factor; the
// signed packs clamp to 0..255, with INT32_MIN (NaN, out of range) going to 0. Byte 3 of a
// 4-byte pixel (Spare) is never stored, so it is not worked out.
template <bool Spare>
__m256i float_products(__m256i v, const ClosedVectors& k, int i) {
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const auto& f = k.factor[i];
    const auto times = [](__m256i x, const float* factor) {
        return _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(x), _mm256_load_ps(factor)));
    };
    const __m256i p0 = times(_mm256_and_si256(v, byte), f[0]);
    const __m256i p1 = times(_mm256_and_si256(_mm256_srli_epi32(v, 8), byte), f[1]);
    const __m256i p2 = times(_mm256_and_si256(_mm256_srli_epi32(v, 16), byte), f[2]);
    const __m256i p3 = Spare ? _mm256_setzero_si256() : times(_mm256_srli_epi32(v, 24), f[3]);
    // in each 128-bit half: byte 0 of lanes 0-3, then byte 1 of them, ...; back to lane order
    const __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(p0, p1), _mm256_packs_epi32(p2, p3));
    const __m256i order = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,  //
                                           0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    return _mm256_shuffle_epi8(packed, order);
}

// 32 bytes, each by the constants of its position in vector i of a step.
template <Formula F, bool Spare = false>
__m256i bytes(__m256i v, const ClosedVectors& k, int i) {
    if constexpr (F == Formula::AtLeast) {
        // x >= a on the bytes themselves, as max(x, a) == x: the threshold's a is 0..255
        // (one that is never reached has b = 0), and b is a byte, so no lanes are needed.
        const __m256i a = _mm256_load_si256(reinterpret_cast<const __m256i*>(k.byte[i][0]));
        const __m256i b = _mm256_load_si256(reinterpret_cast<const __m256i*>(k.byte[i][1]));
        return _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_max_epu8(v, a), v), b);
    } else if constexpr (F == Formula::FloatProduct) {
        return float_products<Spare>(v, k, i);
    } else {
        const __m256i low = _mm256_set1_epi16(0x00FF);
        const auto& c = k.lane[i];
        const __m256i even =
            lanes<F>(_mm256_and_si256(v, low), constant(c[0][0]), constant(c[1][0]), constant(c[2][0]));
        const __m256i odd = lanes<F>(_mm256_srli_epi16(v, 8), constant(c[0][1]), constant(c[1][1]), constant(c[2][1]));
        return _mm256_or_si256(_mm256_and_si256(even, low), _mm256_slli_epi16(odd, 8));
    }
}

// The constants formula F takes for the first `vectors` vectors of a step, in 64-bit code
// in a copy of the row's own: read from the caller's, they are loaded again after every
// store (which might have changed them), and those loads, behind the stores, ran some
// builds of the same loop at up to half speed (bench/NOTES.md). 32-bit code, whose eight
// vector registers hold few of them, reads the caller's (there the copy cost 1.1x).
template <Formula F>
decltype(auto) constants_of(const ClosedVectors& k, int vectors) {
#if defined(__x86_64__)
    ClosedVectors v;
    v.formula = k.formula;
    for (int i = 0; i < vectors; ++i) {
        if constexpr (F == Formula::FloatProduct) std::memcpy(v.factor[i], k.factor[i], sizeof v.factor[i]);
        else if constexpr (F == Formula::AtLeast) std::memcpy(v.byte[i], k.byte[i], sizeof v.byte[i]);
        else std::memcpy(v.lane[i], k.lane[i], sizeof v.lane[i]);
    }
    return v;
#else
    (void)vectors;
    return (k);
#endif
}

// The bytes before dst + head lies on a 32-byte boundary, head a whole number of pixels
// (for 3-byte pixels below 96, as 32 and 3 have no common factor), or 0 where no pixel
// boundary lies on one. Stores that cross a cache line cost two: in place at 1080p the
// aligned loop took 0.72 of the time (bench/NOTES.md).
size_t aligned_head(const uint8_t* dst, size_t pixel) {
    size_t head = (size_t{0} - reinterpret_cast<uintptr_t>(dst)) & 31;
    if (pixel == 4) return head % 4 == 0 ? head : 0;
    while (head % pixel != 0) head += 32;
    return head;
}

// A 3-byte pixel has no byte of its own to spare, so whole vectors go back, in place or not.
// The vectors before the aligned loop are worked out from the source as it was, and stored
// after it, so that in place no byte is read once written; where they reach into the
// loop's bytes they write what it wrote there.
template <Formula F>
int32_t row3(const ClosedVectors& caller, const uint8_t* src, uint8_t* dst, int32_t width) {
    const auto& k = constants_of<F>(caller, 3);
    const size_t total = 3 * size_t(width);
    size_t head = aligned_head(dst, 3);
    if (total < head + 96) head = 0;
    const int before = int((head + 31) / 32);
    __m256i first[3];
    for (int i = 0; i < before; ++i) first[i] = bytes<F>(load(src + 32 * i), k, i);
    size_t at = head;
    for (; at + 96 <= total; at += 96) {
        const uint8_t* s = src + at;
        uint8_t* d = dst + at;
        const __m256i a = bytes<F>(load(s), k, 0), b = bytes<F>(load(s + 32), k, 1), c = bytes<F>(load(s + 64), k, 2);
        store(d, a);
        store(d + 32, b);
        store(d + 64, c);
    }
    for (int i = 0; i < before; ++i) store(dst + 32 * i, first[i]);
    return int32_t(at / 3);
}

// Byte 3 goes back as the target held it: in place as it was loaded, into another buffer
// from the destination's own pixels, loaded first (byte_stores_avx2.h). The head is done
// as in row3. Four vectors a pass: a loop of one vector ran 10 % slower or faster with
// where it lay (bench/NOTES.md). Each form in a function of its own, on a line of its own:
// inside the formulas' switch, builds that only moved this loop ran it at up to half speed.
template <Formula F, bool Apart>
[[gnu::noinline, gnu::aligned(64)]] int32_t row4_kept(const ClosedVectors& caller, const uint8_t* src, uint8_t* dst,
                                                      int32_t width) {
    const auto& k = constants_of<F>(caller, 1);
    const __m256i spare = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const auto step = [&](size_t at) {
        const __m256i v = load(src + at);
        return _mm256_blendv_epi8(bytes<F, true>(v, k, 0), Apart ? load(dst + at) : v, spare);
    };
    const int32_t head = width >= 16 ? int32_t(aligned_head(dst, 4) / 4) : 0;
    const __m256i first = head > 0 ? step(0) : _mm256_setzero_si256();
    int32_t x = head;
    for (; x + 32 <= width; x += 32) {
        const size_t at = 4 * size_t(x);
        const __m256i a = step(at), b = step(at + 32), c = step(at + 64), d = step(at + 96);
        store(dst + at, a);
        store(dst + at + 32, b);
        store(dst + at + 64, c);
        store(dst + at + 96, d);
    }
    for (; x + 8 <= width; x += 8) store(dst + 4 * size_t(x), step(4 * size_t(x)));
    if (head > 0) store(dst, first);
    return x;
}

template <Formula F>
int32_t row4(const ClosedVectors& k, const uint8_t* src, uint8_t* dst, int32_t width) {
    return src == dst ? row4_kept<F, false>(k, dst, dst, width) : row4_kept<F, true>(k, src, dst, width);
}

template <Formula F>
int32_t row_of(bool three, const ClosedVectors& k, const uint8_t* src, uint8_t* dst, int32_t width) {
    return three ? row3<F>(k, src, dst, width) : row4<F>(k, src, dst, width);
}

int32_t row(bool three, const ClosedVectors& k, const uint8_t* src, uint8_t* dst, int32_t width) {
    return closed_lanes::with_formula(k.formula,
                                      [&](auto formula) { return row_of<formula()>(three, k, src, dst, width); });
}

}  // namespace

int32_t closed3_row_avx2(const ClosedVectors& v, const uint8_t* src, uint8_t* dst, int32_t width) {
    return row(true, v, src, dst, width);
}
int32_t closed4_row_avx2(const ClosedVectors& v, const uint8_t* src, uint8_t* dst, int32_t width) {
    return row(false, v, src, dst, width);
}

}  // namespace qk
