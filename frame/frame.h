// The operation frame that every export but scaling runs. In order:
//   1. a source of 0 shows the error box and returns its result, touching nothing;
//   2. both records are read once (the destination's only when it is present);
//   3. the region is the top-left rectangle both records cover (smaller width, smaller
//      height); zero or negative sizes process nothing;
//   4. the source's Format picks the pixel type; any other code writes nothing;
//   5. the operation prepares itself for that pixel type, once per call;
//   6. rows run top to bottom, each row handed whole to the prepared row kernel, which
//      reads the source row and writes the target row (the source row itself in place);
//      rows without padding join into one run, runs beyond 2^30 pixels go in pieces, and
//      a target overlapping the source elsewhere than pixel for pixel goes one pixel at
//      a time, so that each pixel reads what the pixels before it left;
//      where the host asked for threads (pool.h) and every pixel is on its own (in place
//      or apart, and no two target rows sharing bytes), a large region goes in bands of
//      whole rows on several threads, all with the one kernel prepared for the call;
//   7. the result is 0.
//
// An operation supplies `template <class Pixel> RowKernel prepare(Level) const`, where a
// row kernel is callable as kernel(const uint8_t* src, uint8_t* dst, int32_t width) and
// the level (dispatch.h, read once per call) says which rows it may use. One that must see
// the region to choose its kernel (the per-channel engine) supplies
// `template <class Pixel> void run(const Frame&, Level) const` instead and calls run_rows
// itself. A row kernel may be called from several threads at once, on rows of its own; one
// that fills state of its own as rows come supplies `void share(int64_t pixels) const`,
// which readies that state before the region's rows go to several threads.
// On the destination path the destination is written with the source's pixel size; its
// own Format and Depth play no part.
#pragma once

#include <cstdint>

#include "frame/dispatch.h"
#include "platform/message.h"
#include "frame/pixel.h"
#include "platform/pool.h"
#include "frame/record.h"

namespace qk {

inline constexpr char kErrorCaption[] = "Quendrik Image Lib : Error";
inline constexpr char kNoSourceText[] = "Source buffer not found";

struct Frame {
    Record source;
    Record target;  // the destination, or the source itself on the in-place path
    bool in_place = true;
    int32_t width = 0;  // region
    int32_t height = 0;
};

inline Frame open_frame(const BufferInfo* source, const BufferInfo* destination) {
    Frame f;
    f.source = read_record(source);
    // Field by field: copied whole, 32-bit code moves the record in 16-byte pieces, whose
    // loads stall on the 4-byte stores that just wrote the fields.
    f.target.pitch = f.source.pitch;
    f.target.data = f.source.data;
    f.target.width = f.source.width;
    f.target.height = f.source.height;
    f.target.depth = f.source.depth;
    f.target.format = f.source.format;
    f.width = f.source.width;
    f.height = f.source.height;
    if (is_present(destination)) {
        f.in_place = false;
        f.target = read_record(destination);
        if (f.target.width < f.width) f.width = f.target.width;
        if (f.target.height < f.height) f.height = f.target.height;
    }
    return f;
}

// Whether a width x height rectangle of `a` and one of `b` lie apart in memory, so that
// what is written into one is never read from the other.
inline bool rectangles_apart(const Record& a, int32_t a_width, int32_t a_height, const Record& b, int32_t b_width,
                             int32_t b_height, int bytes) {
    if (a_width <= 0 || a_height <= 0 || b_width <= 0 || b_height <= 0) return false;
    const Span s = span_of(a, a_width, a_height, bytes);
    const Span t = span_of(b, b_width, b_height, bytes);
    return s.first < s.last && t.first < t.last && (t.last <= s.first || s.last <= t.first);
}

// Whether the region's bytes in the source and in the target lie apart, so the pixels may
// be read and written in any grouping. In place they coincide pixel for pixel instead.
inline bool regions_apart(const Frame& f, int bytes) {
    return !f.in_place && rectangles_apart(f.source, f.width, f.height, f.target, f.width, f.height, bytes);
}

// Whether a row kernel may read pixels ahead of those it writes: where the target is the
// source pixel for pixel, or lies apart from it. Otherwise a pixel may have to read what
// an earlier one wrote, and only the one-pixel loop keeps that order.
inline bool wide_steps_allowed(const Frame& f, int bytes) {
    const bool same = f.target.data == f.source.data && f.target.pitch == f.source.pitch;
    return f.in_place || same || regions_apart(f, bytes);
}

// The longest run of pixels a row kernel is handed at once: a kernel may then count in
// 32-bit pixels and step past its end without overflow. Longer runs go in pieces, which
// gives the same pixels, since a kernel reads and writes each pixel on its own.
inline constexpr int64_t kMaxKernelPixels = int64_t{1} << 30;

// Out of line: only runs of more than 2^30 pixels come here.
template <class Pixel, class RowKernel>
[[gnu::noinline]] void run_long_pieces(const RowKernel& kernel, const uint8_t* src, uint8_t* dst, int64_t pixels) {
    for (int64_t done = 0; done < pixels; done += kMaxKernelPixels) {
        const int64_t n = pixels - done < kMaxKernelPixels ? pixels - done : kMaxKernelPixels;
        const size_t at = size_t(done) * Pixel::bytes;
        kernel(src + at, dst + at, static_cast<int32_t>(n));
    }
}

// The kernel called on the run itself, where it is one piece, as nearly every run is.
template <class Pixel, class RowKernel>
[[gnu::always_inline]] inline void run_pieces(const RowKernel& kernel, const uint8_t* src, uint8_t* dst,
                                              int64_t pixels) {
    if (pixels <= kMaxKernelPixels) [[likely]] {
        if (pixels > 0) kernel(src, dst, static_cast<int32_t>(pixels));
        return;
    }
    run_long_pieces<Pixel>(kernel, src, dst, pixels);
}

// Rows first .. end - 1 of the region, as rows go where wide steps are allowed.
template <class Pixel, class RowKernel>
[[gnu::always_inline]] inline void run_row_range(const Frame& f, const RowKernel& kernel, int32_t first, int32_t end) {
    const int64_t row_bytes = int64_t{f.width} * Pixel::bytes;
    // Rows that follow each other without padding in both buffers form one long row.
    if (f.source.pitch == row_bytes && f.target.pitch == row_bytes) {
        run_pieces<Pixel>(kernel, row_address(f.source.data, f.source.pitch, first),
                          row_address(f.target.data, f.target.pitch, first), int64_t{f.width} * (end - first));
        return;
    }
    for (int32_t y = first; y < end; ++y) {
        run_pieces<Pixel>(kernel, row_address(f.source.data, f.source.pitch, y),
                          row_address(f.target.data, f.target.pitch, y), f.width);
    }
}

// Whether no two of `height` rows of `width` pixels share bytes (a pitch shorter than a
// row), where the later row's writes must come last.
inline bool rows_apart(int32_t pitch, int32_t width, int32_t height, int bytes) {
    const int64_t p = pitch < 0 ? -int64_t{pitch} : int64_t{pitch};
    return height == 1 || p >= int64_t{width} * bytes;
}

// Whether rows may run in any order and at once: each pixel on its own, and no two rows
// of the target sharing bytes.
inline bool rows_independent(const Frame& f, int bytes) {
    const int64_t pitch = f.target.pitch < 0 ? -int64_t{f.target.pitch} : int64_t{f.target.pitch};
    return pitch >= int64_t{f.width} * bytes && wide_steps_allowed(f, bytes);
}

// The bands a region of rows goes in: 1 where it stays on the calling thread.
inline int32_t row_bands(const Frame& f, int bytes) {
    const int32_t bands = band_count(int64_t{f.width} * f.height, f.height);
    return bands > 1 && rows_independent(f, bytes) ? bands : 1;
}

// Rows 0 .. height - 1 of some work of `pixels` pixels in `bands` bands of whole rows on
// the pool's threads: rows(first, end) for each band.
template <class Rows>
struct RowWork {
    const Rows* rows;
    int32_t height;
    int32_t bands;

    static void run(const void* self, int32_t band) {
        const RowWork& w = *static_cast<const RowWork*>(self);
        (*w.rows)(band_start(w.height, w.bands, band), band_start(w.height, w.bands, band + 1));
    }
};

template <class Rows>
void run_in_bands(int32_t height, int64_t pixels, int32_t bands, const Rows& rows) {
    const RowWork<Rows> work{&rows, height, bands};
    run_bands(bands, pixels, &RowWork<Rows>::run, &work);
}

// Out of line, so that the calls that stay on one thread keep their kernel in registers.
template <class Pixel, class RowKernel>
[[gnu::noinline]] void run_row_bands(const Frame& f, const RowKernel& kernel, int32_t bands) {
    if constexpr (requires { kernel.share(int64_t{0}); }) kernel.share(int64_t{f.width} * f.height);
    run_in_bands(f.height, int64_t{f.width} * f.height, bands,
                 [&f, &kernel](int32_t first, int32_t end) { run_row_range<Pixel>(f, kernel, first, end); });
}

template <class Pixel, class RowKernel>
[[gnu::always_inline]] inline void run_rows(const Frame& f, const RowKernel& kernel) {
    if (f.width <= 0 || f.height <= 0) return;
    if (!wide_steps_allowed(f, Pixel::bytes)) {
        // a target overlapping the source elsewhere: the kernel sees one pixel at a time,
        // in loop order, so every pixel reads what the pixels before it left
        for (int32_t y = 0; y < f.height; ++y) {
            const uint8_t* src = row_address(f.source.data, f.source.pitch, y);
            uint8_t* dst = row_address(f.target.data, f.target.pitch, y);
            for (int32_t x = 0; x < f.width; ++x) {
                const size_t at = size_t(x) * Pixel::bytes;
                kernel(src + at, dst + at, 1);
            }
        }
        return;
    }
    if (may_split(int64_t{f.width} * f.height)) [[unlikely]] {
        const int32_t bands = row_bands(f, Pixel::bytes);
        if (bands > 1) return run_row_bands<Pixel>(f, kernel, bands);
    }
    run_row_range<Pixel>(f, kernel, 0, f.height);
}

template <class Pixel, class Op>
void run_for(const Frame& f, const Op& op, Level level) {
    if constexpr (requires { op.template run<Pixel>(f, level); }) {
        op.template run<Pixel>(f, level);
    } else {
        run_rows<Pixel>(f, op.template prepare<Pixel>(level));
    }
}

// The source's Format picks the pixel type; any other code writes nothing.
template <class Op>
void run_by_format(const Frame& f, const Op& op, Level level) {
    switch (f.source.format) {
        case static_cast<int32_t>(Format::Rgb555):
        case static_cast<int32_t>(Format::Rgb555Alt):
            run_for<Pixel555>(f, op, level);
            break;
        case static_cast<int32_t>(Format::Bgr24):
            run_for<Pixel24>(f, op, level);
            break;
        case static_cast<int32_t>(Format::Bgr32):
            run_for<Pixel32>(f, op, level);
            break;
        default:
            break;
    }
}

template <class Op>
int32_t run_operation(const BufferInfo* source, const BufferInfo* destination, const Op& op) {
    if (source == nullptr) return show_message(kErrorCaption, kNoSourceText);
    const Frame f = open_frame(source, destination);
    run_by_format(f, op, dispatch_level());
    return 0;
}

}  // namespace qk
