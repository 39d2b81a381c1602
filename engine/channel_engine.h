// The per-channel engine: for operations whose new channel value depends only on that
// channel's old value. An operation states
//
//   struct Channel { ... };                                  // one channel's prepared parameters
//   template <class Pixel> ChannelSet<Channel> prepare() const;  // r, g, b, once per call
//                                                  // (or prepare(Level), to choose by level)
//   static int32_t apply(int32_t c, const Channel& p);      // the new value of channel value c
//
// and, where vector instructions compute it exactly for some parameters,
//
//   static bool closed(const ChannelSet<Channel>& p, ClosedBytes& form);  // byte pixels
//
// and the engine does the rest. apply returns the unmasked signed 32-bit result; the pixel
// type's compose and stores decide what reaches memory (2-byte results spill into the fields
// above, byte results keep their low 8 bits). Byte 3 of a 4-byte pixel is never touched.
//
// Since a channel takes only 32 or 256 values, apply is evaluated for each of them once per
// call, into tables, and the pixel loop only looks up:
//   2-byte pixels  a table per field holding the result already shifted into place
//                  (R << 11, G << 6, B, on 32 bits), so a pixel is the OR of three lookups;
//                  bit 5 therefore comes only from the blue result. At the AVX-512 level
//                  the three tables are held in registers and looked up by word permutes,
//                  at the AVX2 level by byte shuffles; below, large regions first fold the
//                  three into one table of all 65536 words.
//   byte pixels    a table of 256 low bytes per channel; large regions look b and g up
//                  together in one table of 65536 byte pairs. At the AVX-512 level rows look
//                  64 bytes up a step by byte permutes of the tables held in registers (of
//                  one, on large regions whose three channels share it), at the AVX2 level
//                  32 pixels a step by byte shuffles of them (where the three share one
//                  table, 3-byte pixels, and 4-byte pixels in place, looked up as they
//                  lie, with no gathering of channels).
// The tables are filled by apply itself, so they are exact by construction. Regions smaller
// than a table are cheaper to evaluate directly, pixel by pixel. Where an operation states
// a formula that holds for its parameters, wide rows of byte pixels at the AVX2 level take
// it in place of the shuffled tables (closed_avx2.h); the tables finish those rows. At the
// AVX-512 level the formulas take whole regions with no table at all (channel_avx512.h),
// where formula_rows_pay says.
#pragma once

#include <array>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/closed_form.h"
#include "frame/dispatch.h"
#include "frame/frame.h"
#include "frame/numeric.h"
#include "frame/pixel.h"

#if defined(QK_ARCH_X86)
#include "engine/byte_avx2.h"
#include "engine/channel_avx512.h"
#include "engine/closed_avx2.h"
#include "engine/field_avx2.h"
#endif

namespace qk {

// Per-channel values in the order r, g, b.
template <class Channel>
using ChannelSet = std::array<Channel, 3>;

// How the pixels of a region are computed. Auto chooses by region size, level and
// overlap; tests name a path. FieldShuffles is FieldTables by AVX2 byte shuffles where the
// call runs at the AVX2 level and the target allows wide steps, and FieldTables itself
// elsewhere; ByteVectors likewise falls back to ByteTables. ClosedVectors is the
// operation's formula, falling back to ByteVectors where it has none for its parameters.
// FieldPermutes and BytePermutes are the tables by AVX-512 permutes, falling back to the
// AVX2 paths.
enum class ChannelPath {
    Auto,
    Direct,
    FieldTables,
    FieldShuffles,
    FieldPermutes,
    WordTable,
    ByteTables,
    PairTable,
    ByteVectors,
    ClosedVectors,
    BytePermutes
};

template <class Op>
concept HasClosedForm = requires(const ChannelSet<typename Op::Channel>& p, ClosedBytes& form) {
    { Op::closed(p, form) } -> std::same_as<bool>;
};

// The reference: one pixel, read completely, then written through the pixel type.
template <class Pixel, class Op>
void apply_pixel(const ChannelSet<typename Op::Channel>& p, const uint8_t* src, uint8_t* dst) {
    Channels c = Pixel::read(src);
    // All three channels split off at once, in general registers: in 32-bit code the
    // compiler otherwise keeps a 2-byte pixel's word on the stack as 16 bits and reloads
    // it as 32, which stalls on the store forwarding.
    asm("" : "+r"(c.r), "+r"(c.g), "+r"(c.b));
    Pixel::write(dst, {Op::apply(c.r, p[0]), Op::apply(c.g, p[1]), Op::apply(c.b, p[2])});
}

namespace channel_engine {

// Below these sizes filling the tables costs more than it saves.
inline constexpr int64_t kFieldTablePixels = 32;    // 3 x 32 evaluations
inline constexpr int64_t kByteTablePixels = 256;    // 3 x 256 evaluations
inline constexpr int64_t kWordTablePixels = 1 << 14;  // 65536 entries, filled 32 at a time
inline constexpr int64_t kPairTablePixels = 1 << 14;
inline constexpr int32_t kByteVectorPixels = 32;  // one step of the AVX2 rows

using qk::wide_steps_allowed;  // the frame's rule for wide row steps

struct FieldTables {
    uint32_t r[32], g[32], b[32];

    uint32_t word(uint32_t v) const { return r[v >> 11] | g[(v >> 6) & 0x1Fu] | b[v & 0x1Fu]; }
};

template <class Op>
FieldTables fill_fields(const ChannelSet<typename Op::Channel>& p) {
    FieldTables t;
    for (int32_t c = 0; c < 32; ++c) {
        t.r[c] = static_cast<uint32_t>(Op::apply(c, p[0])) << 11;
        t.g[c] = static_cast<uint32_t>(Op::apply(c, p[1])) << 6;
        t.b[c] = static_cast<uint32_t>(Op::apply(c, p[2]));
    }
    return t;
}

inline void field_row(const FieldTables& t, const uint8_t* src, uint8_t* dst, int32_t width) {
    for (int32_t x = 0; x < width; ++x) store16(dst + 2 * size_t(x), t.word(load16(src + 2 * size_t(x))));
}

#if defined(QK_ARCH_X86)
inline FieldWords field_words(const FieldTables& t) {
    FieldWords w;
    const uint32_t* fields[3] = {t.r, t.g, t.b};
    for (int f = 0; f < 3; ++f)
        for (int c = 0; c < 32; ++c) w.w[f][c] = static_cast<uint16_t>(fields[f][c]);
    return w;
}

inline FieldBytes split_fields(const FieldTables& t) {
    FieldBytes s;
    const uint32_t* fields[3] = {t.r, t.g, t.b};
    for (int f = 0; f < 3; ++f) {
        for (int c = 0; c < 32; ++c) {
            s.low[f][c] = static_cast<uint8_t>(fields[f][c]);
            s.high[f][c] = static_cast<uint8_t>(fields[f][c] >> 8);
        }
    }
    return s;
}

// The shuffle kernel's whole steps, then the rest of the row one pixel at a time.
inline void field_shuffle_row(const FieldBytes& s, const FieldTables& t, const uint8_t* src, uint8_t* dst,
                              int32_t width) {
    const int32_t done = field_row_avx2(s, src, dst, width);
    field_row(t, src + 2 * size_t(done), dst + 2 * size_t(done), width - done);
}

#endif

struct WordTable {
    uint16_t word[65536];
};

// Field by field, so the inner loop over blue is a plain vector OR. Bit 5 is read into no
// channel: both halves get the same words.
inline void fill_words(const FieldTables& t, WordTable& w) {
    for (uint32_t r = 0; r < 32; ++r) {
        for (uint32_t g = 0; g < 32; ++g) {
            const uint32_t rg = t.r[r] | t.g[g];
            uint16_t* out = w.word + ((r << 11) | (g << 6));
            for (uint32_t b = 0; b < 32; ++b) out[b] = out[b + 32] = static_cast<uint16_t>(rg | t.b[b]);
        }
    }
}

// Four pixels a step: one 8-byte load, then one 8-byte store, so the in-place case reads
// each pixel before it is overwritten.
inline void word_row(const WordTable& w, const uint8_t* src, uint8_t* dst, int32_t width) {
    int32_t x = 0;
    for (; x + 4 <= width; x += 4) {
        const uint64_t v = load64(src + 2 * size_t(x));
        const uint64_t out = uint64_t{w.word[v & 0xFFFF]} | uint64_t{w.word[(v >> 16) & 0xFFFF]} << 16 |
                             uint64_t{w.word[(v >> 32) & 0xFFFF]} << 32 | uint64_t{w.word[v >> 48]} << 48;
        store64(dst + 2 * size_t(x), out);
    }
    for (; x < width; ++x) store16(dst + 2 * size_t(x), w.word[load16(src + 2 * size_t(x))]);
}

struct ByteTables {
    uint8_t r[256], g[256], b[256];
};

// Where the AVX-512 formula rows take a region in place of the permute rows. The threshold
// and the right shift with an add are faster everywhere. The formulas on 16-bit lanes are
// slower than the permutes where these hold their tables in registers (64-bit code; 1.0-1.5x
// their time at 1080p), but skip filling the tables, which small regions feel most.
inline constexpr int64_t kWordFormulaPixels = 1 << 14;

#if defined(QK_ARCH_X86)
inline bool formula_rows_pay(const Frame& f, ClosedBytes::Formula formula) {
    if (!ClosedLanes::covers(formula)) return false;
    return sizeof(void*) == 4 || formula == ClosedBytes::Formula::AtLeast || formula == ClosedBytes::Formula::ShiftRightAdd ||
           int64_t{f.width} * f.height < kWordFormulaPixels;
}

#endif

// Whether the three channels come out the same (no parameters, or the same for each), on
// regions large enough for the comparison to pay: up to 512 bytes compared, against a
// row that then takes a third of the lookups (AVX-512) or none of the gathering (AVX2).
inline constexpr int64_t kSameTablePixels = 1 << 12;

inline bool same_tables(const Frame& f, const ByteTables& t) {
    return int64_t{f.width} * f.height >= kSameTablePixels && std::memcmp(t.b, t.g, sizeof t.b) == 0 &&
           std::memcmp(t.b, t.r, sizeof t.b) == 0;
}

template <class Op>
ByteTables fill_bytes(const ChannelSet<typename Op::Channel>& p) {
    ByteTables t;
    for (int32_t c = 0; c < 256; ++c) {
        t.r[c] = static_cast<uint8_t>(Op::apply(c, p[0]));
        t.g[c] = static_cast<uint8_t>(Op::apply(c, p[1]));
        t.b[c] = static_cast<uint8_t>(Op::apply(c, p[2]));
    }
    return t;
}

// x * f in single precision, to the nearest integer with halves to even (0 from 2^31 on,
// and for NaN, as the conversion gives INT32_MIN), clamped to 0..255.
inline int32_t float_product(float f, int32_t x) {
    const float p = static_cast<float>(static_cast<double>(x) * f);  // exact in double, rounded once
    const int32_t n = nearest(p);
    return n < 0 ? 0 : n > 255 ? 255 : n;
}

// Whether a formula an operation offers gives the tables' values. The others hold by
// their derivation; the single-precision product's one rounding can land a product that
// lies just off a half on the half itself (5 * 0.1f), so each channel takes the factor
// within a few units in the last place of its own whose products round as its table
// says, checked byte by byte, or the row is left to the tables.
inline bool closed_holds(ClosedBytes& form, const ByteTables& t) {
    if (form.formula != ClosedBytes::Formula::FloatProduct) return true;
    const uint8_t* const tables[3] = {t.b, t.g, t.r};
    for (int i = 0; i < 3; ++i) {
        const uint32_t bits = std::bit_cast<uint32_t>(form.factor[i]);
        bool found = false;
        for (const int32_t step : {0, 1, -1, 2, -2, 3, -3}) {
            const float f = std::bit_cast<float>(bits + static_cast<uint32_t>(step));
            int32_t x = 0;
            while (x < 256 && float_product(f, x) == tables[i][x]) ++x;
            if (x == 256) {
                form.factor[i] = f;
                found = true;
                break;
            }
        }
        if (!found) return false;
    }
    return true;
}

// Bytes 0 and 1 (b and g) looked up together as one little-endian word.
struct PairTable {
    uint16_t bg[65536];
    uint8_t r[256];
};

inline void fill_pairs(const ByteTables& t, PairTable& p) {
    for (uint32_t g = 0; g < 256; ++g) {
        const auto high = static_cast<uint16_t>(t.g[g] << 8);
        uint16_t* out = p.bg + (g << 8);
        for (uint32_t b = 0; b < 256; ++b) out[b] = static_cast<uint16_t>(high | t.b[b]);
    }
    for (int c = 0; c < 256; ++c) p.r[c] = t.r[c];
}

// Each byte depends on itself only, so the in-place case needs no care about order.
template <int Bytes>
void byte_row(const ByteTables& t, const uint8_t* src, uint8_t* dst, int32_t width) {
    for (int32_t x = 0; x < width; ++x) {
        const uint8_t* s = src + Bytes * size_t(x);
        uint8_t* d = dst + Bytes * size_t(x);
        const uint8_t b = t.b[s[0]], g = t.g[s[1]], r = t.r[s[2]];
        d[0] = b;
        d[1] = g;
        d[2] = r;
    }
}

// How far ahead of its stores the 4-byte pair row asks for the target's lines: two narrow
// stores per pixel keep too few lines in flight for the store queue alone to hide the
// time it takes to own each one.
inline constexpr int32_t kStoreAheadBytes = 512;

// Two 4-byte pixels from one 8-byte load, since loads and stores together set the pace;
// the second pixel is read before the first is written, which run_rows allows only where
// wide steps are (elsewhere it hands each pixel alone).
inline void pair4_row(const PairTable& t, const uint8_t* src, uint8_t* dst, int32_t width) {
    constexpr int32_t ahead = kStoreAheadBytes / 4;
    int32_t x = 0;
    for (; x + 2 <= width; x += 2) {
        uint8_t* d = dst + 4 * size_t(x);
        if (x % 16 == 0 && ahead < width - x) __builtin_prefetch(d + kStoreAheadBytes, 1);
        const uint64_t v = load64(src + 4 * size_t(x));
        store16(d, t.bg[v & 0xFFFF]);
        store8(d + 2, t.r[(v >> 16) & 0xFF]);
        store16(d + 4, t.bg[(v >> 32) & 0xFFFF]);
        store8(d + 6, t.r[(v >> 48) & 0xFF]);
    }
    if (x < width) {
        const uint32_t v = load32(src + 4 * size_t(x));
        store16(dst + 4 * size_t(x), t.bg[v & 0xFFFF]);
        store8(dst + 4 * size_t(x) + 2, t.r[(v >> 16) & 0xFF]);
    }
}

template <int Bytes>
void pair_row(const PairTable& t, const uint8_t* src, uint8_t* dst, int32_t width) {
    for (int32_t x = 0; x < width; ++x) {
        const uint8_t* s = src + Bytes * size_t(x);
        uint8_t* d = dst + Bytes * size_t(x);
        const uint32_t bg = t.bg[load16(s)];
        const uint32_t r = t.r[s[2]];
        store16(d, bg);
        store8(d + 2, r);
    }
}

#if defined(QK_ARCH_X86)
// The vector rows read a whole step of pixels before writing them.
inline bool vectors_fit(const Frame& f, int bytes, Level level, Level needed = Level::Avx2) {
    return level >= needed && wide_steps_allowed(f, bytes);
}

// Into another buffer, 4-byte pixels take two narrow stores each, which the vector row
// feeds from 64-bit general registers; with 32-bit ones the pair table is as fast there.
template <int Bytes>
bool byte_vectors_pay(const Frame& f, Level level) {
    if (f.width < kByteVectorPixels || !vectors_fit(f, Bytes, level)) return false;
    return Bytes == 3 || sizeof(void*) == 8 || (f.target.data == f.source.data && f.target.pitch == f.source.pitch);
}
#endif

}  // namespace channel_engine

namespace channel_engine {

// The two tables of 65536 entries live in frames of their own, so that a call on another
// path does not reserve them (on Windows each page of a frame is touched on entry).
[[gnu::noinline]] inline void run_word_table(const Frame& f, const FieldTables& t) {
    WordTable w;
    fill_words(t, w);
    run_rows<Pixel555>(f, [&w](const uint8_t* src, uint8_t* dst, int32_t width) { word_row(w, src, dst, width); });
}

template <class Pixel>
[[gnu::noinline]] void run_pair_table(const Frame& f, const ByteTables& t) {
    PairTable pairs;
    fill_pairs(t, pairs);
    if constexpr (Pixel::bytes == 4) {
        run_rows<Pixel>(f, [&pairs](const uint8_t* src, uint8_t* dst, int32_t width) { pair4_row(pairs, src, dst, width); });
    } else {
        run_rows<Pixel>(f, [&pairs](const uint8_t* src, uint8_t* dst, int32_t width) {
            pair_row<Pixel::bytes>(pairs, src, dst, width);
        });
    }
}

}  // namespace channel_engine

// The path a region takes at `level`: directly where it is smaller than a table, then the
// vector rows where the level and the target allow them, then the tables by size.
template <class Pixel>
ChannelPath choose_path(const Frame& f, Level level) {
    namespace ce = channel_engine;
    const int64_t pixels = int64_t{f.width} * f.height;
#if !defined(QK_ARCH_X86)
    (void)level;
    if constexpr (Pixel::bytes == 2) {
        return pixels < ce::kFieldTablePixels ? ChannelPath::Direct
               : pixels < ce::kWordTablePixels ? ChannelPath::FieldTables
                                               : ChannelPath::WordTable;
    } else {
        return pixels < ce::kByteTablePixels ? ChannelPath::Direct
               : pixels < ce::kPairTablePixels ? ChannelPath::ByteTables
                                               : ChannelPath::PairTable;
    }
#else
    if constexpr (Pixel::bytes == 2) {
        return pixels < ce::kFieldTablePixels                           ? ChannelPath::Direct
               : ce::vectors_fit(f, Pixel::bytes, level, Level::Avx512) ? ChannelPath::FieldPermutes
               : ce::vectors_fit(f, Pixel::bytes, level)                ? ChannelPath::FieldShuffles
               : pixels < ce::kWordTablePixels                          ? ChannelPath::FieldTables
                                                                        : ChannelPath::WordTable;
    } else {
        return pixels < ce::kByteTablePixels                            ? ChannelPath::Direct
               : ce::vectors_fit(f, Pixel::bytes, level, Level::Avx512) ? ChannelPath::BytePermutes
               : ce::byte_vectors_pay<Pixel::bytes>(f, level)           ? ChannelPath::ClosedVectors
               : pixels < ce::kPairTablePixels                          ? ChannelPath::ByteTables
                                                                        : ChannelPath::PairTable;
    }
#endif
}

#if defined(QK_ARCH_X86)
// The region's pixels by the table path `path`; the vector paths fall back to their tables
// where the level or the target do not allow them.
template <class Pixel, class Op>
[[gnu::noinline]] void run_tables(const Frame& f, const ChannelSet<typename Op::Channel>& p, ChannelPath path,
                                  Level level) {
    namespace ce = channel_engine;
    // (a target overlapping the source reaches any row one pixel at a time: run_rows)
    if constexpr (Pixel::bytes == 2) {
        const ce::FieldTables t = ce::fill_fields<Op>(p);
        if (path == ChannelPath::FieldPermutes && !ce::vectors_fit(f, Pixel::bytes, level, Level::Avx512))
            path = ChannelPath::FieldShuffles;
        if (path == ChannelPath::FieldPermutes) {
            const FieldWords w = ce::field_words(t);
            run_rows<Pixel>(f, [&w](const uint8_t* src, uint8_t* dst, int32_t width) {
                field_row_avx512(w, src, dst, width);
            });
        } else if (path == ChannelPath::FieldShuffles && ce::vectors_fit(f, Pixel::bytes, level)) {
            const FieldBytes s = ce::split_fields(t);
            run_rows<Pixel>(f, [&s, &t](const uint8_t* src, uint8_t* dst, int32_t width) {
                ce::field_shuffle_row(s, t, src, dst, width);
            });
        } else if (path == ChannelPath::WordTable) {
            ce::run_word_table(f, t);
        } else {
            run_rows<Pixel>(f, [&t](const uint8_t* src, uint8_t* dst, int32_t width) {
                ce::field_row(t, src, dst, width);
            });
        }
    } else {
        if (path == ChannelPath::BytePermutes && !ce::vectors_fit(f, Pixel::bytes, level, Level::Avx512))
            path = ChannelPath::ByteVectors;
        // the formulas the AVX-512 rows compute hold by their derivation: no table needed
        if constexpr (HasClosedForm<Op>) {
            ClosedBytes form{};
            if (path == ChannelPath::BytePermutes && Op::closed(p, form) && ce::formula_rows_pay(f, form.formula)) {
                ClosedLanes lanes;
                fill_closed_lanes(form, Pixel::bytes, lanes);
                run_rows<Pixel>(f, [&lanes](const uint8_t* src, uint8_t* dst, int32_t width) {
                    if constexpr (Pixel::bytes == 3) closed3_row_avx512(lanes, src, dst, width);
                    else closed4_row_avx512(lanes, src, dst, width);
                });
                return;
            }
        }
        const ce::ByteTables t = ce::fill_bytes<Op>(p);
        if (path == ChannelPath::ClosedVectors) {
            ClosedBytes form{};
            bool closed = false;
            if constexpr (HasClosedForm<Op>) closed = ce::vectors_fit(f, Pixel::bytes, level) && Op::closed(p, form) && ce::closed_holds(form, t);
            if (closed) {
                ClosedVectors k;
                fill_closed_vectors(form, Pixel::bytes, k);
                run_rows<Pixel>(f, [&t, &k](const uint8_t* src, uint8_t* dst, int32_t width) {
                    const int32_t x = Pixel::bytes == 3 ? closed3_row_avx2(k, src, dst, width)
                                                        : closed4_row_avx2(k, src, dst, width);
                    ce::byte_row<Pixel::bytes>(t, src + Pixel::bytes * size_t(x), dst + Pixel::bytes * size_t(x),
                                               width - x);
                });
                return;
            }
            path = ChannelPath::ByteVectors;
        }
        if (path == ChannelPath::BytePermutes && ce::same_tables(f, t)) {
            run_rows<Pixel>(f, [&t](const uint8_t* src, uint8_t* dst, int32_t width) {
                if constexpr (Pixel::bytes == 3) same3_row_avx512(t.b, src, dst, width);
                else same4_row_avx512(t.b, src, dst, width);
            });
        } else if (path == ChannelPath::BytePermutes) {
            const ByteChannels channels{t.b, t.g, t.r};
            run_rows<Pixel>(f, [&channels](const uint8_t* src, uint8_t* dst, int32_t width) {
                if constexpr (Pixel::bytes == 3) byte3_row_avx512(channels, src, dst, width);
                else byte4_row_avx512(channels, src, dst, width);
            });
        } else if (path == ChannelPath::ByteVectors && ce::vectors_fit(f, Pixel::bytes, level)) {
            // channels sharing one table are looked up as they lie, with no gathering
            const bool same = ce::same_tables(f, t);
            NibbleTables n;
            if (same) fill_nibble_tables(t.b, t.b, t.b, n);
            else fill_nibble_tables(t.b, t.g, t.r, n);
            using VectorRow = int32_t (*)(const NibbleTables&, const uint8_t*, uint8_t*, int32_t);
            const VectorRow row = Pixel::bytes == 3 ? (same ? &same3_row_avx2 : &byte3_row_avx2)
                                                    : (same ? &same4_row_avx2 : &byte4_row_avx2);
            run_rows<Pixel>(f, [&t, &n, row](const uint8_t* src, uint8_t* dst, int32_t width) {
                const int32_t x = row(n, src, dst, width);
                ce::byte_row<Pixel::bytes>(t, src + Pixel::bytes * size_t(x), dst + Pixel::bytes * size_t(x), width - x);
            });
        } else if (path == ChannelPath::PairTable) {
            ce::run_pair_table<Pixel>(f, t);
        } else {
            run_rows<Pixel>(f, [&t](const uint8_t* src, uint8_t* dst, int32_t width) {
                ce::byte_row<Pixel::bytes>(t, src, dst, width);
            });
        }
    }
}

#else
template <class Pixel, class Op>
[[gnu::noinline]] void run_tables(const Frame& f, const ChannelSet<typename Op::Channel>& p, ChannelPath path,
                                  Level) {
    namespace ce = channel_engine;
    if constexpr (Pixel::bytes == 2) {
        const ce::FieldTables t = ce::fill_fields<Op>(p);
        if (path == ChannelPath::WordTable) return ce::run_word_table(f, t);
        run_rows<Pixel>(f, [&t](const uint8_t* src, uint8_t* dst, int32_t width) { ce::field_row(t, src, dst, width); });
    } else {
        const ce::ByteTables t = ce::fill_bytes<Op>(p);
        if (path == ChannelPath::PairTable) return ce::run_pair_table<Pixel>(f, t);
        run_rows<Pixel>(f, [&t](const uint8_t* src, uint8_t* dst, int32_t width) {
            ce::byte_row<Pixel::bytes>(t, src, dst, width);
        });
    }
}
#endif

// Direct evaluation in the caller's frame; the tables in a frame of their own.
template <class Pixel, class Op>
void run_path(const Frame& f, const ChannelSet<typename Op::Channel>& p, ChannelPath path, Level level) {
    if (path != ChannelPath::Direct) return run_tables<Pixel, Op>(f, p, path, level);
    run_rows<Pixel>(f, [&p](const uint8_t* src, uint8_t* dst, int32_t width) {
        for (int32_t x = 0; x < width; ++x)
            apply_pixel<Pixel, Op>(p, src + Pixel::bytes * size_t(x), dst + Pixel::bytes * size_t(x));
    });
}

template <class Pixel, class Op>
void run_channels(const Frame& f, const ChannelSet<typename Op::Channel>& p, Level level,
                  ChannelPath path = ChannelPath::Auto) {
    if (f.width <= 0 || f.height <= 0) return;
    run_path<Pixel, Op>(f, p, path == ChannelPath::Auto ? choose_path<Pixel>(f, level) : path, level);
}

// What an export hands to run_operation: the operation with its arguments.
template <class Op>
struct PerChannel {
    Op op;

    template <class Pixel>
    void run(const Frame& f, Level level) const {
        if constexpr (requires { op.template prepare<Pixel>(level); })
            run_channels<Pixel, Op>(f, op.template prepare<Pixel>(level), level);
        else
            run_channels<Pixel, Op>(f, op.template prepare<Pixel>(), level);
    }
};

template <class Op>
int32_t run_channel_operation(const BufferInfo* source, const BufferInfo* destination, const Op& op) {
    return run_operation(source, destination, PerChannel<Op>{op});
}

}  // namespace qk
