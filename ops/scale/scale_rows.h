// The rows of nearest-neighbour scaling: each writes target pixels of one row from the
// source row, target pixel i from source column columns[i]. scale_row_reference is the
// reference, one pixel at a time, read whole before it is written; the others move more
// at once where the call's plan allows it, and are tested against it. They run in a
// RowChain widest first: each returns how many of the pixels it was given it wrote, and
// the next finishes the row. The chain hands each row the target from the first pixel
// not yet written; a row finds that pixel's place from the row's start (ScaleRows).
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/bytes.h"
#include "frame/dispatch.h"

#if defined(QK_ARCH_X86)
#include <emmintrin.h>

#include "ops/scale/scale_avx2.h"
#elif defined(QK_ARCH_ARM64)
#include <arm_neon.h>
#endif

namespace qk {

// How a run of target pixels may be written, beyond one pixel at a time.
struct RowPlan {
    int32_t wide = 0;       // 3-byte pixels: the leading run that moves as 4-byte words
    bool stream = false;    // 2- and 4-byte pixels: 16-byte stores that bypass the cache
    bool grouped = false;   // 2- and 4-byte pixels: 8-byte stores
    bool halving = false;   // grouped (or 3-byte pixels free of order): target column x reads source 2x
    bool doubling = false;  // grouped (or 3-byte pixels free of order): target column x reads source x / 2
};

// One target row of a block of columns.
struct ScaleRows {
    const uint8_t* source;   // the source row
    uint8_t* target;         // the target row, at the block's first column
    const int32_t* columns;  // the block's source columns
    RowPlan plan;
};

// The first target pixel a row of the chain is handed, and how many.
template <int Bytes>
QK_DISPATCH_INLINE int32_t first_target(const uint8_t* dst, const ScaleRows& r) {
    return static_cast<int32_t>((dst - r.target) / Bytes);
}

// One pixel, read whole before it is written, with the widest moves its size allows.
template <int Bytes>
QK_DISPATCH_INLINE void copy_pixel(const uint8_t* s, uint8_t* d) {
    if constexpr (Bytes == 2) {
        store16(d, load16(s));
    } else if constexpr (Bytes == 3) {
        const uint32_t low = load16(s);
        const uint32_t high = load8(s + 2);
        store16(d, low);
        store8(d + 2, high);
    } else {
        store32(d, load32(s));
    }
}

template <int Bytes>
int32_t scale_row_reference(const uint8_t*, uint8_t* dst, int32_t width, const ScaleRows& r) {
    const int32_t first = first_target<Bytes>(dst, r);
    for (int32_t i = 0; i < width; ++i)
        copy_pixel<Bytes>(r.source + size_t(r.columns[first + i]) * Bytes, dst + size_t(i) * Bytes);
    return width;
}

// 3-byte pixels, two a step as one 8-byte word whose last two bytes land on the next
// target, then the last of the run as a 4-byte word (plan.wide says where that is exact).
inline int32_t scale_row_wide3(const uint8_t*, uint8_t* dst, int32_t width, const ScaleRows& r) {
    if (r.plan.wide <= 0) return 0;
    const int32_t first = first_target<3>(dst, r);
    const int32_t wide = r.plan.wide - first < width ? r.plan.wide - first : width;
    const auto source = [&](int32_t k) { return r.source + size_t(r.columns[first + k]) * 3; };
    int32_t i = 0;
    for (; i + 1 < wide; i += 2)
        store64(dst + size_t(i) * 3, uint64_t{load32(source(i)) & 0xFFFFFFu} | uint64_t{load32(source(i + 1))} << 24);
    for (; i < wide; ++i) store32(dst + size_t(i) * 3, load32(source(i)));
    return i;
}

// 2- and 4-byte pixels, 8 bytes of targets at a time, read before any of them is written.
template <int Bytes>
int32_t scale_row_grouped(const uint8_t*, uint8_t* dst, int32_t width, const ScaleRows& r) {
    if (!r.plan.grouped) return 0;
    const int32_t first = first_target<Bytes>(dst, r);
    const auto source = [&](int32_t k) { return r.source + size_t(r.columns[first + k]) * Bytes; };
    int32_t i = 0;
    for (; i + 8 / Bytes <= width; i += 8 / Bytes) {
        uint64_t v;
        if constexpr (Bytes == 2) {
            v = uint64_t{load16(source(i))} | uint64_t{load16(source(i + 1))} << 16 |
                uint64_t{load16(source(i + 2))} << 32 | uint64_t{load16(source(i + 3))} << 48;
        } else {
            v = uint64_t{load32(source(i))} | uint64_t{load32(source(i + 1))} << 32;
        }
        store64(dst + size_t(i) * Bytes, v);
    }
    return i;
}

#if defined(QK_ARCH_X86)
// Gathers 16 bytes of target pixels and writes them with a non-temporal store, so a
// target far larger than the cache is written without its lines being read first. The
// stores need 16-byte alignment: pixels before the first aligned one, and after the last
// full group, go one at a time. The caller fences once the rows are done.
template <int Bytes>
int32_t scale_row_stream_sse2(const uint8_t*, uint8_t* dst, int32_t width, const ScaleRows& r) {
    if (!r.plan.stream) return 0;
    const int32_t first = first_target<Bytes>(dst, r);
    const auto source = [&](int32_t k) { return r.source + size_t(r.columns[first + k]) * Bytes; };
    int32_t i = 0;
    for (; i < width && (reinterpret_cast<uintptr_t>(dst + size_t(i) * Bytes) & 15) != 0; ++i)
        copy_pixel<Bytes>(source(i), dst + size_t(i) * Bytes);
    constexpr int32_t kGroup = 16 / Bytes;
    if (r.plan.doubling && (first + i) % 2 == 0) {
        // target x reads source x / 2: one load gives two stores (the doubling row's)
        const uint8_t* from = source(i);
        const int32_t start = i;
        for (; i + 2 * kGroup <= width; i += 2 * kGroup) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + size_t(i - start) / 2 * Bytes));
            const __m128i low = Bytes == 2 ? _mm_unpacklo_epi16(v, v) : _mm_unpacklo_epi32(v, v);
            const __m128i high = Bytes == 2 ? _mm_unpackhi_epi16(v, v) : _mm_unpackhi_epi32(v, v);
            _mm_stream_si128(reinterpret_cast<__m128i*>(dst + size_t(i) * Bytes), low);
            _mm_stream_si128(reinterpret_cast<__m128i*>(dst + size_t(i) * Bytes + 16), high);
        }
    }
    for (; i + kGroup <= width; i += kGroup) {
        __m128i v;
        if constexpr (Bytes == 4) {
            v = _mm_setr_epi32(static_cast<int>(load32(source(i))), static_cast<int>(load32(source(i + 1))),
                               static_cast<int>(load32(source(i + 2))), static_cast<int>(load32(source(i + 3))));
        } else {
            v = _mm_setr_epi16(static_cast<short>(load16(source(i))), static_cast<short>(load16(source(i + 1))),
                               static_cast<short>(load16(source(i + 2))), static_cast<short>(load16(source(i + 3))),
                               static_cast<short>(load16(source(i + 4))), static_cast<short>(load16(source(i + 5))),
                               static_cast<short>(load16(source(i + 6))), static_cast<short>(load16(source(i + 7))));
        }
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + size_t(i) * Bytes), v);
    }
    for (; i < width; ++i) copy_pixel<Bytes>(source(i), dst + size_t(i) * Bytes);
    return width;
}

// Where target column x reads source column 2x: 32 source bytes give 16 target bytes, the
// even pixels of each pair.
template <int Bytes>
int32_t scale_row_halving_sse2(const uint8_t*, uint8_t* dst, int32_t width, const ScaleRows& r) {
    if (!r.plan.halving) return 0;
    const int32_t first = first_target<Bytes>(dst, r);
    constexpr int32_t kGroup = 16 / Bytes;
    const uint8_t* from = r.source + size_t(r.columns[first]) * Bytes;
    int32_t i = 0;
    for (; i + kGroup <= width; i += kGroup) {
        const auto* p = reinterpret_cast<const __m128i*>(from + size_t(i) * 2 * Bytes);
        const __m128i a = _mm_loadu_si128(p);
        const __m128i b = _mm_loadu_si128(p + 1);
        __m128i v;
        if constexpr (Bytes == 4) {
            v = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
        } else {
            // even words sign-extended to 32 bits pack back to themselves
            v = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16), _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + size_t(i) * Bytes), v);
    }
    return i;
}

// Where target column x reads source column x / 2: 16 source bytes give 32 target bytes,
// each pixel twice. A target of odd column (the second of its pair) goes alone first.
template <int Bytes>
int32_t scale_row_doubling_sse2(const uint8_t*, uint8_t* dst, int32_t width, const ScaleRows& r) {
    if (!r.plan.doubling || width <= 0) return 0;
    const int32_t first = first_target<Bytes>(dst, r);
    int32_t i = 0;
    if (first % 2 != 0) {
        copy_pixel<Bytes>(r.source + size_t(r.columns[first]) * Bytes, dst);
        i = 1;
    }
    constexpr int32_t kGroup = 32 / Bytes;
    if (i + kGroup > width) return i;
    const uint8_t* from = r.source + size_t(r.columns[first + i]) * Bytes;
    const int32_t start = i;
    for (; i + kGroup <= width; i += kGroup) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + size_t(i - start) / 2 * Bytes));
        const __m128i low = Bytes == 2 ? _mm_unpacklo_epi16(v, v) : _mm_unpacklo_epi32(v, v);
        const __m128i high = Bytes == 2 ? _mm_unpackhi_epi16(v, v) : _mm_unpackhi_epi32(v, v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + size_t(i) * Bytes), low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + size_t(i) * Bytes + 16), high);
    }
    return i;
}

// 3-byte pixels where target column x reads source column 2x: eight targets from 48 source
// bytes by byte shuffles, read before any of them is written.
inline int32_t scale_row_halving3_avx2(const uint8_t*, uint8_t* dst, int32_t width, const ScaleRows& r) {
    if (!r.plan.halving) return 0;
    const int32_t first = first_target<3>(dst, r);
    return halve3_avx2(r.source + size_t(r.columns[first]) * 3, dst, width);
}

// 3-byte pixels where target column x reads source column x / 2: sixteen targets from
// eight source pixels by byte shuffles, read before any of them is written. A target of
// odd column (the second of its pair) goes alone first.
inline int32_t scale_row_doubling3_avx2(const uint8_t*, uint8_t* dst, int32_t width, const ScaleRows& r) {
    if (!r.plan.doubling || width <= 0) return 0;
    const int32_t first = first_target<3>(dst, r);
    int32_t i = 0;
    if (first % 2 != 0) {
        copy_pixel<3>(r.source + size_t(r.columns[first]) * 3, dst);
        i = 1;
    }
    return i + double3_avx2(r.source + size_t(r.columns[first + i]) * 3, dst + size_t(i) * 3, width - i);
}

// The grouped and wide moves with the 8-byte word put together in an SSE2 register: 32-bit
// general registers would split it in two.
template <int Bytes>
int32_t scale_row_grouped_sse2(const uint8_t*, uint8_t* dst, int32_t width, const ScaleRows& r) {
    if (!r.plan.grouped) return 0;
    const int32_t first = first_target<Bytes>(dst, r);
    const auto source = [&](int32_t k) { return r.source + size_t(r.columns[first + k]) * Bytes; };
    int32_t i = 0;
    for (; i + 8 / Bytes <= width; i += 8 / Bytes) {
        __m128i v;
        if constexpr (Bytes == 2) {
            v = _mm_cvtsi32_si128(static_cast<int>(load16(source(i)) | load16(source(i + 1)) << 16));
            v = _mm_unpacklo_epi32(
                v, _mm_cvtsi32_si128(static_cast<int>(load16(source(i + 2)) | load16(source(i + 3)) << 16)));
        } else {
            v = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(load32(source(i)))),
                                   _mm_cvtsi32_si128(static_cast<int>(load32(source(i + 1)))));
        }
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + size_t(i) * Bytes), v);
    }
    return i;
}

inline int32_t scale_row_wide3_sse2(const uint8_t*, uint8_t* dst, int32_t width, const ScaleRows& r) {
    if (r.plan.wide <= 0) return 0;
    const int32_t first = first_target<3>(dst, r);
    const int32_t wide = r.plan.wide - first < width ? r.plan.wide - first : width;
    const auto source = [&](int32_t k) { return r.source + size_t(r.columns[first + k]) * 3; };
    const __m128i low24 = _mm_cvtsi32_si128(0xFFFFFF);
    int32_t i = 0;
    for (; i + 1 < wide; i += 2) {
        const __m128i a = _mm_and_si128(_mm_cvtsi32_si128(static_cast<int>(load32(source(i)))), low24);
        const __m128i b = _mm_slli_epi64(_mm_cvtsi32_si128(static_cast<int>(load32(source(i + 1)))), 24);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + size_t(i) * 3), _mm_or_si128(a, b));
    }
    for (; i < wide; ++i) store32(dst + size_t(i) * 3, load32(source(i)));
    return i;
}
#endif

#if defined(QK_ARCH_ARM64)
// 2- and 4-byte pixels, 16 bytes of targets at a time, each group read whole before it is
// written: 4-byte pixels as lane pairs, 2-byte ones as two 64-bit words put together in
// general registers (as GCC builds them best; lane inserts of 16 bits form a chain).
template <int Bytes>
int32_t scale_row_grouped_neon(const uint8_t*, uint8_t* dst, int32_t width, const ScaleRows& r) {
    if (!r.plan.grouped) return 0;
    // (held apart from `r`, which the stores might otherwise be taken to change)
    const uint8_t* const row = r.source;
    const int32_t* const columns = r.columns + first_target<Bytes>(dst, r);
    const auto source = [&](int32_t k) { return row + size_t(columns[k]) * Bytes; };
    constexpr int32_t kGroup = 16 / Bytes;
    int32_t i = 0;
    for (; i + kGroup <= width; i += kGroup) {
        uint8_t* const to = dst + size_t(i) * Bytes;
        if constexpr (Bytes == 4) {
            const auto pixel = [&](int32_t k) {
                return vld1_dup_u32(reinterpret_cast<const uint32_t*>(source(i + k)));
            };
            vst1q_u32(reinterpret_cast<uint32_t*>(to),
                      vcombine_u32(vzip1_u32(pixel(0), pixel(1)), vzip1_u32(pixel(2), pixel(3))));
        } else {
            const auto word = [&](int32_t k) {
                return uint64_t{load16(source(k))} | uint64_t{load16(source(k + 1))} << 16 |
                       uint64_t{load16(source(k + 2))} << 32 | uint64_t{load16(source(k + 3))} << 48;
            };
            vst1q_u64(reinterpret_cast<uint64_t*>(to), vcombine_u64(vcreate_u64(word(i)), vcreate_u64(word(i + 4))));
        }
    }
    return i;
}

// 3-byte pixels, five a step as 16 bytes whose last lands on the next target, from the
// pixels' 4-byte words (plan.wide says where each is exact, as for scale_row_wide3), put
// together in general registers.
inline int32_t scale_row_wide3_neon(const uint8_t*, uint8_t* dst, int32_t width, const ScaleRows& r) {
    if (r.plan.wide <= 0) return 0;
    const int32_t first = first_target<3>(dst, r);
    const int32_t wide = r.plan.wide - first < width ? r.plan.wide - first : width;
    const uint8_t* const row = r.source;
    const int32_t* const columns = r.columns + first;
    const auto word = [&](int32_t k) { return uint64_t{load32(row + size_t(columns[k]) * 3)}; };
    int32_t i = 0;
    for (; i + 5 <= wide; i += 5) {
        const uint64_t p2 = word(i + 2);
        const uint64_t low = (word(i) & 0xFFFFFF) | (word(i + 1) & 0xFFFFFF) << 24 | p2 << 48;
        const uint64_t high = (p2 >> 16 & 0xFF) | (word(i + 3) & 0xFFFFFF) << 8 | word(i + 4) << 32;
        store64(dst + size_t(i) * 3, low);  // (a pair store: moving the words to a vector costs more)
        store64(dst + size_t(i) * 3 + 8, high);
    }
    return i;
}

// Where target column x reads source column 2x: the even pixels of 32 source bytes, split
// off by vld2q, are 16 target bytes; two such groups a pass.
template <int Bytes>
int32_t scale_row_halving_neon(const uint8_t*, uint8_t* dst, int32_t width, const ScaleRows& r) {
    if (!r.plan.halving) return 0;
    const int32_t first = first_target<Bytes>(dst, r);
    constexpr int32_t kGroup = 16 / Bytes;
    const uint8_t* from = r.source + size_t(r.columns[first]) * Bytes;
    const auto group = [&](int32_t i) {
        const uint8_t* p = from + size_t(i) * 2 * Bytes;
        uint8_t* q = dst + size_t(i) * Bytes;
        if constexpr (Bytes == 4)
            vst1q_u32(reinterpret_cast<uint32_t*>(q), vld2q_u32(reinterpret_cast<const uint32_t*>(p)).val[0]);
        else vst1q_u16(reinterpret_cast<uint16_t*>(q), vld2q_u16(reinterpret_cast<const uint16_t*>(p)).val[0]);
    };
    int32_t i = 0;
    for (; i + 2 * kGroup <= width; i += 2 * kGroup) {
        group(i);
        group(i + kGroup);
    }
    if (i + kGroup <= width) {
        group(i);
        i += kGroup;
    }
    return i;
}
#endif

// The rows of a pixel size, widest first, the reference last. In 32-bit x86 code the
// grouped and wide moves are the SSE2 ones.
#if defined(QK_ARCH_X86)
inline constexpr bool kWordsInVectorRegisters = sizeof(void*) == 4;
#endif

template <int Bytes>
struct ScaleChainOf;

template <>
struct ScaleChainOf<3> {
#if defined(QK_ARCH_X86)
    using Chain =
        RowChain<3, ScaleRows, At<Level::Avx2, &scale_row_doubling3_avx2>, At<Level::Avx2, &scale_row_halving3_avx2>,
                 At<Level::Sse2, row_if<kWordsInVectorRegisters, &scale_row_wide3_sse2>>,
                 At<Level::Scalar, row_if<!kWordsInVectorRegisters, &scale_row_wide3>>,
                 At<Level::Scalar, &scale_row_reference<3>>>;
#elif defined(QK_ARCH_ARM64)
    using Chain = RowChain<3, ScaleRows, At<Level::Neon, &scale_row_wide3_neon>, At<Level::Scalar, &scale_row_wide3>,
                           At<Level::Scalar, &scale_row_reference<3>>>;
#else
    using Chain =
        RowChain<3, ScaleRows, At<Level::Scalar, &scale_row_wide3>, At<Level::Scalar, &scale_row_reference<3>>>;
#endif
};

template <int Bytes>
struct ScaleChainOf {
#if defined(QK_ARCH_X86)
    using Chain =
        RowChain<Bytes, ScaleRows, At<Level::Sse2, &scale_row_stream_sse2<Bytes>>,
                 At<Level::Sse2, &scale_row_halving_sse2<Bytes>>, At<Level::Sse2, &scale_row_doubling_sse2<Bytes>>,
                 At<Level::Sse2, row_if<kWordsInVectorRegisters, &scale_row_grouped_sse2<Bytes>>>,
                 At<Level::Scalar, row_if<!kWordsInVectorRegisters, &scale_row_grouped<Bytes>>>,
                 At<Level::Scalar, &scale_row_reference<Bytes>>>;
#elif defined(QK_ARCH_ARM64)
    using Chain =
        RowChain<Bytes, ScaleRows, At<Level::Neon, &scale_row_halving_neon<Bytes>>,
                 At<Level::Neon, &scale_row_grouped_neon<Bytes>>, At<Level::Scalar, &scale_row_grouped<Bytes>>,
                 At<Level::Scalar, &scale_row_reference<Bytes>>>;
#else
    using Chain = RowChain<Bytes, ScaleRows, At<Level::Scalar, &scale_row_grouped<Bytes>>,
                           At<Level::Scalar, &scale_row_reference<Bytes>>>;
#endif
};

template <int Bytes>
using ScaleChain = typename ScaleChainOf<Bytes>::Chain;

}  // namespace qk
