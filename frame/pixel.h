// Pixel formats as types. The frame switches on Format once per call and instantiates
// the operation for one of these; nothing inside a row loop branches on the format.
//
// A channel operation reads r, g and b, computes new values as signed 32-bit integers
// and writes them back without masking:
//   2-byte pixels   split: r = v >> 11, g = (v & 0x7C0) >> 6, b = v & 0x1F (bit 5 unread)
//                   compose: low 16 bits of (r << 11) | (g << 6) | b, on 32-bit two's
//                   complement, so values outside 0..31 spill into the fields above
//   3/4-byte pixels bytes 0, 1, 2 are b, g, r; each is written by an 8-bit store that keeps
//                   the low 8 bits; byte 3 of a 4-byte pixel is never touched
#pragma once

#include <cstdint>

#include "frame/bytes.h"

namespace qk {

enum class Format : int32_t { Rgb555 = 1, Rgb555Alt = 2, Bgr24 = 3, Bgr32 = 4 };

struct Channels {
    int32_t r = 0;
    int32_t g = 0;
    int32_t b = 0;
};

inline constexpr Channels split555(uint32_t v) {
    return {static_cast<int32_t>(v >> 11), static_cast<int32_t>((v & 0x7C0u) >> 6), static_cast<int32_t>(v & 0x1Fu)};
}

inline constexpr uint32_t compose555(int32_t r, int32_t g, int32_t b) {
    return (static_cast<uint32_t>(r) << 11) | (static_cast<uint32_t>(g) << 6) | static_cast<uint32_t>(b);
}

struct Pixel555 {
    static constexpr int bytes = 2;
    static constexpr int32_t top = 31;  // largest channel value
    static Channels read(const uint8_t* p) { return split555(load16(p)); }
    static void write(uint8_t* p, Channels c) { store16(p, compose555(c.r, c.g, c.b)); }
};

template <int Bytes>
struct PixelBgr {
    static constexpr int bytes = Bytes;
    static constexpr int32_t top = 255;
    static Channels read(const uint8_t* p) {
        return {static_cast<int32_t>(load8(p + 2)), static_cast<int32_t>(load8(p + 1)), static_cast<int32_t>(load8(p))};
    }
    static void write(uint8_t* p, Channels c) {
        store8(p, static_cast<uint32_t>(c.b));
        store8(p + 1, static_cast<uint32_t>(c.g));
        store8(p + 2, static_cast<uint32_t>(c.r));
    }
};

using Pixel24 = PixelBgr<3>;
using Pixel32 = PixelBgr<4>;

}  // namespace qk
