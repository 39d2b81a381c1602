// Built with AVX2 code generation; nothing here runs unless the processor has AVX2. So
// that no shared inline function is emitted here in an AVX2 form, this file uses only
// its own helpers.
#include "engine/byte_avx2.h"
#include "engine/byte_stores_avx2.h"

#include <cstring>

#include <immintrin.h>

namespace qk {

void fill_nibble_tables(const uint8_t* b, const uint8_t* g, const uint8_t* r, NibbleTables& n) {
    const uint8_t* const tables[3] = {b, g, r};
    for (int c = 0; c < 3; ++c) {
        for (int k = 0; k < 16; ++k) {
            const uint8_t* t = tables[c] + 16 * k;
            for (int l = 0; l < 16; ++l)
                n.piece[c][k][l] = n.piece[c][k][l + 16] = k % 8 == 0 ? t[l] : static_cast<uint8_t>(t[l] ^ t[l - 16]);
        }
    }
}

namespace {

__m256i load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
void store(uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

__m256i piece(const uint8_t (&p)[32]) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p)); }

// N vectors of 32 values of one channel through its table. With v = x & 0x7F, the shuffle
// of piece k at v - 16k gives entry x's piece k while k <= v >> 4 and zero beyond (the
// index turns negative, whose top bit zeroes a shuffle), so the XOR of all eight is the
// entry itself; both halves are looked up and x's top bit picks one. Each piece, loaded
// once, serves all N vectors: three at once took 0.85 of the time of one by one
// (bench/NOTES.md).
template <int N>
void look_up(const uint8_t (&pieces)[16][32], const __m256i (&x)[N], __m256i (&out)[N]) {
    const __m256i step = _mm256_set1_epi8(16);
    __m256i v[N], low[N], high[N];
    const __m256i first = piece(pieces[0]), first_high = piece(pieces[8]);
    for (int j = 0; j < N; ++j) {
        v[j] = _mm256_and_si256(x[j], _mm256_set1_epi8(0x7F));
        low[j] = _mm256_shuffle_epi8(first, v[j]);
        high[j] = _mm256_shuffle_epi8(first_high, v[j]);
    }
#pragma GCC unroll 8
    for (int k = 1; k < 8; ++k) {
        const __m256i p = piece(pieces[k]), q = piece(pieces[k + 8]);
        for (int j = 0; j < N; ++j) {
            v[j] = _mm256_sub_epi8(v[j], step);
            low[j] = _mm256_xor_si256(low[j], _mm256_shuffle_epi8(p, v[j]));
            high[j] = _mm256_xor_si256(high[j], _mm256_shuffle_epi8(q, v[j]));
            // Kept as written: regrouped by the compiler, the sums spill to the stack.
            asm("" : "+x"(v[j]), "+x"(low[j]), "+x"(high[j]));
        }
    }
    for (int j = 0; j < N; ++j) out[j] = _mm256_blendv_epi8(low[j], high[j], x[j]);
}

// One vector, as above: written out, since through the arrays the rows of three tables
// ran 1.3-1.4 times as long.
__m256i look_up(const uint8_t (&pieces)[16][32], __m256i x) {
    const __m256i step = _mm256_set1_epi8(16);
    __m256i v = _mm256_and_si256(x, _mm256_set1_epi8(0x7F));
    __m256i low = _mm256_shuffle_epi8(piece(pieces[0]), v);
    __m256i high = _mm256_shuffle_epi8(piece(pieces[8]), v);
#pragma GCC unroll 8
    for (int k = 1; k < 8; ++k) {
        v = _mm256_sub_epi8(v, step);
        low = _mm256_xor_si256(low, _mm256_shuffle_epi8(piece(pieces[k]), v));
        high = _mm256_xor_si256(high, _mm256_shuffle_epi8(piece(pieces[k + 8]), v));
        asm("" : "+x"(v), "+x"(low), "+x"(high));
    }
    return _mm256_blendv_epi8(low, high, x);
}

// N vectors through one table: all at once in 64-bit code; in 32-bit code, whose eight
// vector registers hold one look-up's sums and no more, one by one (at once, the DLL's
// shared-table rows ran 1.5-2 times as long).
template <int N>
void look_up_each(const uint8_t (&pieces)[16][32], const __m256i (&x)[N], __m256i (&out)[N]) {
#if defined(__x86_64__)
    look_up<N>(pieces, x, out);
#else
    for (int j = 0; j < N; ++j) out[j] = look_up(pieces, x[j]);
#endif
}

// Bytes p of a 32-byte vector with p % m == j, as a blend mask.
__m256i positions(int m, int j) {
    alignas(32) uint8_t mask[32];
    for (int p = 0; p < 32; ++p) mask[p] = p % m == j ? 0xFF : 0;
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(mask));
}

}  // namespace

// 32 pixels are three vectors a, b, c of bytes 0-31, 32-63 and 64-95. Byte p of them holds
// channel p % 3, (p + 2) % 3 and (p + 1) % 3: at every position the three differ, so two
// blends gather one channel's 32 bytes, in an order that the same blends undo.
int32_t byte3_row_avx2(const NibbleTables& n, const uint8_t* src, uint8_t* dst, int32_t width) {
    const __m256i r0 = positions(3, 0), r1 = positions(3, 1), r2 = positions(3, 2);
    int32_t x = 0;
    for (; x + 32 <= width; x += 32) {
        const uint8_t* s = src + 3 * size_t(x);
        const __m256i a = load(s), b = load(s + 32), c = load(s + 64);
        const __m256i blue = look_up(n.piece[0], _mm256_blendv_epi8(_mm256_blendv_epi8(a, b, r1), c, r2));
        const __m256i green = look_up(n.piece[1], _mm256_blendv_epi8(_mm256_blendv_epi8(a, b, r2), c, r0));
        const __m256i red = look_up(n.piece[2], _mm256_blendv_epi8(_mm256_blendv_epi8(a, b, r0), c, r1));
        uint8_t* d = dst + 3 * size_t(x);
        store(d, _mm256_blendv_epi8(_mm256_blendv_epi8(blue, green, r1), red, r2));
        store(d + 32, _mm256_blendv_epi8(_mm256_blendv_epi8(red, blue, r1), green, r2));
        store(d + 64, _mm256_blendv_epi8(_mm256_blendv_epi8(green, red, r1), blue, r2));
    }
    return x;
}

// Where the three channels share one table every byte of a 3-byte pixel goes through it,
// so the bytes are looked up as they lie, with none of the gathering.
int32_t same3_row_avx2(const NibbleTables& n, const uint8_t* src, uint8_t* dst, int32_t width) {
    int32_t x = 0;
    for (; x + 32 <= width; x += 32) {
        const uint8_t* s = src + 3 * size_t(x);
        const __m256i in[3] = {load(s), load(s + 32), load(s + 64)};
        __m256i out[3];
        look_up_each<3>(n.piece[0], in, out);
        uint8_t* d = dst + 3 * size_t(x);
        store(d, out[0]);
        store(d + 32, out[1]);
        store(d + 64, out[2]);
    }
    return x;
}

namespace {

// Each 4-byte group turned by `turn` bytes: byte j of the result is byte j - turn.
__m256i turn_control(int turn) {
    alignas(32) uint8_t control[32];
    for (int p = 0; p < 32; ++p) control[p] = static_cast<uint8_t>((p & ~3) | ((p - turn) & 3));
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(control));
}

}  // namespace

// 32 pixels are four vectors of eight. Vector i turned by i bytes holds channel
// (p - i) % 4 at byte p, so again every position has each channel once, and three blends
// gather one. Turned back, each vector holds byte 3 as it was loaded.
int32_t byte4_row_avx2(const NibbleTables& n, const uint8_t* src, uint8_t* dst, int32_t width) {
    const __m256i q0 = positions(4, 0), q1 = positions(4, 1), q2 = positions(4, 2), q3 = positions(4, 3);
    const __m256i turn1 = turn_control(1), turn2 = turn_control(2), turn3 = turn_control(3);
    const __m256i back1 = turn_control(3), back3 = turn_control(1);
    const auto pick = [](__m256i first, __m256i second, __m256i m2, __m256i third, __m256i m3, __m256i fourth,
                         __m256i m4) {
        return _mm256_blendv_epi8(_mm256_blendv_epi8(_mm256_blendv_epi8(first, second, m2), third, m3), fourth, m4);
    };
    struct Four {
        __m256i v0, v1, v2, v3;
    };
    const auto turned = [&](const uint8_t* s) {
        return Four{load(s), _mm256_shuffle_epi8(load(s + 32), turn1), _mm256_shuffle_epi8(load(s + 64), turn2),
                    _mm256_shuffle_epi8(load(s + 96), turn3)};
    };
    // each channel's 32 bytes gathered from the turned vectors, and looked up
    const auto blue_of = [&](const Four& u) { return look_up(n.piece[0], pick(u.v0, u.v1, q1, u.v2, q2, u.v3, q3)); };
    const auto green_of = [&](const Four& u) { return look_up(n.piece[1], pick(u.v0, u.v1, q2, u.v2, q3, u.v3, q0)); };
    const auto red_of = [&](const Four& u) { return look_up(n.piece[2], pick(u.v0, u.v1, q3, u.v2, q0, u.v3, q1)); };
    const auto put_back = [&](const Four& u, __m256i blue, __m256i green, __m256i red) {
        return Four{pick(u.v0, blue, q0, green, q1, red, q2),
                    _mm256_shuffle_epi8(pick(u.v1, blue, q1, green, q2, red, q3), back1),
                    _mm256_shuffle_epi8(pick(u.v2, blue, q2, green, q3, red, q0), turn2),
                    _mm256_shuffle_epi8(pick(u.v3, blue, q3, green, q0, red, q1), back3)};
    };
    // Into another buffer the destination's pixels are loaded for their byte 3 and go
    // back whole (byte_stores_avx2.h).
    const bool apart = src != dst;
    int32_t x = 0;
    for (; x + 32 <= width; x += 32) {
        const size_t at = 4 * size_t(x);
        uint8_t* p = dst + at;
        const Four u = turned(src + at);
        const __m256i blue = blue_of(u), green = green_of(u), red = red_of(u);
        const Four v = put_back(u, blue, green, red);
        if (apart) {
            put_eight(p, v.v0);
            put_eight(p + 32, v.v1);
            put_eight(p + 64, v.v2);
            put_eight(p + 96, v.v3);
        } else {
            store(p, v.v0);
            store(p + 32, v.v1);
            store(p + 64, v.v2);
            store(p + 96, v.v3);
        }
    }
    return x;
}

// And for 4-byte pixels: every byte looked up, and byte 3 put back as the target held it.
int32_t same4_row_avx2(const NibbleTables& n, const uint8_t* src, uint8_t* dst, int32_t width) {
    const __m256i q3 = positions(4, 3);
    int32_t x = 0;
    for (; x + 32 <= width; x += 32) {
        const size_t at = 4 * size_t(x);
        uint8_t* p = dst + at;
        const __m256i in[4] = {load(src + at), load(src + at + 32), load(src + at + 64), load(src + at + 96)};
        __m256i out[4];
        look_up_each<4>(n.piece[0], in, out);
        for (int j = 0; j < 4; ++j) {
            if (src == dst) store(p + 32 * j, _mm256_blendv_epi8(out[j], in[j], q3));
            else put_eight(p + 32 * j, out[j]);
        }
    }
    return x;
}

}  // namespace qk
