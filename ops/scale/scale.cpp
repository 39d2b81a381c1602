#include "ops/scale/scale.h"

#include <charconv>
#include <cstddef>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "frame/bytes.h"
#include "frame/dispatch.h"
#include "platform/float_env.h"
#include "frame/frame.h"
#include "frame/numeric.h"
#include "platform/pool.h"
#include "frame/record.h"
#include "platform/text.h"

namespace qk {

namespace {

struct Sizes {
    int32_t OldWidth;
    int32_t OldHeight;
    int32_t NewWidth;
    int32_t NewHeight;
    float WidthKoef = 0;
    float HeightKoef = 0;
    int32_t shown_width_koef = 0;  // the ratios as the sizes box shows them
    int32_t shown_height_koef = 0;
};

// The quotient of two sizes rounded to a 32-bit float; a zero divisor gives what IEEE
// division gives (an infinity, or NaN for 0 / 0).
float size_ratio(int32_t old_size, int32_t new_size) {
    if (new_size == 0) {
        if (old_size == 0) return std::numeric_limits<float>::quiet_NaN();
        return old_size > 0 ? std::numeric_limits<float>::infinity()
                            : -std::numeric_limits<float>::infinity();
    }
    return to_f32(static_cast<double>(old_size) / static_cast<double>(new_size));
}

// Source coordinate of target coordinate i, for old_size >= 1 and a positive koef. The
// comparison is made in double so that an old size near 2^31 is not rounded first.
int32_t source_coordinate(int32_t i, float koef, int32_t old_size) {
    const float p = to_f32(static_cast<double>(i) * static_cast<double>(koef));
    return static_cast<double>(p) < static_cast<double>(old_size) ? truncate(p) : old_size - 1;
}

// Below 1 or above the record's size, a size becomes the record's size.
int32_t clamp_to_record(int32_t size, int32_t record_size) {
    return (size < 1 || size > record_size) ? record_size : size;
}

// --- diagnostic boxes -------------------------------------------------------------

// DataAdress as a signed decimal of the field's own width: 32 bits on 32-bit builds,
// all 64 on 64-bit builds.
void append_address(TextComposer& t, uintptr_t address) {
    if constexpr (sizeof address == sizeof(int32_t)) {
        t.number(static_cast<int32_t>(address));
    } else {
        char digits[24] = {};
        std::to_chars(digits, digits + sizeof digits - 1, static_cast<int64_t>(address));
        t.label(digits);
    }
}

// The fields as read from the record, before any clamping.
void show_record_box(const char* caption, const Record& r) {
    TextComposer t;
    t.label("Pitch ").number(r.pitch).label(" DataAdress: ");
    append_address(t, r.data);
    t.label("\rWidth: ").number(r.width).label(" Height ").number(r.height);
    t.label(" Depth: ").number(r.depth).label(" Format: ").number(r.format);
    t.show(caption);
}

// The ratios as integers, halves to even; -2^31 when not finite or out of range.
void show_sizes_box(const Sizes& s) {
    TextComposer t;
    t.label("Old Width: ").number(s.OldWidth).label(" New Width: ").number(s.NewWidth);
    t.label(" Old Height: ").number(s.OldHeight).label(" New Height: ").number(s.NewHeight);
    t.label(" WidthKoef ").number(s.shown_width_koef);
    t.label(" HeightKoef ").number(s.shown_height_koef);
    t.show(kSizesBoxCaption);
}

// --- pixels -----------------------------------------------------------------------

// Source columns are computed once per call, a block of target columns at a time, into
// a table on the stack (operations allocate nothing); only writes that must keep loop
// order in rows wider than a block refill it for every row.
constexpr int32_t kColumnBlock = 4096;

// Targets of this many bytes or more are written past the cache.
constexpr int64_t kStreamBytes = int64_t{8} << 20;

// One pixel, read whole before it is written, with the widest moves its size allows.
template <int Bytes>
inline void copy_pixel(const uint8_t* s, uint8_t* d) {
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

// How a run of target pixels is written, beyond one pixel at a time.
struct RowPlan {
    int32_t wide = 0;     // 3-byte pixels: the leading run that moves as 4-byte words
    bool stream = false;  // 2- and 4-byte pixels, SSE2: 16-byte stores that bypass the cache
    bool grouped = false; // 2- and 4-byte pixels: 8-byte stores
    bool halving = false; // 2- and 4-byte pixels, grouped, SSE2: target column x reads source 2x
};

#if defined(__SSE2__)
// Gathers 16 bytes of target pixels and writes them with a non-temporal store, so a
// target far larger than the cache is written without its lines being read first. The
// stores need 16-byte alignment: pixels before the first aligned one, and after the last
// full group, go one at a time.
template <int Bytes>
void stream_row(const uint8_t* src_row, uint8_t* dst_row, const int32_t* columns, int32_t count) {
    const auto source = [&](int32_t i) { return src_row + static_cast<size_t>(columns[i]) * Bytes; };
    int32_t i = 0;
    for (; i < count && (reinterpret_cast<uintptr_t>(dst_row + size_t(i) * Bytes) & 15) != 0; ++i)
        copy_pixel<Bytes>(source(i), dst_row + static_cast<size_t>(i) * Bytes);
    constexpr int32_t kGroup = 16 / Bytes;
    for (; i + kGroup <= count; i += kGroup) {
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
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst_row + static_cast<size_t>(i) * Bytes), v);
    }
    for (; i < count; ++i) copy_pixel<Bytes>(source(i), dst_row + static_cast<size_t>(i) * Bytes);
}
#endif

template <int Bytes>
void scale_row(const uint8_t* src_row, uint8_t* dst_row, const int32_t* columns, int32_t count,
               const RowPlan& plan) {
    int32_t i = 0;
    if constexpr (Bytes == 3) {
        // Two pixels a step as one 8-byte word, whose last two bytes land on the next
        // target, then the last one of the run as a 4-byte word.
        const auto source = [&](int32_t k) { return src_row + static_cast<size_t>(columns[k]) * 3; };
#if defined(__SSE2__) && !defined(__x86_64__)
        // 32-bit general registers would split the word: it is put together in SSE2 ones
        const __m128i low24 = _mm_cvtsi32_si128(0xFFFFFF);
        for (; i + 1 < plan.wide; i += 2) {
            const __m128i a = _mm_and_si128(_mm_cvtsi32_si128(static_cast<int>(load32(source(i)))), low24);
            const __m128i b = _mm_slli_epi64(_mm_cvtsi32_si128(static_cast<int>(load32(source(i + 1)))), 24);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst_row + static_cast<size_t>(i) * 3), _mm_or_si128(a, b));
        }
#else
        for (; i + 1 < plan.wide; i += 2)
            store64(dst_row + static_cast<size_t>(i) * 3,
                    uint64_t{load32(source(i)) & 0xFFFFFFu} | uint64_t{load32(source(i + 1))} << 24);
#endif
        for (; i < plan.wide; ++i) store32(dst_row + static_cast<size_t>(i) * 3, load32(source(i)));
    } else {
#if defined(__SSE2__)
        if (plan.stream) return stream_row<Bytes>(src_row, dst_row, columns, count);
        if (plan.halving) {
            // 32 source bytes give 16 target bytes: the even pixels of each pair.
            constexpr int32_t kGroup = 16 / Bytes;
            const uint8_t* from = src_row + static_cast<size_t>(columns[0]) * Bytes;
            for (; i + kGroup <= count; i += kGroup) {
                const auto* p = reinterpret_cast<const __m128i*>(from + static_cast<size_t>(i) * 2 * Bytes);
                const __m128i a = _mm_loadu_si128(p);
                const __m128i b = _mm_loadu_si128(p + 1);
                __m128i v;
                if constexpr (Bytes == 4) {
                    v = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b),
                                                        _MM_SHUFFLE(2, 0, 2, 0)));
                } else {
                    // Even words sign-extended to 32 bits pack back to themselves.
                    v = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16),
                                        _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
                }
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst_row + static_cast<size_t>(i) * Bytes), v);
            }
        }
#endif
        if (plan.grouped) {
            // 8 bytes of target pixels at a time, read before any of them is written.
            const auto source = [&](int32_t k) { return src_row + static_cast<size_t>(columns[k]) * Bytes; };
            for (; i + 8 / Bytes <= count; i += 8 / Bytes) {
#if defined(__SSE2__) && !defined(__x86_64__)
                // one 8-byte store from an SSE2 register, as a 64-bit build makes it
                __m128i v;
                if constexpr (Bytes == 2) {
                    v = _mm_cvtsi32_si128(static_cast<int>(load16(source(i)) | load16(source(i + 1)) << 16));
                    v = _mm_unpacklo_epi32(
                        v, _mm_cvtsi32_si128(static_cast<int>(load16(source(i + 2)) | load16(source(i + 3)) << 16)));
                } else {
                    v = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(load32(source(i)))),
                                           _mm_cvtsi32_si128(static_cast<int>(load32(source(i + 1)))));
                }
                _mm_storel_epi64(reinterpret_cast<__m128i*>(dst_row + static_cast<size_t>(i) * Bytes), v);
#else
                uint64_t v;
                if constexpr (Bytes == 2) {
                    v = uint64_t{load16(source(i))} | uint64_t{load16(source(i + 1))} << 16 |
                        uint64_t{load16(source(i + 2))} << 32 | uint64_t{load16(source(i + 3))} << 48;
                } else {
                    v = uint64_t{load32(source(i))} | uint64_t{load32(source(i + 1))} << 32;
                }
                store64(dst_row + static_cast<size_t>(i) * Bytes, v);
#endif
            }
        }
    }
    for (; i < count; ++i) {
        copy_pixel<Bytes>(src_row + static_cast<size_t>(columns[i]) * Bytes,
                          dst_row + static_cast<size_t>(i) * Bytes);
    }
}

// A 3-byte pixel moved as a 4-byte word reads the first byte of the next source column
// and writes the first byte of the next target, which the next move then overwrites; two
// such words joined into 8 bytes write the first two bytes of the target after them.
// That is exact when the next column is still one the source declares, the target is not
// the last of its run, and the source and target memory lie apart. Columns rise with i,
// so the pixels that qualify are a leading run.
int32_t wide_moves(const int32_t* columns, int32_t count, int32_t source_width) {
    int32_t wide = count - 1;
    while (wide > 0 && columns[wide - 1] > source_width - 2) --wide;
    return wide > 0 ? wide : 0;
}

// Whether target columns first .. first + count - 1 read source columns 2x, and every
// vector of pixel pairs the halving kernel reads lies within the old width.
bool halves(const int32_t* columns, int32_t first, int32_t count, int32_t old_width) {
    if (int64_t{first + count} * 2 > old_width) return false;
    for (int32_t i = 0; i < count; ++i)
        if (columns[i] != 2 * (first + i)) return false;
    return true;
}

void fill_columns(int32_t* columns, int32_t first, int32_t count, const Sizes& s) {
    for (int32_t i = 0; i < count; ++i)
        columns[i] = source_coordinate(first + i, s.WidthKoef, s.OldWidth);
}

// Target rows of one block of columns, from the block's table: a band of them, where the
// rows go to several threads.
template <int Bytes>
struct BlockRows {
    const Record* src;
    const Record* dst;
    const Sizes* s;
    const int32_t* columns;
    int32_t first, count;  // the block's first target column and its columns
    RowPlan plan;
    int32_t bands;

    void rows(int32_t from, int32_t to) const {
        for (int32_t y = from; y < to; ++y) {
            const uint8_t* source = row_address(src->data, src->pitch, source_coordinate(y, s->HeightKoef, s->OldHeight));
            uint8_t* target = row_address(dst->data, dst->pitch, y) + static_cast<size_t>(first) * Bytes;
            scale_row<Bytes>(source, target, columns, count, plan);
        }
    }

    static void band(const void* self, int32_t band) {
        const BlockRows& b = *static_cast<const BlockRows*>(self);
        b.rows(band_start(b.s->NewHeight, b.bands, band), band_start(b.s->NewHeight, b.bands, band + 1));
#if defined(__SSE2__)
        if (b.plan.stream) _mm_sfence();  // this thread's streamed stores, before the band counts as done
#endif
    }
};

template <int Bytes>
void scale_pixels(const Record& src, const Record& dst, const Sizes& s, bool in_place, bool sse2) {
    if (s.NewWidth < 1 || s.NewHeight < 1) return;
    if (s.OldWidth < 1 || s.OldHeight < 1) return;  // the source declares no pixels
    int32_t columns[kColumnBlock];
    const auto target_row = [&](int32_t y, int32_t first) {
        return row_address(dst.data, dst.pitch, y) + static_cast<size_t>(first) * Bytes;
    };
    const auto source_row = [&](int32_t y) {
        return row_address(src.data, src.pitch, source_coordinate(y, s.HeightKoef, s.OldHeight));
    };
    // Wider moves, cache-bypassing stores and a free order of writes need the source and
    // the target apart.
    bool apart = false;
    if (!in_place) {
        const Span from = span_of(src, s.OldWidth, s.OldHeight, Bytes);
        const Span to = span_of(dst, s.NewWidth, s.NewHeight, Bytes);
        apart = from.first < from.last && to.first < to.last &&
                (to.last <= from.first || from.last <= to.first);
    }
    // Otherwise a target can read a pixel that an earlier target has written, so the
    // writes must come in loop order: rows from the top, each from the left. In place,
    // when no direction is enlarged (and coordinates are exact in a float), every source
    // pixel lies at or after its target in both directions, nothing read has been
    // written, and the order is free again. Either way the rows must not share memory
    // (a pitch shorter than the row), or a later row's pixels could land under an
    // earlier row's in another order.
    constexpr int32_t kExactInFloat = int32_t{1} << 24;
    const auto rows_apart = [&](int32_t pitch, int32_t width, int32_t height) {
        const int64_t p = pitch < 0 ? -int64_t{pitch} : int64_t{pitch};
        return height == 1 || p >= int64_t{width} * Bytes;
    };
    const bool nothing_read_is_written =
        in_place && rows_apart(src.pitch, s.OldWidth, s.OldHeight) && s.WidthKoef >= 1.0f &&
        s.HeightKoef >= 1.0f && s.NewWidth <= kExactInFloat && s.NewHeight <= kExactInFloat;
    const bool blocks_down_rows = s.NewWidth <= kColumnBlock || nothing_read_is_written ||
                                  (apart && rows_apart(dst.pitch, s.NewWidth, s.NewHeight));
    RowPlan plan;
    plan.stream = sse2 && apart && Bytes != 3 && int64_t{s.NewWidth} * s.NewHeight * Bytes >= kStreamBytes;
    // Reading a few pixels ahead of their writes is the same as reading each just before
    // its own write when nothing read is ever written.
    plan.grouped = (apart || nothing_read_is_written) && Bytes != 3;
    if (blocks_down_rows) {
        // Rows of a target apart from the source, no two of them sharing bytes, may go to
        // several threads: each band of a block's rows with the block's one table.
        const bool independent = apart && rows_apart(dst.pitch, s.NewWidth, s.NewHeight);
        for (int32_t first = 0; first < s.NewWidth; first += kColumnBlock) {
            const int32_t count = s.NewWidth - first < kColumnBlock ? s.NewWidth - first : kColumnBlock;
            fill_columns(columns, first, count, s);
            if (Bytes == 3 && apart) plan.wide = wide_moves(columns, count, src.width);
            if (sse2 && Bytes != 3 && plan.grouped) plan.halving = halves(columns, first, count, s.OldWidth);
            const int64_t pixels = int64_t{count} * s.NewHeight;
            const int32_t bands = independent ? band_count(pixels, s.NewHeight) : 1;
            const BlockRows<Bytes> block{&src, &dst, &s, columns, first, count, plan, bands};
            if (bands > 1) run_bands(bands, pixels, &BlockRows<Bytes>::band, &block);
            else block.rows(0, s.NewHeight);
        }
#if defined(__SSE2__)
        if (plan.stream) _mm_sfence();  // the streamed stores are visible before we return
#endif
        return;
    }
    // In loop order and wider than one block: the table is refilled in every row.
    for (int32_t y = 0; y < s.NewHeight; ++y) {
        for (int32_t first = 0; first < s.NewWidth; first += kColumnBlock) {
            const int32_t count = s.NewWidth - first < kColumnBlock ? s.NewWidth - first : kColumnBlock;
            fill_columns(columns, first, count, s);
            scale_row<Bytes>(source_row(y), target_row(y, first), columns, count, RowPlan{});
        }
    }
}

// The work done in floating point, in the library's environment: the ratios, and the
// pixels; the sizes box between them is shown in the host's.
Sizes with_ratios(Sizes s) {
    s.WidthKoef = size_ratio(s.OldWidth, s.NewWidth);
    s.HeightKoef = size_ratio(s.OldHeight, s.NewHeight);
    s.shown_width_koef = nearest(s.WidthKoef);
    s.shown_height_koef = nearest(s.HeightKoef);
    return s;
}

QK_OUT_OF_LINE Sizes ratios_only(Sizes s) { return with_ratios(s); }

void copy_pixels(const Record& src, const Record& dst, const Sizes& s, bool in_place) {
#if defined(QK_ARCH_X86)
    const bool sse2 = dispatch_level() >= Level::Sse2;
#else
    const bool sse2 = false;
#endif
    switch (src.format) {
        case static_cast<int32_t>(Format::Rgb555):
        case static_cast<int32_t>(Format::Rgb555Alt):
            scale_pixels<2>(src, dst, s, in_place, sse2);
            break;
        case static_cast<int32_t>(Format::Bgr24):
            scale_pixels<3>(src, dst, s, in_place, sse2);
            break;
        case static_cast<int32_t>(Format::Bgr32):
            scale_pixels<4>(src, dst, s, in_place, sse2);
            break;
        default:
            break;
    }
}

QK_OUT_OF_LINE void pixels_only(const Record& src, const Record& dst, const Sizes& s, bool in_place) {
    copy_pixels(src, dst, s, in_place);
}

QK_OUT_OF_LINE void ratios_and_pixels(const Record& src, const Record& dst, Sizes s, bool in_place) {
    copy_pixels(src, dst, with_ratios(s), in_place);
}

}  // namespace

int32_t scale(const BufferInfo* source, int32_t OldWidth, int32_t OldHeight, int32_t NewWidth,
              int32_t NewHeight, const BufferInfo* destination, int32_t Debug) {
    if (source == nullptr) return show_message(kErrorCaption, kNoSourceText);
    const bool diagnostics = Debug == 1;
    const Record src = read_record(source);
    Sizes s{clamp_to_record(OldWidth, src.width), clamp_to_record(OldHeight, src.height),
            NewWidth, NewHeight};
    if (diagnostics) show_record_box(kSourceBoxCaption, src);

    Record dst = src;
    const bool in_place = !is_present(destination);
    if (!in_place) {
        dst = read_record(destination);
        s.NewWidth = clamp_to_record(s.NewWidth, dst.width);
        s.NewHeight = clamp_to_record(s.NewHeight, dst.height);
        if (diagnostics) show_record_box(kDestinationBoxCaption, dst);
    } else {
        // No default here: a new size below 1 stays and copies nothing.
        if (s.NewWidth > src.width) s.NewWidth = src.width;
        if (s.NewHeight > src.height) s.NewHeight = src.height;
    }
    if (diagnostics) {
        s = in_library_float(&ratios_only, s);
        show_sizes_box(s);
        in_library_float(&pixels_only, src, dst, s, in_place);
    } else {
        in_library_float(&ratios_and_pixels, src, dst, s, in_place);
    }
    return 0;
}

}  // namespace qk
