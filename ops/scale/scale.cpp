#include "ops/scale/scale.h"

#include <charconv>
#include <cstddef>
#include <limits>

#include "frame/bytes.h"
#include "frame/dispatch.h"
#include "platform/float_env.h"
#include "frame/frame.h"
#include "frame/numeric.h"
#include "platform/pool.h"
#include "ops/scale/scale_rows.h"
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
        return old_size > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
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
// vector of pixel pairs the halving row reads lies within the old width.
bool halves(const int32_t* columns, int32_t first, int32_t count, int32_t old_width) {
    if (int64_t{first + count} * 2 > old_width) return false;
    for (int32_t i = 0; i < count; ++i)
        if (columns[i] != 2 * (first + i)) return false;
    return true;
}

// Whether target columns first .. first + count - 1 read source columns x / 2: then every
// vector the doubling row reads holds only columns its targets read.
bool doubles(const int32_t* columns, int32_t first, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        if (columns[i] != (first + i) / 2) return false;
    return true;
}

void fill_columns(int32_t* columns, int32_t first, int32_t count, const Sizes& s) {
    for (int32_t i = 0; i < count; ++i) columns[i] = source_coordinate(first + i, s.WidthKoef, s.OldWidth);
}

// The pixels of a call, as the frame runs an operation: the frame's records (the target
// is the source on the in-place path), the sizes and the level.
struct ScalePixels {
    const Sizes* sizes;

    template <class Pixel>
    void run(const Frame& f, Level level) const {
        scale_pixels<Pixel::bytes>(f, *sizes, level);
    }

    template <int Bytes>
    static void scale_pixels(const Frame& f, const Sizes& s, Level level) {
        if (s.NewWidth < 1 || s.NewHeight < 1) return;
        if (s.OldWidth < 1 || s.OldHeight < 1) return;  // the source declares no pixels
        const Record& src = f.source;
        const Record& dst = f.target;
        int32_t columns[kColumnBlock];
        // Wider moves, cache-bypassing stores and a free order of writes need the source
        // and the target apart.
        const bool apart =
            !f.in_place && rectangles_apart(src, s.OldWidth, s.OldHeight, dst, s.NewWidth, s.NewHeight, Bytes);
        // Otherwise a target can read a pixel that an earlier target has written, so the
        // writes must come in loop order: rows from the top, each from the left. In place,
        // when no direction is enlarged (and coordinates are exact in a float), every
        // source pixel lies at or after its target in both directions, nothing read has
        // been written, and the order is free again. Either way the rows must not share
        // memory (a pitch shorter than the row), or a later row's pixels could land under
        // an earlier row's in another order.
        constexpr int32_t kExactInFloat = int32_t{1} << 24;
        const bool nothing_read_is_written = f.in_place && rows_apart(src.pitch, s.OldWidth, s.OldHeight, Bytes) &&
                                             s.WidthKoef >= 1.0f && s.HeightKoef >= 1.0f &&
                                             s.NewWidth <= kExactInFloat && s.NewHeight <= kExactInFloat;
        const bool target_rows_apart = rows_apart(dst.pitch, s.NewWidth, s.NewHeight, Bytes);
        const bool blocks_down_rows =
            s.NewWidth <= kColumnBlock || nothing_read_is_written || (apart && target_rows_apart);
        const auto source_row = [&](int32_t y) {
            return row_address(src.data, src.pitch, source_coordinate(y, s.HeightKoef, s.OldHeight));
        };
        const auto target_row = [&](int32_t y, int32_t first) {
            return row_address(dst.data, dst.pitch, y) + size_t(first) * Bytes;
        };
        const auto scale_row = [&](int32_t y, int32_t first, int32_t count, const RowPlan& plan) {
            const uint8_t* source = source_row(y);
            uint8_t* target = target_row(y, first);
            const ScaleChain<Bytes> row({source, target, columns, plan}, level);
            row(source, target, count);
        };
        if (!blocks_down_rows) {
            // In loop order and wider than one block: the table is refilled in every row.
            for (int32_t y = 0; y < s.NewHeight; ++y) {
                for (int32_t first = 0; first < s.NewWidth; first += kColumnBlock) {
                    const int32_t count = s.NewWidth - first < kColumnBlock ? s.NewWidth - first : kColumnBlock;
                    fill_columns(columns, first, count, s);
                    scale_row(y, first, count, RowPlan{});
                }
            }
            return;
        }
        RowPlan plan;
        plan.stream = apart && Bytes != 3 && int64_t{s.NewWidth} * s.NewHeight * Bytes >= kStreamBytes;
        // Reading a few pixels ahead of their writes is the same as reading each just
        // before its own write when nothing read is ever written.
        plan.grouped = (apart || nothing_read_is_written) && Bytes != 3;
        // Rows of a target apart from the source, no two of them sharing bytes, may go to
        // several threads: each band of a block's rows with the block's one table.
        const bool independent = apart && target_rows_apart;
        for (int32_t first = 0; first < s.NewWidth; first += kColumnBlock) {
            const int32_t count = s.NewWidth - first < kColumnBlock ? s.NewWidth - first : kColumnBlock;
            fill_columns(columns, first, count, s);
            if (Bytes == 3 && apart) plan.wide = wide_moves(columns, count, src.width);
            // 3-byte pixels group only by halving and doubling, which need the order free as
            // grouping does
            const bool order_free = Bytes != 3 ? plan.grouped : apart || nothing_read_is_written;
            if (order_free) plan.halving = halves(columns, first, count, s.OldWidth);
            if (order_free) plan.doubling = doubles(columns, first, count);
            const auto rows = [&](int32_t from, int32_t to) {
                for (int32_t y = from; y < to; ++y) scale_row(y, first, count, plan);
                finish_stores(plan);  // this thread's, before its band counts as done
            };
            const int64_t pixels = int64_t{count} * s.NewHeight;
            const int32_t bands = independent ? band_count(pixels, s.NewHeight) : 1;
            if (bands > 1) run_in_bands(s.NewHeight, pixels, bands, rows);
            else rows(0, s.NewHeight);
        }
    }

    // Streamed stores are seen by other threads, and by the host, only after a fence.
    static void finish_stores(const RowPlan& plan) {
#if defined(QK_ARCH_X86)
        if (plan.stream) _mm_sfence();
#else
        (void)plan;
#endif
    }
};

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

void copy_pixels(const Frame& f, const Sizes& s) { run_by_format(f, ScalePixels{&s}, dispatch_level()); }

QK_OUT_OF_LINE void pixels_only(const Frame& f, const Sizes& s) { copy_pixels(f, s); }

QK_OUT_OF_LINE void ratios_and_pixels(const Frame& f, Sizes s) { copy_pixels(f, with_ratios(s)); }

}  // namespace

int32_t scale(const BufferInfo* source, int32_t OldWidth, int32_t OldHeight, int32_t NewWidth, int32_t NewHeight,
              const BufferInfo* destination, int32_t Debug) {
    if (source == nullptr) return show_message(kErrorCaption, kNoSourceText);
    const bool diagnostics = Debug == 1;
    // The call's frame: its records, each read once, between the boxes that show them.
    // (Read into their places: a record copied whole after its fields were stored would
    // load what the stores have not yet written through.)
    Frame f;
    f.source = read_record(source);
    const Record& src = f.source;
    Sizes s{clamp_to_record(OldWidth, src.width), clamp_to_record(OldHeight, src.height), NewWidth, NewHeight};
    if (diagnostics) show_record_box(kSourceBoxCaption, src);

    f.in_place = !is_present(destination);
    if (!f.in_place) {
        f.target = read_record(destination);
        s.NewWidth = clamp_to_record(s.NewWidth, f.target.width);
        s.NewHeight = clamp_to_record(s.NewHeight, f.target.height);
        if (diagnostics) show_record_box(kDestinationBoxCaption, f.target);
    } else {
        f.target = src;
        // No default here: a new size below 1 stays and copies nothing.
        if (s.NewWidth > src.width) s.NewWidth = src.width;
        if (s.NewHeight > src.height) s.NewHeight = src.height;
    }
    if (diagnostics) {
        s = in_library_float(&ratios_only, s);
        show_sizes_box(s);
        in_library_float(&pixels_only, f, s);
    } else {
        in_library_float(&ratios_and_pixels, f, s);
    }
    return 0;
}

}  // namespace qk
