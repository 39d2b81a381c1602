// The instruction-set level a call's rows run at. The frame reads it once per call and
// hands it to the operation's preparation, which picks its rows by it; rows never ask.
// The levels, lowest first, are the scalar reference and those of the architecture built:
//
//   x86      Sse2 (the floor of every x86 build), Avx2 (with FMA), Avx512 (F, BW and VL
//            with VBMI: byte permutes across a whole vector)
//   aarch64  Neon (part of the architecture)
//   wasm     Simd128
//
// Rows of several levels work together on one row: the widest does the whole steps it
// can and returns how many pixels it did, and the next level down finishes the row, down
// to the scalar reference (RowChain below). The per-channel engine picks its rows from a
// table of candidates (engine/channel_engine.h), each of which ends in such a chain.
//
// QKIMAGE_SIMD in the environment, read at the first call, caps every call's level at the
// level it names (sse2, avx2, avx512 on x86; scalar, neon on aarch64; scalar, simd128 in
// WebAssembly); no setting allows what the processor lacks, and an unknown name caps
// nothing. Tests of the internals cap the level with cap_level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <type_traits>

#define QK_DISPATCH_INLINE inline __attribute__((always_inline))

#include "frame/arch.h"

namespace qk {

enum class Level {
    Scalar,
#if defined(QK_ARCH_X86)
    Sse2,
    Avx2,
    Avx512,
#elif defined(QK_ARCH_ARM64)
    Neon,
#elif defined(QK_ARCH_WASM)
    Simd128,
#endif
};

// The lowest level a build runs at, and the highest it knows.
#if defined(QK_ARCH_X86)
inline constexpr Level kFloorLevel = Level::Sse2;
inline constexpr Level kTopLevel = Level::Avx512;
#elif defined(QK_ARCH_ARM64)
inline constexpr Level kFloorLevel = Level::Scalar;
inline constexpr Level kTopLevel = Level::Neon;
#elif defined(QK_ARCH_WASM)
inline constexpr Level kFloorLevel = Level::Scalar;
inline constexpr Level kTopLevel = Level::Simd128;
#else
inline constexpr Level kFloorLevel = Level::Scalar;
inline constexpr Level kTopLevel = Level::Scalar;
#endif

// The level calls run at: what the processor and build offer, capped by QKIMAGE_SIMD and
// by cap_level.
Level dispatch_level();
// What the processor and build offer, before any cap.
Level processor_level();
// The cap a QKIMAGE_SIMD text asks for, or `otherwise` for none or an unknown one.
Level level_named(const char* text, Level otherwise);
// The name QKIMAGE_SIMD gives a level.
const char* level_name(Level level);
// Tests: the highest level calls run at from now on.
void cap_level(Level highest);

// A choice by level that is not a row (the build of a function, say): the first of
// `candidates`, widest first, that a call at `level` may run; the last is the floor's.
template <class T>
struct AtLevel {
    Level level;
    T value;
};

template <class T>
T widest_at(Level level, std::initializer_list<AtLevel<T>> candidates) {
    T chosen{};
    for (const AtLevel<T>& c : candidates) {
        chosen = c.value;
        if (c.level <= level) break;
    }
    return chosen;
}

// A row of one level: it returns how many pixels it did, the scalar one all it was given.
template <class Params>
using RowFunction = int32_t (*)(const uint8_t* src, uint8_t* dst, int32_t width, const Params& p);

// A chain's step: the row of level L, or nullptr for none at that level.
template <Level L, auto Row>
struct At {
    static constexpr Level level = L;
    static constexpr auto row = Row;
    // (by its type: sanitizer builds do not take a function's address as a constant to compare)
    static constexpr bool present = !std::is_null_pointer_v<std::remove_cv_t<decltype(Row)>>;
};

// `Row` where `Present` holds, else no row.
template <bool Present, auto Row>
inline constexpr auto row_if = Row;
template <auto Row>
inline constexpr auto row_if<false, Row> = nullptr;

// One row through the rows of the levels a call uses, widest first: each does the whole
// steps it can, and the last (the scalar reference, At<Level::Scalar, ...>) all that is
// left. The rows are constants, so each is a direct call the compiler may inline; a row
// above the call's level is passed over.
template <int Bytes, class Params, class... Rows>
class RowChain {
    static_assert(sizeof...(Rows) > 0, "a chain ends in the scalar row");

public:
    RowChain(const Params& p, Level level) : params_(p), level_(level) {}

    QK_DISPATCH_INLINE void operator()(const uint8_t* src, uint8_t* dst, int32_t width) const {
        int32_t done = 0;
        (step<Rows>(src, dst, width, done), ...);
    }

    const Params& params() const { return params_; }
    // Whether the call runs a row above the scalar reference.
    bool vectorised() const {
        return ((Rows::present && Rows::level != Level::Scalar && Rows::level <= level_) || ...);
    }

private:
    template <class R>
    QK_DISPATCH_INLINE void step(const uint8_t* src, uint8_t* dst, int32_t width, int32_t& done) const {
        static_assert(std::is_convertible_v<decltype(R::row), RowFunction<Params>>, "a row of the chain's kind");
        if constexpr (R::present) {
            if (done < width && R::level <= level_)
                done += R::row(src + size_t(done) * Bytes, dst + size_t(done) * Bytes, width - done, params_);
        }
    }

    Params params_;
    Level level_;
};

}  // namespace qk
