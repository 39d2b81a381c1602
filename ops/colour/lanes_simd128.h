// Four pixels at a time in SIMD128 lanes, for the cross-channel operations in WebAssembly:
// the same blocks as the SSE2 lanes (lanes.h) with wasm_simd128.h. r, g and b of four
// consecutive pixels as four signed 32-bit lanes each; stores that put such lanes back as
// the pixel types do (unmasked 2-byte compose, low 8 bits of each byte channel, byte 3 of
// a 4-byte pixel stored back as the target held it). A block reads all of its pixels
// before anything is stored, and only their bytes, so the in-place path is safe.
#pragma once

#include <wasm_simd128.h>

#include <cstdint>

#include "frame/bytes.h"
#include "frame/numeric.h"

namespace qk::lanes128 {

struct Rgb {
    v128_t r, g, b;
};

inline Rgb bytes_to_rgb(v128_t v) {
    const v128_t low = wasm_i32x4_splat(0xFF);
    return {wasm_v128_and(wasm_u32x4_shr(v, 16), low), wasm_v128_and(wasm_u32x4_shr(v, 8), low), wasm_v128_and(v, low)};
}

template <class Pixel>
inline Rgb load4(const uint8_t* p) {
    if constexpr (Pixel::bytes == 2) {
        const v128_t v = wasm_u32x4_load16x4(p);
        const v128_t five = wasm_i32x4_splat(0x1F);
        return {wasm_u32x4_shr(v, 11), wasm_v128_and(wasm_u32x4_shr(v, 6), five), wasm_v128_and(v, five)};
    } else if constexpr (Pixel::bytes == 3) {
        // The fourth pixel is read from one byte early, so no byte past the block is read.
        return bytes_to_rgb(wasm_u32x4_make(load32(p), load32(p + 3), load32(p + 6), load32(p + 8) >> 8));
    } else {
        return bytes_to_rgb(wasm_v128_load(p));
    }
}

// The channel values of four pixels as the pixel type stores them, and the stores.
template <class Pixel>
inline void store4(uint8_t* p, const Rgb& c) {
    if constexpr (Pixel::bytes == 2) {
        const v128_t v = wasm_v128_or(wasm_v128_or(wasm_i32x4_shl(c.r, 11), wasm_i32x4_shl(c.g, 6)), c.b);
        // the low 16 bits of each lane
        store64(p, wasm_u64x2_extract_lane(wasm_i16x8_shuffle(v, v, 0, 2, 4, 6, 0, 2, 4, 6), 0));
    } else {
        const v128_t low = wasm_i32x4_splat(0xFF);
        const v128_t v = wasm_v128_or(
            wasm_v128_or(wasm_i32x4_shl(wasm_v128_and(c.r, low), 16), wasm_i32x4_shl(wasm_v128_and(c.g, low), 8)),
            wasm_v128_and(c.b, low));
        if constexpr (Pixel::bytes == 3) {
            const uint32_t a[4] = {wasm_u32x4_extract_lane(v, 0), wasm_u32x4_extract_lane(v, 1),
                                   wasm_u32x4_extract_lane(v, 2), wasm_u32x4_extract_lane(v, 3)};
            store32(p, a[0] | a[1] << 24);
            store32(p + 4, a[1] >> 8 | a[2] << 16);
            store32(p + 8, a[2] >> 16 | a[3] << 8);
        } else {
            // byte 3 as the target holds it: the four pixels loaded and stored back whole
            const v128_t spare = wasm_i32x4_splat(static_cast<int32_t>(0xFF000000u));
            wasm_v128_store(p, wasm_v128_bitselect(wasm_v128_load(p), v, spare));
        }
    }
}

// The low and the high two lanes as doubles (exact).
inline v128_t low_f64(v128_t v) { return wasm_f64x2_convert_low_i32x4(v); }
inline v128_t high_f64(v128_t v) { return wasm_f64x2_convert_low_i32x4(wasm_i32x4_shuffle(v, v, 2, 3, 2, 3)); }

// Four doubles rounded to int32 as nearest() rounds one: halves to even, and -2^31 for NaN
// and for what lies outside int32 (the saturating conversion alone would clamp).
inline v128_t nearest4(v128_t low, v128_t high) {
    low = wasm_f64x2_nearest(low);
    high = wasm_f64x2_nearest(high);
    const v128_t least = wasm_f64x2_splat(-2147483648.0), most = wasm_f64x2_splat(2147483647.0);
    const v128_t in_low = wasm_v128_and(wasm_f64x2_ge(low, least), wasm_f64x2_le(low, most));
    const v128_t in_high = wasm_v128_and(wasm_f64x2_ge(high, least), wasm_f64x2_le(high, most));
    const v128_t n =
        wasm_i32x4_shuffle(wasm_i32x4_trunc_sat_f64x2_zero(low), wasm_i32x4_trunc_sat_f64x2_zero(high), 0, 1, 4, 5);
    const v128_t in = wasm_i32x4_shuffle(in_low, in_high, 0, 2, 4, 6);
    return wasm_v128_bitselect(n, wasm_i32x4_splat(kInvalidInt), in);
}

}  // namespace qk::lanes128
