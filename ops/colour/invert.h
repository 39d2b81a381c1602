// Inversion: every byte of every pixel of the region becomes its complement, for every
// format: bit 5 of a 2-byte pixel and byte 3 of a 4-byte pixel included.
//
// Per pixel the operation is described by format (16-bit word; 16-bit word then byte;
// 32-bit word), but each of these writes exactly the complement of each byte of the
// pixel, so a row of any format is the complement of its width x size bytes. The rows
// work on that byte run in wide words; invert_pixel is the reference they are tested
// against.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/bytes.h"
#include "frame/dispatch.h"
#include "frame/pixel.h"

namespace qk {

// The reference: one pixel, read completely before it is written.
template <class Pixel>
void invert_pixel(const uint8_t* src, uint8_t* dst) {
    if constexpr (Pixel::bytes == 2) {
        store16(dst, ~load16(src));
    } else if constexpr (Pixel::bytes == 3) {
        const uint32_t low = load16(src);
        const uint32_t high = load8(src + 2);
        store16(dst, ~low);
        store8(dst + 2, ~high);
    } else {
        store32(dst, ~load32(src));
    }
}

// Complement `bytes` bytes from src into dst; src == dst is allowed. The SSE2 and AVX2
// ones do the whole 16-byte chunks and return how many bytes they did; the AVX-512 one
// (byte-masked at both ends) and the scalar one do all they get.
#if defined(QK_ARCH_X86)
void invert_bytes_avx512(const uint8_t* src, uint8_t* dst, size_t bytes);
size_t invert_bytes_avx2(const uint8_t* src, uint8_t* dst, size_t bytes);
size_t invert_bytes_sse2(const uint8_t* src, uint8_t* dst, size_t bytes);
#elif defined(QK_ARCH_ARM64)
size_t invert_bytes_neon(const uint8_t* src, uint8_t* dst, size_t bytes);
#endif
void invert_bytes(const uint8_t* src, uint8_t* dst, size_t bytes);

struct InvertRows {};  // no parameters

template <class Pixel>
int32_t invert_row(const uint8_t* src, uint8_t* dst, int32_t width, const InvertRows&) {
    invert_bytes(src, dst, size_t(width) * Pixel::bytes);
    return width;
}

#if defined(QK_ARCH_X86)
// The whole row, from 16 pixels: shorter ones stay with the inline rows below.
template <class Pixel>
int32_t invert_row_avx512(const uint8_t* src, uint8_t* dst, int32_t width, const InvertRows&) {
    if (width < 16) return 0;
    invert_bytes_avx512(src, dst, size_t(width) * Pixel::bytes);
    return width;
}

// Whole runs of 16 pixels, the 16-byte chunk after the 32-byte ones included: the SSE2
// row after it gets nothing to do.
template <class Pixel>
int32_t invert_row_avx2(const uint8_t* src, uint8_t* dst, int32_t width, const InvertRows&) {
    const int32_t pixels = width & ~int32_t{15};
    if (pixels != 0) invert_bytes_avx2(src, dst, size_t(pixels) * Pixel::bytes);
    return pixels;
}

// Whole runs of 16 pixels, a whole number of 16-byte chunks at every pixel size.
template <class Pixel>
int32_t invert_row_sse2(const uint8_t* src, uint8_t* dst, int32_t width, const InvertRows&) {
    const int32_t pixels = width & ~int32_t{15};
    if (pixels > 0) invert_bytes_sse2(src, dst, size_t(pixels) * Pixel::bytes);
    return pixels;
}
#elif defined(QK_ARCH_ARM64)
// Whole runs of 16 pixels, as the SSE2 row.
template <class Pixel>
int32_t invert_row_neon(const uint8_t* src, uint8_t* dst, int32_t width, const InvertRows&) {
    const int32_t pixels = width & ~int32_t{15};
    if (pixels > 0) invert_bytes_neon(src, dst, size_t(pixels) * Pixel::bytes);
    return pixels;
}
#endif

struct Invert {
    template <class Pixel>
    auto prepare(Level level) const {
        return RowChain<Pixel::bytes, InvertRows,
#if defined(QK_ARCH_X86)
                        At<Level::Avx512, &invert_row_avx512<Pixel>>, At<Level::Avx2, &invert_row_avx2<Pixel>>,
                        At<Level::Sse2, &invert_row_sse2<Pixel>>,
#elif defined(QK_ARCH_ARM64)
                        At<Level::Neon, &invert_row_neon<Pixel>>,
#endif
                        At<Level::Scalar, &invert_row<Pixel>>>({}, level);
    }
};

}  // namespace qk
