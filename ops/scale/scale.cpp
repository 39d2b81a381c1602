#include "ops/scale/scale.h"

#include <charconv>
#include <cstddef>
#include <limits>

#include "core/bytes.h"
#include "core/frame.h"
#include "core/numeric.h"
#include "core/record.h"
#include "core/text.h"

namespace qk {

float size_ratio(int32_t old_size, int32_t new_size) {
    if (new_size == 0) {
        if (old_size == 0) return std::numeric_limits<float>::quiet_NaN();
        return old_size > 0 ? std::numeric_limits<float>::infinity()
                            : -std::numeric_limits<float>::infinity();
    }
    return to_f32(static_cast<double>(old_size) / static_cast<double>(new_size));
}

// The comparison is made in double so that an old size near 2^31 is not rounded first.
int32_t source_coordinate(int32_t i, float koef, int32_t old_size) {
    const float p = to_f32(static_cast<double>(i) * static_cast<double>(koef));
    return static_cast<double>(p) < static_cast<double>(old_size) ? truncate(p) : old_size - 1;
}

namespace {

struct Sizes {
    int32_t OldWidth;
    int32_t OldHeight;
    int32_t NewWidth;
    int32_t NewHeight;
    float WidthKoef = 0;
    float HeightKoef = 0;
};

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
    t.label(" WidthKoef ").number(nearest(s.WidthKoef));
    t.label(" HeightKoef ").number(nearest(s.HeightKoef));
    t.show(kSizesBoxCaption);
}

// --- pixels -----------------------------------------------------------------------

// Source columns are computed once per call, a block of target columns at a time, into
// a table on the stack (operations allocate nothing).
constexpr int32_t kColumnBlock = 4096;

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

template <int Bytes>
void scale_row(const uint8_t* src_row, uint8_t* dst_row, const int32_t* columns, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        copy_pixel<Bytes>(src_row + static_cast<size_t>(columns[i]) * Bytes,
                          dst_row + static_cast<size_t>(i) * Bytes);
    }
}

void fill_columns(int32_t* columns, int32_t first, int32_t count, const Sizes& s) {
    for (int32_t i = 0; i < count; ++i)
        columns[i] = source_coordinate(first + i, s.WidthKoef, s.OldWidth);
}

template <int Bytes>
void scale_pixels(const Record& src, const Record& dst, const Sizes& s, bool in_place) {
    if (s.NewWidth < 1 || s.NewHeight < 1) return;
    if (s.OldWidth < 1 || s.OldHeight < 1) return;  // the source declares no pixels
    int32_t columns[kColumnBlock];
    const auto target_row = [&](int32_t y, int32_t first) {
        return row_address(dst.data, dst.pitch, y) + static_cast<size_t>(first) * Bytes;
    };
    const auto source_row = [&](int32_t y) {
        return row_address(src.data, src.pitch, source_coordinate(y, s.HeightKoef, s.OldHeight));
    };
    // In place a target can read a pixel that an earlier target has written, so the
    // writes must come in loop order: rows from the top, each from the left. When no
    // direction is enlarged (and coordinates are exact in a float), every source pixel
    // lies at or after its target in both directions, nothing read has been written, and
    // a block of columns can run down all rows with its table filled once. That is always
    // so with a destination.
    constexpr int32_t kExactInFloat = int32_t{1} << 24;
    const bool blocks_down_rows = !in_place || s.NewWidth <= kColumnBlock ||
                                  (s.WidthKoef >= 1.0f && s.HeightKoef >= 1.0f &&
                                   s.NewWidth <= kExactInFloat && s.NewHeight <= kExactInFloat);
    if (blocks_down_rows) {
        for (int32_t first = 0; first < s.NewWidth; first += kColumnBlock) {
            const int32_t count = s.NewWidth - first < kColumnBlock ? s.NewWidth - first : kColumnBlock;
            fill_columns(columns, first, count, s);
            for (int32_t y = 0; y < s.NewHeight; ++y)
                scale_row<Bytes>(source_row(y), target_row(y, first), columns, count);
        }
        return;
    }
    // In place, enlarging, and wider than one block: the table is refilled in every row.
    for (int32_t y = 0; y < s.NewHeight; ++y) {
        for (int32_t first = 0; first < s.NewWidth; first += kColumnBlock) {
            const int32_t count = s.NewWidth - first < kColumnBlock ? s.NewWidth - first : kColumnBlock;
            fill_columns(columns, first, count, s);
            scale_row<Bytes>(source_row(y), target_row(y, first), columns, count);
        }
    }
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
    s.WidthKoef = size_ratio(s.OldWidth, s.NewWidth);
    s.HeightKoef = size_ratio(s.OldHeight, s.NewHeight);
    if (diagnostics) show_sizes_box(s);

    switch (src.format) {
        case static_cast<int32_t>(Format::Rgb555):
        case static_cast<int32_t>(Format::Rgb555Alt):
            scale_pixels<2>(src, dst, s, in_place);
            break;
        case static_cast<int32_t>(Format::Bgr24):
            scale_pixels<3>(src, dst, s, in_place);
            break;
        case static_cast<int32_t>(Format::Bgr32):
            scale_pixels<4>(src, dst, s, in_place);
            break;
        default:
            break;
    }
    return 0;
}

}  // namespace qk
