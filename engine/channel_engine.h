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
#include <string_view>
#include <utility>

#include "engine/closed_form.h"
#include "engine/field_bytes.h"
#include "frame/dispatch.h"
#include "frame/frame.h"
#include "frame/numeric.h"
#include "frame/pixel.h"

namespace qk {

// Per-channel values in the order r, g, b.
template <class Channel>
using ChannelSet = std::array<Channel, 3>;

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
inline constexpr int64_t kFieldTablePixels = 32;      // 3 x 32 evaluations
inline constexpr int64_t kByteTablePixels = 256;      // 3 x 256 evaluations
inline constexpr int64_t kWordTablePixels = 1 << 14;  // 65536 entries, filled 32 at a time
inline constexpr int64_t kPairTablePixels = 1 << 14;
inline constexpr int32_t kByteVectorPixels = 32;  // one step of the AVX2 rows

using qk::wide_steps_allowed;  // the frame's rule for wide row steps

struct FieldTables {
    uint32_t r[32], g[32], b[32];

    uint32_t word(uint32_t v) const { return r[v >> 11] | g[(v >> 6) & 0x1Fu] | b[v & 0x1Fu]; }
};

// Whether the three channels are prepared alike, so that one channel's values serve all
// three: asked only of operations whose apply costs far more than a table store (they say
// so by kCostlyApply, and by their Channel's ==, which must mean the same results). For
// the others the question costs more than it saves, and moves how their fill is built.
template <class Op>
concept CostlyApply = Op::kCostlyApply && std::equality_comparable<typename Op::Channel>;

template <class Op>
bool channels_alike(const ChannelSet<typename Op::Channel>& p) {
    if constexpr (CostlyApply<Op>) return p[0] == p[1] && p[1] == p[2];
    else return false;
}

// One field's values, for all three; out of line, as the byte tables' (below).
template <class Op>
[[gnu::noinline]] void fill_alike(const typename Op::Channel q, FieldTables& t) {
    for (int32_t c = 0; c < 32; ++c) {
        const auto v = static_cast<uint32_t>(Op::apply(c, q));
        t.r[c] = v << 11;
        t.g[c] = v << 6;
        t.b[c] = v;
    }
}

// The field tables as bytes, for the rows that look bytes up in registers.
inline FieldBytes split_fields(const FieldTables& t) {
    FieldBytes s;
    const uint32_t* fields[3] = {t.r, t.g, t.b};
    uint8_t spare = 0;
    for (int f = 0; f < 3; ++f) {
        for (int c = 0; c < 32; ++c) {
            s.low[f][c] = static_cast<uint8_t>(fields[f][c]);
            s.high[f][c] = static_cast<uint8_t>(fields[f][c] >> 8);
        }
    }
    for (int c = 0; c < 32; ++c) spare |= s.low[0][c] | s.high[2][c];
    s.full = spare != 0;
    return s;
}

template <class Op>
void fill_fields(const ChannelSet<typename Op::Channel>& p, FieldTables& t) {
    const ChannelSet<typename Op::Channel> q = p;  // a copy that no store to t can reach
    if constexpr (CostlyApply<Op>) {
        if (channels_alike<Op>(q)) return fill_alike<Op>(q[0], t);
    }
    for (int32_t c = 0; c < 32; ++c) {
        t.r[c] = static_cast<uint32_t>(Op::apply(c, q[0])) << 11;
        t.g[c] = static_cast<uint32_t>(Op::apply(c, q[1])) << 6;
        t.b[c] = static_cast<uint32_t>(Op::apply(c, q[2]));
    }
}

template <class Op>
FieldTables fill_fields(const ChannelSet<typename Op::Channel>& p) {
    FieldTables t;
    fill_fields<Op>(p, t);
    return t;
}

inline void field_row(const FieldTables& t, const uint8_t* src, uint8_t* dst, int32_t width) {
    for (int32_t x = 0; x < width; ++x) store16(dst + 2 * size_t(x), t.word(load16(src + 2 * size_t(x))));
}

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

// Whether the three channels come out the same (no parameters, or the same for each), on
// regions large enough for the comparison to pay: up to 512 bytes compared, against a
// row that then takes a third of the lookups (AVX-512) or none of the gathering (AVX2).
inline constexpr int64_t kSameTablePixels = 1 << 12;

inline bool tables_shared(const ByteTables& t) {
    return std::memcmp(t.b, t.g, sizeof t.b) == 0 && std::memcmp(t.b, t.r, sizeof t.b) == 0;
}

// One channel's values, for all three (stored three times, not copied after: a
// copy would load what the byte stores have not yet written through). Out of line, so
// that the general fill below is built as it would be without it.
template <class Op>
[[gnu::noinline]] void fill_alike(const typename Op::Channel q, ByteTables& t) {
    for (int32_t c = 0; c < 256; ++c) t.r[c] = t.g[c] = t.b[c] = static_cast<uint8_t>(Op::apply(c, q));
}

template <class Op>
void fill_bytes(const ChannelSet<typename Op::Channel>& p, ByteTables& t) {
    // A copy that no byte store to t can reach: the parameters stay in registers.
    const ChannelSet<typename Op::Channel> q = p;
    if constexpr (CostlyApply<Op>) {
        if (channels_alike<Op>(q)) return fill_alike<Op>(q[0], t);
    }
    for (int32_t c = 0; c < 256; ++c) {
        t.r[c] = static_cast<uint8_t>(Op::apply(c, q[0]));
        t.g[c] = static_cast<uint8_t>(Op::apply(c, q[1]));
        t.b[c] = static_cast<uint8_t>(Op::apply(c, q[2]));
    }
}

template <class Op>
ByteTables fill_bytes(const ChannelSet<typename Op::Channel>& p) {
    ByteTables t;
    fill_bytes<Op>(p, t);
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
        run_rows<Pixel>(
            f, [&pairs](const uint8_t* src, uint8_t* dst, int32_t width) { pair4_row(pairs, src, dst, width); });
    } else {
        run_rows<Pixel>(f, [&pairs](const uint8_t* src, uint8_t* dst, int32_t width) {
            pair_row<Pixel::bytes>(pairs, src, dst, width);
        });
    }
}

}  // namespace channel_engine

// One call's state while a candidate is chosen and run: the region, the prepared channels,
// the level, and what the candidates work out on the way, once (the tables, the closed form).
template <class Pixel, class Op>
class ChannelCall {
public:
    using Params = ChannelSet<typename Op::Channel>;
    using Tables = std::conditional_t<Pixel::bytes == 2, channel_engine::FieldTables, channel_engine::ByteTables>;

    ChannelCall(const Frame& frame, const Params& params, Level call_level) : f(frame), p(params), level(call_level) {}

    const Frame& f;
    const Params& p;
    const Level level;
    ClosedBytes form{};  // the closed form a candidate accepted

    // The tables, filled by apply on first use.
    const Tables& tables() {
        if (!filled_) {
            if constexpr (Pixel::bytes == 2) channel_engine::fill_fields<Op>(p, tables_);
            else channel_engine::fill_bytes<Op>(p, tables_);
            filled_ = true;
        }
        return tables_;
    }

    bool target_is_source() const { return f.target.data == f.source.data && f.target.pitch == f.source.pitch; }

private:
    Tables tables_;
    bool filled_ = false;
};

// A row the engine may choose: what it needs and how it runs the region. Each runs its
// region through a RowChain that ends in the scalar row of its kind (the tables' row, or
// the direct evaluation where it fills no table), so a vector row does the whole steps it
// can and the chain finishes the row.
template <class Pixel, class Op>
struct ChannelCandidate {
    const char* name;
    Level level;                               // the level its vector rows need
    int64_t least_pixels;                      // the least region it pays on
    bool wide_steps;                           // reads a step of pixels before writing them
    bool (*accepts)(ChannelCall<Pixel, Op>&);  // the parameters and regions it takes; none: all
    void (*run)(ChannelCall<Pixel, Op>&);
};

namespace channel_engine {

// Below these sizes filling the tables costs more than it saves.
inline constexpr int64_t kFieldTableLeast = kFieldTablePixels;
inline constexpr int64_t kByteTableLeast = kByteTablePixels;

template <class Pixel, class Op>
struct DirectRows {
    const ChannelSet<typename Op::Channel>* p;
};

template <class Pixel, class Op>
int32_t direct_row(const uint8_t* src, uint8_t* dst, int32_t width, const DirectRows<Pixel, Op>& r) {
    for (int32_t x = 0; x < width; ++x)
        apply_pixel<Pixel, Op>(*r.p, src + Pixel::bytes * size_t(x), dst + Pixel::bytes * size_t(x));
    return width;
}

// The tables' rows, as the last row of a chain; `Vectors` is what the chain's vector rows
// look their values up in.
template <int Bytes>
using TablesOf = std::conditional_t<Bytes == 2, FieldTables, ByteTables>;

template <int Bytes, class Vectors = void>
struct TableRows {
    const TablesOf<Bytes>* tables;
    const Vectors* vectors;
};

template <int Bytes, class Vectors>
int32_t table_row(const uint8_t* src, uint8_t* dst, int32_t width, const TableRows<Bytes, Vectors>& r) {
    if constexpr (Bytes == 2) field_row(*r.tables, src, dst, width);
    else byte_row<Bytes>(*r.tables, src, dst, width);
    return width;
}

// A vector candidate's chain: its row of level L, then the tables' row.
template <int Bytes, class Vectors, Level L, auto Vector>
using VectorChain =
    RowChain<Bytes, TableRows<Bytes, Vectors>, At<L, Vector>, At<Level::Scalar, &table_row<Bytes, Vectors>>>;

template <class Pixel, class Op>
void run_direct(ChannelCall<Pixel, Op>& call) {
    using Rows = DirectRows<Pixel, Op>;
    run_rows<Pixel>(call.f,
                    RowChain<Pixel::bytes, Rows, At<Level::Scalar, &direct_row<Pixel, Op>>>({&call.p}, call.level));
}

template <class Pixel, class Op>
void run_tables(ChannelCall<Pixel, Op>& call) {
    using Rows = TableRows<Pixel::bytes>;
    run_rows<Pixel>(call.f, RowChain<Pixel::bytes, Rows, At<Level::Scalar, &table_row<Pixel::bytes, void>>>(
                                {&call.tables(), nullptr}, call.level));
}

template <class Pixel, class Op>
void run_word_candidate(ChannelCall<Pixel, Op>& call) {
    run_word_table(call.f, call.tables());
}

template <class Pixel, class Op>
void run_pair_candidate(ChannelCall<Pixel, Op>& call) {
    run_pair_table<Pixel>(call.f, call.tables());
}

// The rows every build has, after the architecture's: the large tables, the tables, and
// direct evaluation, which takes every region.
template <class Pixel, class Op>
constexpr auto floor_candidates() {
    using C = ChannelCandidate<Pixel, Op>;
    if constexpr (Pixel::bytes == 2) {
        return std::array{
            C{"word table", Level::Scalar, kWordTablePixels, false, nullptr, &run_word_candidate<Pixel, Op>},
            C{"field tables", Level::Scalar, kFieldTableLeast, false, nullptr, &run_tables<Pixel, Op>},
            C{"direct", Level::Scalar, 0, false, nullptr, &run_direct<Pixel, Op>},
        };
    } else {
        return std::array{
            C{"pair table", Level::Scalar, kPairTablePixels, false, nullptr, &run_pair_candidate<Pixel, Op>},
            C{"byte tables", Level::Scalar, kByteTableLeast, false, nullptr, &run_tables<Pixel, Op>},
            C{"direct", Level::Scalar, 0, false, nullptr, &run_direct<Pixel, Op>},
        };
    }
}

template <class T, size_t A, size_t B>
constexpr std::array<T, A + B> joined(const std::array<T, A>& a, const std::array<T, B>& b) {
    std::array<T, A + B> out{};
    for (size_t i = 0; i < A; ++i) out[i] = a[i];
    for (size_t i = 0; i < B; ++i) out[A + i] = b[i];
    return out;
}

}  // namespace channel_engine
}  // namespace qk

#if defined(QK_ARCH_X86)
#include "engine/candidates_x86.h"
#elif defined(QK_ARCH_WASM)
#include "engine/candidates_wasm.h"
#elif defined(QK_ARCH_ARM64)
#include "engine/candidates_arm64.h"
#else
namespace qk::channel_engine {
template <class Pixel, class Op>
constexpr std::array<ChannelCandidate<Pixel, Op>, 0> arch_candidates() {
    return {};
}
}  // namespace qk::channel_engine
#endif

namespace qk {

// Every row the engine may choose for a pixel type and an operation, widest first: the
// architecture's vector rows, then the floor's.
template <class Pixel, class Op>
inline constexpr auto kChannelCandidates = channel_engine::joined(channel_engine::arch_candidates<Pixel, Op>(),
                                                                  channel_engine::floor_candidates<Pixel, Op>());

namespace channel_engine {

// Regions below this go direct, the walk's end reached at once: every other candidate
// fills a table or pays only above it.
template <class Pixel, class Op>
constexpr int64_t least_of_tables() {
    int64_t least = INT64_MAX;
    for (size_t i = 0; i + 1 < kChannelCandidates<Pixel, Op>.size(); ++i)
        if (kChannelCandidates<Pixel, Op>[i].least_pixels < least)
            least = kChannelCandidates<Pixel, Op>[i].least_pixels;
    return least;
}

// Whether candidate I takes the call, and if so runs it. Each entry is a constant, so its
// tests and its run are direct calls that the compiler may inline.
template <class Pixel, class Op, size_t I>
QK_INLINE bool try_candidate(ChannelCall<Pixel, Op>& call, int64_t pixels, bool waive_least) {
    constexpr ChannelCandidate<Pixel, Op> c = kChannelCandidates<Pixel, Op>[I];
    if (c.level > call.level || (!waive_least && pixels < c.least_pixels)) return false;
    if constexpr (c.wide_steps) {
        if (!wide_steps_allowed(call.f, Pixel::bytes)) return false;
    }
    if (c.accepts != nullptr && !c.accepts(call)) return false;
    c.run(call);
    return true;
}

template <class Pixel, class Op>
size_t candidate_named(const char* name) {
    for (size_t i = 0; i < kChannelCandidates<Pixel, Op>.size(); ++i)
        if (std::strcmp(kChannelCandidates<Pixel, Op>[i].name, name) == 0) return i;
    return 0;
}

// Where channels alike fill one table, on byte pixels of a costly operation, the tables pay
// from this many pixels on (below the least of the tables, which assumes three channels).
inline constexpr int64_t kAlikeTablePixels = 110;

template <class Pixel, class Op>
constexpr size_t byte_tables_candidate() {
    for (size_t i = 0; i < kChannelCandidates<Pixel, Op>.size(); ++i)
        if (std::string_view(kChannelCandidates<Pixel, Op>[i].name) == "byte tables") return i;
    return 0;
}

// From the byte tables on, whatever the region: for small ones whose channels are alike.
template <class Pixel, class Op>
[[gnu::noinline]] void run_alike_tables(const Frame& f, const ChannelSet<typename Op::Channel>& p, Level level) {
    ChannelCall<Pixel, Op> call(f, p, level);
    const int64_t pixels = int64_t{f.width} * f.height;
    constexpr size_t first = byte_tables_candidate<Pixel, Op>();
    [&]<size_t... I>(std::index_sequence<I...>) {
        (void)((I >= first && try_candidate<Pixel, Op, I>(call, pixels, true)) || ...);
    }
    (std::make_index_sequence<kChannelCandidates<Pixel, Op>.size()>());
}

// The first candidate, from `from` on (a name, for tests; null: from the widest), that the
// call's level, the region and the parameters allow. A named start also waives the least
// region, so that tests reach every row on small regions. Direct evaluation ends the table
// and takes everything.
template <class Pixel, class Op>
[[gnu::noinline]] void run_candidates(const Frame& f, const ChannelSet<typename Op::Channel>& p, Level level,
                                      const char* from) {
    ChannelCall<Pixel, Op> call(f, p, level);
    const int64_t pixels = int64_t{f.width} * f.height;
    const size_t first = from == nullptr ? 0 : candidate_named<Pixel, Op>(from);
    [&]<size_t... I>(std::index_sequence<I...>) {
        (void)((I >= first && try_candidate<Pixel, Op, I>(call, pixels, from != nullptr)) || ...);
    }
    (std::make_index_sequence<kChannelCandidates<Pixel, Op>.size()>());
}

}  // namespace channel_engine

// Direct evaluation in the caller's frame where no table pays; the walk, with the tables,
// in a frame of its own.
template <class Pixel, class Op>
void run_channels(const Frame& f, const ChannelSet<typename Op::Channel>& p, Level level, const char* from = nullptr) {
    namespace ce = channel_engine;
    if (f.width <= 0 || f.height <= 0) return;
    constexpr int64_t kLeast = ce::least_of_tables<Pixel, Op>();
    if constexpr (ce::CostlyApply<Op> && Pixel::bytes != 2) {
        const int64_t pixels = int64_t{f.width} * f.height;
        if (from == nullptr && pixels < kLeast && pixels >= ce::kAlikeTablePixels && ce::channels_alike<Op>(p))
            return ce::run_alike_tables<Pixel, Op>(f, p, level);
    }
    if (from == nullptr && int64_t{f.width} * f.height < kLeast) {
        run_rows<Pixel>(f, [&p](const uint8_t* src, uint8_t* dst, int32_t width) {
            for (int32_t x = 0; x < width; ++x)
                apply_pixel<Pixel, Op>(p, src + Pixel::bytes * size_t(x), dst + Pixel::bytes * size_t(x));
        });
        return;
    }
    ce::run_candidates<Pixel, Op>(f, p, level, from);
}

// What an export hands to run_operation: the operation with its arguments.
template <class Op>
struct PerChannel {
    Op op;

    template <class Pixel>
    void run(const Frame& f, Level level) const {
        if constexpr (requires { op.template prepare<Pixel>(level); })
            run_channels<Pixel, Op>(f, op.template prepare<Pixel>(level), level);
        else run_channels<Pixel, Op>(f, op.template prepare<Pixel>(), level);
    }
};

template <class Op>
int32_t run_channel_operation(const BufferInfo* source, const BufferInfo* destination, const Op& op) {
    return run_operation(source, destination, PerChannel<Op>{op});
}

}  // namespace qk
