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

#include "core/bytes.h"
#include "core/dispatch.h"
#include "core/pixel.h"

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

// Complement `bytes` bytes from src into dst; src == dst is allowed. The SSE2 row does the
// whole 16-byte chunks and returns how many bytes it did; the scalar one does all it gets.
size_t invert_bytes_sse2(const uint8_t* src, uint8_t* dst, size_t bytes);
void invert_bytes(const uint8_t* src, uint8_t* dst, size_t bytes);

struct Invert {
    template <class Pixel>
    auto prepare(Level level) const {
        return [sse2 = level >= Level::Sse2](const uint8_t* src, uint8_t* dst, int32_t width) {
            const size_t bytes = static_cast<size_t>(width) * Pixel::bytes;
            const size_t done = sse2 && bytes >= 16 ? invert_bytes_sse2(src, dst, bytes) : 0;
            invert_bytes(src + done, dst + done, bytes - done);
        };
    }
};

}  // namespace qk
