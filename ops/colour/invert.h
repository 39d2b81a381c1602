// Inversion: every byte of every pixel of the region becomes its complement, for every
// format: bit 5 of a 2-byte pixel and byte 3 of a 4-byte pixel included.
//
// Per pixel the operation is described by format (16-bit word; 16-bit word then byte;
// 32-bit word), but each of these writes exactly the complement of each byte of the
// pixel, so a row of any format is the complement of its width x size bytes. The row
// kernel works on that byte run in wide words; invert_pixel is the reference it is
// tested against.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/bytes.h"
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

// Complements `bytes` bytes from src into dst; src == dst is allowed.
void invert_bytes(const uint8_t* src, uint8_t* dst, size_t bytes);

struct Invert {
    template <class Pixel>
    auto prepare() const {
        return [](const uint8_t* src, uint8_t* dst, int32_t width) {
            invert_bytes(src, dst, static_cast<size_t>(width) * Pixel::bytes);
        };
    }
};

}  // namespace qk
