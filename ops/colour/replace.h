// Colour replacement with a soft edge. For each pixel, in this order:
//   d  = f32(sqrt(((r - SearchRed)^2 + (g - SearchGreen)^2) + (b - SearchBlue)^2)), in double
//   the pixel is written only if d <= Tolerance as 32-bit floats (NaN fails); otherwise
//   nothing is written, on either path
//   k  = f32(d / Tolerance), k1 = f32(1 - k)
//   R' = trunc(f32(k * r + k1 * NewRed)), likewise G' and B', products and sum in double
//   stored unmasked: 2-byte results spill, byte results keep their low 8 bits.
//
// For 2-byte pixels the six colours are shifted right by 3 with sign, and the tolerance
// is rounded to an integer, shifted by 3 and made a float again. A tolerance with no
// such integer (NaN, infinite, beyond int32) lets no pixel pass. A tolerance of 0 lets
// exactly the pixels at distance 0 pass with k = 0/0, not a number; every channel then
// truncates to -2^31, whose stored bits are all 0, so they are written black.
//
// replace_pixel is the reference. The row kernel reaches the same result faster: when
// the search colour lies in a moderate range, the squared distance of a channel-range
// pixel is an integer D that double arithmetic holds exactly, and whether a pixel passes
// depends only on D, monotonically. prepare_replacement finds the largest passing D
// once per call by evaluating the test itself, so the kernel rejects far pixels with
// integer arithmetic and evaluates only the pixels that pass.
//
// Before any of that, one test tells whether any pixel at all can pass: every step of the
// distance is monotonic in each |c - search| (exact differences, correctly rounded squares,
// sums, root and float), so no pixel comes nearer than the channel-range colour nearest to
// the search colour. When that one fails, the call writes nothing and reads no pixel.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>

#include "frame/dispatch.h"
#include "frame/frame.h"
#include "frame/numeric.h"
#include "frame/pixel.h"
#include "ops/colour/word_table.h"

namespace qk {

// The arguments as the caller gives them, on the 0-255 scale.
struct ReplacementArgs {
    Channels search;
    Channels paint;  // the new colour
    float tolerance = 0;
};

struct ReplacementParams {
    Channels search;
    Channels paint;
    float tolerance = 0;
    bool any = false;      // some channel-range pixel can pass
    bool bounded = false;  // search colour in the range where D is exact and fits 30 bits
    int32_t bound = -1;    // largest passing D; -1 when none passes
};

inline constexpr int32_t kSearchLimit = 16384;      // |search| up to this: |r - search| < 2^15
inline constexpr int32_t kLargestSquare = 1 << 30;  // above any D with such a search colour

inline float distance_of_square(double square) { return to_f32(std::sqrt(square)); }

inline float colour_distance(Channels c, Channels search) {
    const double dr = static_cast<double>(c.r) - search.r;
    const double dg = static_cast<double>(c.g) - search.g;
    const double db = static_cast<double>(c.b) - search.b;
    return distance_of_square((dr * dr + dg * dg) + db * db);
}

inline bool within(float d, float tolerance) { return d <= tolerance; }

inline float blend_factor(float d, float tolerance) { return to_f32(double{d} / double{tolerance}); }

inline int32_t blend_channel(int32_t c, int32_t paint, float k, float k1) {
    return truncate(to_f32(double{k} * c + double{k1} * paint));
}

inline Channels blend(Channels c, float k, const ReplacementParams& p) {
    const float k1 = to_f32(1.0 - double{k});
    return {blend_channel(c.r, p.paint.r, k, k1), blend_channel(c.g, p.paint.g, k, k1),
            blend_channel(c.b, p.paint.b, k, k1)};
}

// The tolerance of 2-byte pixels: rounded, shifted by 3, a float again; NaN when the
// rounded value is no 32-bit integer.
inline float tolerance_555(float tolerance) {
    if (!(tolerance >= -2147483648.0f && tolerance < 2147483648.0f)) return NAN;
    return static_cast<float>(asr(nearest(tolerance), 3));
}

template <class Pixel>
ReplacementParams prepare_replacement(const ReplacementArgs& a) {
    ReplacementParams p;
    p.search = a.search;
    p.paint = a.paint;
    p.tolerance = a.tolerance;
    if constexpr (Pixel::bytes == 2) {
        p.search = {asr(a.search.r, 3), asr(a.search.g, 3), asr(a.search.b, 3)};
        p.paint = {asr(a.paint.r, 3), asr(a.paint.g, 3), asr(a.paint.b, 3)};
        p.tolerance = tolerance_555(a.tolerance);
    }
    const int32_t top = Pixel::bytes == 2 ? 31 : 255;
    const auto nearest_channel = [&](int32_t v) { return v < 0 ? 0 : v > top ? top : v; };
    const Channels nearest{nearest_channel(p.search.r), nearest_channel(p.search.g), nearest_channel(p.search.b)};
    p.any = within(colour_distance(nearest, p.search), p.tolerance);
    const auto moderate = [](int32_t v) { return v >= -kSearchLimit && v <= kSearchLimit; };
    p.bounded = moderate(p.search.r) && moderate(p.search.g) && moderate(p.search.b);
    if (p.bounded) {
        const auto passes = [&](int32_t square) { return within(distance_of_square(square), p.tolerance); };
        if (passes(0)) {
            // The test holds up to about the square of the midpoint between the tolerance
            // and the next float; from there a step or two finds the last square that
            // passes, since passing is monotonic in the square.
            int32_t d = kLargestSquare;
            if (!passes(kLargestSquare)) {
                const float next = std::bit_cast<float>(std::bit_cast<uint32_t>(p.tolerance) + 1);
                const double middle = (double{p.tolerance} + double{next}) / 2;  // exact
                const double square = middle * middle;                           // exact: 50 bits
                d = square < kLargestSquare ? truncate(square) : kLargestSquare;
                if (d < 0) d = 0;
                while (d > 0 && !passes(d)) --d;
                while (d < kLargestSquare && passes(d + 1)) ++d;
            }
            p.bound = d;
        }
    }
    return p;
}

template <class Pixel>
void replace_pixel(const uint8_t* src, uint8_t* dst, const ReplacementParams& p) {
    const Channels c = Pixel::read(src);
    const float d = colour_distance(c, p.search);
    if (!within(d, p.tolerance)) return;
    Pixel::write(dst, blend(c, blend_factor(d, p.tolerance), p));
}

// Blend factors of the passing squares 0 .. kFactorTable - 1, filled as they are met, for
// regions of at least kFactorTablePixels; smaller ones compute each factor as they go.
// Rows on several threads fill the one table, whichever meets a square first. Every
// thread would fill an entry with the same float, so each entry is read and written as a
// relaxed atomic: the race is harmless and stays so for the compiler.
inline constexpr int32_t kFactorTable = 1 << 14;
inline constexpr int64_t kFactorTablePixels = 1 << 14;

// What the rows of one call share: its parameters and its table of blend factors, if any.
struct ReplacementRows {
    const ReplacementParams* p;
    float* factors;  // null: no table
};

// The rows of each level (replace.cpp, replace_neon.cpp); the vector rows reject far
// pixels by their squares and need the bounded case, the scalar row is the reference where
// there is no bound.
#if defined(QK_ARCH_X86)
template <class Pixel>
int32_t replace_row_avx2(const uint8_t* src, uint8_t* dst, int32_t width, const ReplacementRows& r);
template <class Pixel>
int32_t replace_row_sse2(const uint8_t* src, uint8_t* dst, int32_t width, const ReplacementRows& r);
#elif defined(QK_ARCH_ARM64)
template <class Pixel>
int32_t replace_row_neon(const uint8_t* src, uint8_t* dst, int32_t width, const ReplacementRows& r);
#endif
template <class Pixel>
int32_t replace_row_scalar(const uint8_t* src, uint8_t* dst, int32_t width, const ReplacementRows& r);

template <class Pixel, int32_t Factors = kFactorTable>
class ReplacementKernel {
public:
    ReplacementKernel(const ReplacementParams& p, Level level) : p_(p), level_(level) {
        const int32_t used = p.bound < Factors ? p.bound + 1 : Factors;
        for (int32_t i = 0; i < used; ++i) factors_[i] = kUnset;
    }
    void operator()(const uint8_t* src, uint8_t* dst, int32_t width) const {
        const RowChain<Pixel::bytes, ReplacementRows,
#if defined(QK_ARCH_X86)
                       At<Level::Avx2, &replace_row_avx2<Pixel>>, At<Level::Sse2, &replace_row_sse2<Pixel>>,
#elif defined(QK_ARCH_ARM64)
                       At<Level::Neon, &replace_row_neon<Pixel>>,
#endif
                       At<Level::Scalar, &replace_row_scalar<Pixel>>>
            rows({&p_, Factors > 0 ? factors_ : nullptr}, level_);
        rows(src, dst, width);
    }
    static constexpr float kUnset = -1.0f;  // k is never negative, nor -1 when NaN

private:
    ReplacementParams p_;
    Level level_;
    mutable float factors_[Factors > 0 ? Factors : 1];
};

// The share of passing pixels, in 1/256, from which 2-byte pixels go through a table of
// every word (bench/NOTES.md); below it the rows, which reject far pixels as blocks, are
// faster.
inline constexpr int32_t kReplacementTableShare = 7;

// 2-byte pixels through a table of every word (word_table.h), once the call has seen
// enough of them, filled by the row kernel itself: run over all words into two copies of
// them, one complemented, a word is written where the two agree (what both got), and
// kept where they differ. The rows are faster where few pixels pass, so the call first
// counts the passing pixels of a sample of the row before it, by the integer test the
// rows make; with no such test (a search colour far outside the channels' range) the
// rows are the reference's, and the table always pays.
class ReplacementWordTable {
public:
    ReplacementWordTable(const ReplacementParams& p, Level level)
        : direct_(p, level), p_(p), lookup_(kept_word_lookup_at(level)) {}

    void share(int64_t pixels) const {
        if (!decided_ && seen_ + pixels >= kWordTableThreshold && !rows_may_outrun()) {
            decided_ = true;
            fill();
        }
        shared_ = true;
    }

    void operator()(const uint8_t* src, uint8_t* dst, int32_t width) const {
        if (!table_) {
            if (shared_) {  // rows on several threads only read
                direct_(src, dst, width);
                return;
            }
            if (decided_ || seen_ + width < kWordTableThreshold) {
                seen_ += width;
                direct_(src, dst, width);
                return;
            }
            decided_ = true;
            if ((rows_may_outrun() && !enough_pass(src, width)) || !fill()) {
                direct_(src, dst, width);
                return;
            }
        }
        const int32_t done = lookup_ != nullptr ? lookup_(table_.get(), src, dst, width) : 0;
        if (done < width) look_kept_words(table_.get(), src + 2 * size_t(done), dst + 2 * size_t(done), width - done);
    }

private:
    bool rows_may_outrun() const { return p_.bounded; }

    // Whether at least kReplacementTableShare / 256 of a sample of the row pass: the whole
    // row up to 256 pixels, else 4 runs of 64 evenly spaced (runs, so that the sample costs
    // a few cache lines; a few, so that it costs little beside the row).
    bool enough_pass(const uint8_t* src, int32_t width) const {
        const int32_t runs = width <= 256 ? 1 : 4, run = width <= 256 ? width : 64;
        const size_t spacing = width <= 256 ? 0 : size_t(width / runs) * 2;
        int32_t passing = 0;
        for (int32_t k = 0; k < runs; ++k) {
            const uint8_t* p = src + size_t(k) * spacing;
            for (int32_t i = 0; i < run; ++i) {
                const Channels c = Pixel555::read(p + 2 * size_t(i));
                const int32_t dr = c.r - p_.search.r, dg = c.g - p_.search.g, db = c.b - p_.search.b;
                passing += dr * dr + dg * dg + db * db <= p_.bound;
            }
        }
        return int64_t{passing} * 256 >= int64_t{kReplacementTableShare} * runs * run;
    }

    // Whether the table is there: without the memory for it, every pixel goes direct.
    bool fill() const {
        std::unique_ptr<uint16_t[]> words(new (std::nothrow) uint16_t[3 * 32768]);
        table_.reset(new (std::nothrow) uint32_t[32768]);
        if (!words || !table_) {
            table_.reset();
            return false;
        }
        auto* in = reinterpret_cast<uint8_t*>(words.get());
        uint8_t* kept = in + 2 * 32768;
        uint8_t* flipped = in + 4 * 32768;
        for (uint32_t i = 0; i < 32768; ++i) {
            const uint32_t w = ((i & 0x7FE0u) << 1) | (i & 0x1Fu);
            store16(in + 2 * i, w);
            store16(kept + 2 * i, w);
            store16(flipped + 2 * i, ~w);
        }
        direct_(in, kept, 32768);
        direct_(in, flipped, 32768);
        for (uint32_t i = 0; i < 32768; ++i) {
            const uint32_t a = load16(kept + 2 * i), b = load16(flipped + 2 * i);
            table_[i] = a == b ? a : kKeepAll;
        }
        return true;
    }

    ReplacementKernel<Pixel555> direct_;
    ReplacementParams p_;
    KeptWordLookup lookup_;
    mutable bool decided_ = false;  // the table is there, or will not be
    mutable bool shared_ = false;   // rows on several threads: nothing changes from here on
    mutable int64_t seen_ = 0;
    mutable std::unique_ptr<uint32_t[]> table_;
};

// The table's 64 KB in a frame of its own, so that small regions do not reserve it (on
// Windows each page of a frame is touched on entry).
template <class Pixel>
[[gnu::noinline]] void replace_with_table(const Frame& f, const ReplacementParams& p, Level level) {
    if constexpr (Pixel::bytes == 2) {
        if (int64_t{f.width} * f.height >= kWordTableThreshold) {
            run_rows<Pixel>(f, ReplacementWordTable(p, level));
            return;
        }
    }
    run_rows<Pixel>(f, ReplacementKernel<Pixel>(p, level));
}

struct ReplaceColour {
    ReplacementArgs args;

    template <class Pixel>
    void run(const Frame& f, Level level) const {
        const ReplacementParams p = prepare_replacement<Pixel>(args);
        if (!p.any || f.width <= 0 || f.height <= 0) return;
        if (int64_t{f.width} * f.height >= kFactorTablePixels) replace_with_table<Pixel>(f, p, level);
        else run_rows<Pixel>(f, ReplacementKernel<Pixel, 0>(p, level));
    }
};

}  // namespace qk
