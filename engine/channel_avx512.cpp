// Built with AVX-512 code generation; nothing here runs below the AVX-512 level. It uses
// only intrinsics and its own helpers, so that no shared inline function is emitted here
// in an AVX-512 form.
#include "engine/channel_avx512.h"
#include "engine/closed_lanes.h"
#include "engine/write_ahead.h"

#include <bit>
#include <cstddef>

#include <immintrin.h>

namespace qk {

namespace {

// One channel's 256 entries in four vectors of 64.
struct Table {
    __m512i t0, t1, t2, t3;
};

Table table(const uint8_t* t) {
    return {_mm512_loadu_si512(t), _mm512_loadu_si512(t + 64), _mm512_loadu_si512(t + 128),
            _mm512_loadu_si512(t + 192)};
}

// The rows' index vectors and masks, worked out once at compile time: a row of a few
// pixels (a narrow region, or each row of a padded one) must not pay for making them.
struct Indices {
    // (the vectors first, each on a 64-byte boundary)
    // 3-byte pixels, see Layout3
    int8_t gather3[3][64], gather_rest3[3][64], scatter3[3][64], scatter_red3[3][64];
    // 4-byte pixels: channel c of pixel k at 4k + c, of the two vectors given; and back
    int8_t gather4[3][64], scatter4[4][64], scatter_red4[4][64];
    // the channel of each byte, 3-byte pixels for each vector of a step, and 4-byte (byte 3
    // taking blue's); 8 times each byte's place in its 8 bytes
    int8_t channel3[3][64], channel4[64], eighths[64];
    // the same for the even and the odd bytes' 16-bit lanes
    int16_t word_channel3[3][2][32], word_channel4[2][32];
    uint64_t rest3[3], red3[3];
    uint64_t positions3[3], positions4[4];  // bytes j with j % 3 (or 4) == k
};

constexpr Indices make_indices() {
    Indices x{};
    for (int c = 0; c < 3; ++c) {
        for (int k = 0; k < 64; ++k) {
            const int at = 3 * k + c;
            x.gather3[c][k] = static_cast<int8_t>(at < 128 ? at : 0);
            x.gather_rest3[c][k] = static_cast<int8_t>(at < 128 ? 0 : at - 128);
            if (at >= 128) x.rest3[c] |= uint64_t{1} << k;
            x.gather4[c][k] = static_cast<int8_t>((4 * k + c) & 127);
        }
    }
    for (int v = 0; v < 3; ++v) {
        for (int j = 0; j < 64; ++j) {
            const int at = 64 * v + j, pixel = at / 3, channel = at % 3;
            x.scatter3[v][j] = static_cast<int8_t>(channel < 2 ? pixel + 64 * channel : 0);
            x.scatter_red3[v][j] = static_cast<int8_t>(channel == 2 ? pixel : 0);
            if (channel == 2) x.red3[v] |= uint64_t{1} << j;
        }
    }
    for (int v = 0; v < 4; ++v) {
        for (int j = 0; j < 64; ++j) {
            const int pixel = (64 * v + j) / 4, channel = j % 4;
            x.scatter4[v][j] = static_cast<int8_t>(channel < 2 ? pixel + 64 * channel : 0);
            x.scatter_red4[v][j] = static_cast<int8_t>(pixel);
        }
    }
    for (int j = 0; j < 64; ++j) {
        x.positions3[j % 3] |= uint64_t{1} << j;
        x.positions4[j % 4] |= uint64_t{1} << j;
        for (int v = 0; v < 3; ++v) x.channel3[v][j] = static_cast<int8_t>((64 * v + j) % 3);
        x.channel4[j] = static_cast<int8_t>(j % 4 == 3 ? 0 : j % 4);
        x.eighths[j] = static_cast<int8_t>(8 * (j % 8));
        for (int v = 0; v < 3; ++v) x.word_channel3[v][j % 2][j / 2] = x.channel3[v][j];
        x.word_channel4[j % 2][j / 2] = x.channel4[j];
    }
    return x;
}

alignas(64) constexpr Indices kIndices = make_indices();

// Bytes j of a vector with j % 3 (or 4) == k.
__mmask64 positions3(int k) { return _cvtu64_mask64(kIndices.positions3[k]); }
__mmask64 positions4(int k) { return _cvtu64_mask64(kIndices.positions4[k]); }

// One channel's 64 values, all through its table: entries 0-127 for values below 128,
// 128-255 for the others, the top bit choosing.
__m512i look_up_all(const Table& t, __m512i v) {
    const __m512i low = _mm512_permutex2var_epi8(t.t0, v, t.t1);
    const __m512i high = _mm512_permutex2var_epi8(t.t2, v, t.t3);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), low, high);
}

__m512i bytes_of(const int8_t (&index)[64]) { return _mm512_load_si512(index); }

// How 64 pixels' channels come apart into one vector each and go back: for each channel,
// where its 64 values lie in the first two vectors of the block (a two-vector permute) and
// the rest (a masked one-vector permute); for each vector of the block, where its bytes
// lie among the three channels.
struct Layout3 {
    __m512i gather[3], gather_rest[3];
    __mmask64 rest[3];
    __m512i scatter[3], scatter_red[3];
    __mmask64 red[3];
};

Layout3 layout3() {
    Layout3 l;
    for (int c = 0; c < 3; ++c) {
        l.gather[c] = bytes_of(kIndices.gather3[c]);
        l.gather_rest[c] = bytes_of(kIndices.gather_rest3[c]);
        l.rest[c] = _cvtu64_mask64(kIndices.rest3[c]);
    }
    for (int v = 0; v < 3; ++v) {
        l.scatter[v] = bytes_of(kIndices.scatter3[v]);
        l.scatter_red[v] = bytes_of(kIndices.scatter_red3[v]);
        l.red[v] = _cvtu64_mask64(kIndices.red3[v]);
    }
    return l;
}

// The bytes of v in `b`, `g` and `r` through their channels' tables, the others as they
// were, for a row's last pixels. A two-table permute looks 128 entries up by an index's
// low 7 bits: entries 0-127 for bytes below 128, 128-255 for the others. Each writes only
// its own lanes and leaves the rest holding their values, which later permutes still read
// as their indices.
__m512i look_up(const Table (&t)[3], __m512i v, __mmask64 b, __mmask64 g, __mmask64 r) {
    const __mmask64 high = _mm512_movepi8_mask(v);
    const __mmask64 masks[3] = {b, g, r};
    __m512i x = v;
    for (int c = 0; c < 3; ++c) {
        x = _mm512_mask2_permutex2var_epi8(t[c].t0, x, _kandn_mask64(high, masks[c]), t[c].t1);
        x = _mm512_mask2_permutex2var_epi8(t[c].t2, x, _kand_mask64(high, masks[c]), t[c].t3);
    }
    return x;
}

__mmask64 first_bytes(size_t n) { return n >= 64 ? ~_cvtu64_mask64(0) : _cvtu64_mask64((uint64_t{1} << n) - 1); }

// How many of a row's first pixels to take one vector at a time, so that the whole steps
// after them store to whole cache lines (a store that splits two lines costs about two):
// the least p with dst + bytes * p on a 64-byte boundary, where there is one, up to width.
int32_t head_pixels(const uint8_t* dst, int bytes, int32_t width) {
    const auto at = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(dst) & 63);
    for (int32_t p = 0; p < 64 && p < width; ++p)
        if ((at + uint32_t(bytes) * uint32_t(p)) % 64 == 0) return p;
    return 0;  // no pixel boundary falls on a line boundary
}

}  // namespace

// 64 pixels a step, three vectors: each channel's 64 values gathered into one vector, looked
// up there, and put back. The last pixels of the row are looked up where they lie: byte j
// of the vector at byte offset 64k holds channel (k + j) % 3, since 64 = 1 (mod 3).
int32_t byte3_row_avx512(const ByteChannels& channels, const uint8_t* src, uint8_t* dst, int32_t width) {
    const Table t[3] = {table(channels.b), table(channels.g), table(channels.r)};
    const Layout3 l = layout3();
    // bytes [from, to), from a pixel boundary, a vector at a time in place
    const auto where_they_lie = [&](size_t from, size_t to) {
        for (int k = 0; from < to; from += 64, ++k) {
            const __mmask64 m = first_bytes(to - from);
            const __m512i v = _mm512_maskz_loadu_epi8(m, src + from);
            _mm512_mask_storeu_epi8(
                dst + from, m,
                look_up(t, v, positions3((3 - k) % 3), positions3((4 - k) % 3), positions3((5 - k) % 3)));
        }
    };
    const size_t bytes = 3 * size_t(width);
    size_t i = 3 * size_t(head_pixels(dst, 3, width));
    where_they_lie(0, i);
    for (; i + 192 <= bytes; i += 192) {
        const __m512i v0 = _mm512_loadu_si512(src + i), v1 = _mm512_loadu_si512(src + i + 64),
                      v2 = _mm512_loadu_si512(src + i + 128);
        __m512i c[3];
        for (int k = 0; k < 3; ++k) {
            const __m512i x = _mm512_permutex2var_epi8(v0, l.gather[k], v1);
            c[k] = look_up_all(t[k], _mm512_mask_permutexvar_epi8(x, l.rest[k], l.gather_rest[k], v2));
        }
        for (int v = 0; v < 3; ++v) {
            const __m512i y = _mm512_permutex2var_epi8(c[0], l.scatter[v], c[1]);
            _mm512_storeu_si512(dst + i + 64 * v, _mm512_mask_permutexvar_epi8(y, l.red[v], l.scatter_red[v], c[2]));
        }
    }
    where_they_lie(i, bytes);
    return width;
}

// 64 pixels a step, four vectors, the same way; byte 3 of each pixel is masked out of
// every store.
int32_t byte4_row_avx512(const ByteChannels& channels, const uint8_t* src, uint8_t* dst, int32_t width) {
    const Table t[3] = {table(channels.b), table(channels.g), table(channels.r)};
    const __mmask64 b = positions4(0), g = positions4(1), r = positions4(2);
    const __mmask64 colour = _kor_mask64(_kor_mask64(b, g), r);
    __m512i gather[3], scatter[4], scatter_red[4];
    for (int c = 0; c < 3; ++c) gather[c] = bytes_of(kIndices.gather4[c]);
    for (int v = 0; v < 4; ++v) {
        scatter[v] = bytes_of(kIndices.scatter4[v]);
        scatter_red[v] = bytes_of(kIndices.scatter_red4[v]);
    }
    const __mmask64 upper = _cvtu64_mask64(0xFFFFFFFF00000000ull);  // pixels 32-63 from the last two
    const auto where_they_lie = [&](size_t from, size_t to) {
        for (; from < to; from += 64) {
            const __mmask64 m = first_bytes(to - from);
            const __m512i v = _mm512_maskz_loadu_epi8(m, src + from);
            _mm512_mask_storeu_epi8(dst + from, _kand_mask64(m, colour), look_up(t, v, b, g, r));
        }
    };
    const size_t bytes = 4 * size_t(width);
    size_t i = 4 * size_t(head_pixels(dst, 4, width));
    where_they_lie(0, i);
    for (; i + 256 <= bytes; i += 256) {
        const __m512i v0 = _mm512_loadu_si512(src + i), v1 = _mm512_loadu_si512(src + i + 64),
                      v2 = _mm512_loadu_si512(src + i + 128), v3 = _mm512_loadu_si512(src + i + 192);
        __m512i c[3];
        for (int k = 0; k < 3; ++k)
            c[k] = look_up_all(t[k], _mm512_mask_blend_epi8(upper, _mm512_permutex2var_epi8(v0, gather[k], v1),
                                                            _mm512_permutex2var_epi8(v2, gather[k], v3)));
        for (int v = 0; v < 4; ++v) {
            write_ahead(dst + i + 64 * v);
            const __m512i y = _mm512_permutex2var_epi8(c[0], scatter[v], c[1]);
            _mm512_mask_storeu_epi8(dst + i + 64 * v, colour, _mm512_mask_permutexvar_epi8(y, r, scatter_red[v], c[2]));
        }
    }
    where_they_lie(i, bytes);
    return width;
}

// Rows whose three channels share one table: every byte of a vector through it, with no
// channel gathered (and within eight vector registers, so as fast in 32-bit code).
template <int Bytes>
int32_t same_table_row(const uint8_t* entries, const uint8_t* src, uint8_t* dst, int32_t width) {
    const Table t = table(entries);
    const __mmask64 colour = Bytes == 3 ? first_bytes(64) : _knot_mask64(positions4(3));
    const auto step = [&](size_t at, __mmask64 m) {
        _mm512_mask_storeu_epi8(dst + at, _kand_mask64(m, colour),
                                look_up_all(t, _mm512_maskz_loadu_epi8(m, src + at)));
    };
    const size_t bytes = Bytes * size_t(width);
    const size_t head = Bytes * size_t(head_pixels(dst, Bytes, width));
    size_t i = 0;
    for (; i < head; i += 64) step(i, first_bytes(head - i));
    i = head;
    for (; i + 64 <= bytes; i += 64) {
        if constexpr (Bytes == 4) write_ahead(dst + i);
        step(i, first_bytes(64));
    }
    if (i < bytes) step(i, first_bytes(bytes - i));
    return width;
}

int32_t same3_row_avx512(const uint8_t* t, const uint8_t* src, uint8_t* dst, int32_t width) {
    return same_table_row<3>(t, src, dst, width);
}
int32_t same4_row_avx512(const uint8_t* t, const uint8_t* src, uint8_t* dst, int32_t width) {
    return same_table_row<4>(t, src, dst, width);
}

// Each constant's three channel values (b, g, r) spread to the byte positions by one permute,
// from a broadcast of the three packed in a general register (stored byte by byte and
// loaded whole, they would cost a zeroed buffer and a load that waits on the stores).
void fill_closed_lanes(const ClosedBytes& form, int bytes_per_pixel, ClosedLanes& l) {
    using Formula = ClosedBytes::Formula;
    l.formula = form.formula;
    if (form.formula != Formula::AtLeast && form.formula != Formula::ShiftRightAdd) {
        // words 0, 1 and 2 of each 64 bits: a dword of b and g, then one of r
        for (int q = 0; q < 3; ++q) {
            const auto value = [&](int c) -> uint32_t {
                const ClosedBytes::Channel& k = form.channel[c];
                return q == 0 ? k.a : q == 1 ? k.b : k.c;
            };
            const __m512i packed =
                _mm512_mask_set1_epi32(_mm512_set1_epi32(static_cast<int>(value(0) | value(1) << 16)),
                                       _cvtu32_mask16(0xAAAA), static_cast<int>(value(2)));
            for (int v = 0; v < 3; ++v) {
                for (int e = 0; e < 2; ++e) {
                    const __m512i channel = _mm512_load_si512(bytes_per_pixel == 3 ? kIndices.word_channel3[v][e]
                                                                                   : kIndices.word_channel4[e]);
                    _mm512_store_si512(l.words[v][q][e],
                                       _mm512_maskz_permutexvar_epi16(~_cvtu32_mask32(0), channel, packed));
                }
            }
        }
        return;
    }
    uint32_t packed[3] = {};  // byte c: channel c's
    const auto put = [&packed](int q, int c, uint32_t value) { packed[q] |= (value & 0xFF) << 8 * c; };
    for (int c = 0; c < 3; ++c) {
        const ClosedBytes::Channel& k = form.channel[c];
        if (form.formula == Formula::AtLeast) {
            put(0, c, k.a);  // 0..255, with b = 0 for never
            put(1, c, k.b);
        } else {
            // x * a >> 8 with a = 256 >> n: x >> n, bits n.. of each byte's own 8 bits (added
            // below); 0 for a = 1 or 0, n of 8 or more
            const int n = k.a >= 2 ? 8 - std::countr_zero(static_cast<unsigned>(k.a)) : 0;
            put(0, c, static_cast<uint32_t>(n));
            put(1, c, k.a >= 2 ? 0xFFu >> n : 0);
            put(2, c, k.b);
        }
    }
    const __m512i eighths = _mm512_load_si512(kIndices.eighths);
    for (int v = 0; v < 3; ++v) {
        const __m512i channel = _mm512_load_si512(bytes_per_pixel == 3 ? kIndices.channel3[v] : kIndices.channel4);
        for (int q = 0; q < 3; ++q) {
            __m512i lane =
                _mm512_maskz_permutexvar_epi8(first_bytes(64), channel, _mm512_set1_epi32(static_cast<int>(packed[q])));
            if (q == 0 && form.formula == Formula::ShiftRightAdd) lane = _mm512_add_epi8(lane, eighths);
            _mm512_store_si512(l.lane[v][q], lane);
        }
    }
}

namespace {

__m512i lanes_of(const uint8_t (&c)[64]) { return _mm512_load_si512(c); }

// The 16-bit lane operations of AVX-512, for the formulas of closed_lanes.h. The threshold
// and the right shift with an add take byte forms here instead (closed_bytes below), one
// compare or one bit selection, where AVX2 has no such instructions.
struct Lanes {
    using Vector = __m512i;
    static Vector splat(int v) { return _mm512_set1_epi16(static_cast<short>(v)); }
    static Vector add(Vector x, Vector y) { return _mm512_add_epi16(x, y); }
    static Vector add_saturated(Vector x, Vector y) { return _mm512_adds_epi16(x, y); }
    static Vector multiply_low(Vector x, Vector y) { return _mm512_mullo_epi16(x, y); }
    static Vector multiply_high_unsigned(Vector x, Vector y) { return _mm512_mulhi_epu16(x, y); }
    static Vector shift_right8(Vector x) { return _mm512_srli_epi16(x, 8); }
    static Vector bit_and(Vector x, Vector y) { return _mm512_and_si512(x, y); }
    static Vector greater(Vector x, Vector y) { return _mm512_movm_epi16(_mm512_cmpgt_epi16_mask(x, y)); }
    static Vector min(Vector x, Vector y) { return _mm512_min_epi16(x, y); }
    static Vector max(Vector x, Vector y) { return _mm512_max_epi16(x, y); }
};

template <ClosedBytes::Formula F>
__m512i word_lanes(__m512i x, __m512i a, __m512i b, __m512i c) {
    return closed_lanes::formula<F, Lanes>(x, a, b, c);
}

__m512i words_of(const uint16_t (&w)[32]) { return _mm512_load_si512(w); }

// 64 bytes by the formula, with the constants of vector k of a step.
template <ClosedBytes::Formula F>
__m512i closed_bytes(__m512i v, const ClosedLanes& l, int k) {
    const uint8_t(&c)[3][64] = l.lane[k];
    if constexpr (F != ClosedBytes::Formula::AtLeast && F != ClosedBytes::Formula::ShiftRightAdd) {
        const uint16_t(&w)[3][2][32] = l.words[k];
        const __m512i low = _mm512_set1_epi16(0x00FF);
        const __m512i even =
            word_lanes<F>(_mm512_and_si512(v, low), words_of(w[0][0]), words_of(w[1][0]), words_of(w[2][0]));
        const __m512i odd =
            word_lanes<F>(_mm512_srli_epi16(v, 8), words_of(w[0][1]), words_of(w[1][1]), words_of(w[2][1]));
        return _mm512_ternarylogic_epi32(even, low, _mm512_slli_epi16(odd, 8), 0xEA);  // even & low | odd << 8
    } else if constexpr (F == ClosedBytes::Formula::AtLeast) {
        return _mm512_maskz_mov_epi8(_mm512_cmpge_epu8_mask(v, lanes_of(c[0])), lanes_of(c[1]));
    } else {
        // (zero-masking forms with every byte kept, here and in fill_closed_lanes: GCC 12's
        // plain ones warn of an uninitialised operand of their own)
        const __m512i selected = _mm512_maskz_multishift_epi64_epi8(first_bytes(64), lanes_of(c[0]), v);
        const __m512i shifted = _mm512_and_si512(selected, lanes_of(c[1]));
        return _mm512_add_epi8(shifted, lanes_of(c[2]));
    }
}

// As the table rows above: the ends by masked vectors, the vector at byte offset 64k from
// a pixel boundary with the constants of vector k % 3.
template <ClosedBytes::Formula F>
int32_t closed3_row(const ClosedLanes& l, const uint8_t* src, uint8_t* dst, int32_t width) {
    const auto part = [&](size_t from, size_t to) {
        for (int k = 0; from < to; from += 64, k = (k + 1) % 3) {
            const __mmask64 m = first_bytes(to - from);
            _mm512_mask_storeu_epi8(dst + from, m, closed_bytes<F>(_mm512_maskz_loadu_epi8(m, src + from), l, k));
        }
    };
    const size_t bytes = 3 * size_t(width);
    size_t i = 3 * size_t(head_pixels(dst, 3, width));
    part(0, i);
    for (; i + 192 <= bytes; i += 192) {
        for (int k = 0; k < 3; ++k)
            _mm512_storeu_si512(dst + i + 64 * k, closed_bytes<F>(_mm512_loadu_si512(src + i + 64 * k), l, k));
    }
    part(i, bytes);
    return width;
}

template <ClosedBytes::Formula F>
int32_t closed4_row(const ClosedLanes& l, const uint8_t* src, uint8_t* dst, int32_t width) {
    const __mmask64 colour = _knot_mask64(positions4(3));
    const auto step = [&](size_t at, __mmask64 m) {
        _mm512_mask_storeu_epi8(dst + at, _kand_mask64(m, colour),
                                closed_bytes<F>(_mm512_maskz_loadu_epi8(m, src + at), l, 0));
    };
    const size_t bytes = 4 * size_t(width);
    size_t i = 4 * size_t(head_pixels(dst, 4, width));
    if (i > 0) step(0, first_bytes(i));
    for (; i + 64 <= bytes; i += 64) {
        write_ahead(dst + i);
        step(i, first_bytes(64));
    }
    if (i < bytes) step(i, first_bytes(bytes - i));
    return width;
}

template <int Bytes, ClosedBytes::Formula F>
int32_t closed_row(const ClosedLanes& l, const uint8_t* src, uint8_t* dst, int32_t width) {
    if constexpr (Bytes == 3) return closed3_row<F>(l, src, dst, width);
    else return closed4_row<F>(l, src, dst, width);
}

template <int Bytes>
int32_t closed_row(const ClosedLanes& l, const uint8_t* src, uint8_t* dst, int32_t width) {
    return closed_lanes::with_formula(l.formula, [&](auto formula) -> int32_t {
        if constexpr (formula() == ClosedBytes::Formula::FloatProduct) return 0;  // not covered
        else return closed_row<Bytes, formula()>(l, src, dst, width);
    });
}

}  // namespace

int32_t closed3_row_avx512(const ClosedLanes& l, const uint8_t* src, uint8_t* dst, int32_t width) {
    return closed_row<3>(l, src, dst, width);
}
int32_t closed4_row_avx512(const ClosedLanes& l, const uint8_t* src, uint8_t* dst, int32_t width) {
    return closed_row<4>(l, src, dst, width);
}

// 32 words a step: a word permute looks each field's 32 entries up by the low 5 bits of
// its index, so the fields need shifting but no masking.
int32_t field_row_avx512(const FieldWords& f, const uint8_t* src, uint8_t* dst, int32_t width) {
    const __m512i tr = _mm512_load_si512(f.w[0]), tg = _mm512_load_si512(f.w[1]), tb = _mm512_load_si512(f.w[2]);
    const auto word = [&](__m512i v) {
        const __m512i r = _mm512_permutexvar_epi16(_mm512_srli_epi16(v, 11), tr);
        const __m512i g = _mm512_permutexvar_epi16(_mm512_srli_epi16(v, 6), tg);
        const __m512i b = _mm512_permutexvar_epi16(v, tb);
        return _mm512_ternarylogic_epi32(r, g, b, 0xFE);  // r | g | b
    };
    const auto part = [&](int32_t x, int32_t n) {  // n below 32
        const __mmask32 m = _cvtu32_mask32((uint32_t{1} << n) - 1);
        _mm512_mask_storeu_epi16(dst + 2 * size_t(x), m, word(_mm512_maskz_loadu_epi16(m, src + 2 * size_t(x))));
    };
    int32_t x = head_pixels(dst, 2, width);  // below 32
    if (x > 0) part(0, x);
    for (; x + 32 <= width; x += 32)
        _mm512_storeu_si512(dst + 2 * size_t(x), word(_mm512_loadu_si512(src + 2 * size_t(x))));
    if (x < width) part(x, width - x);
    return width;
}

}  // namespace qk
