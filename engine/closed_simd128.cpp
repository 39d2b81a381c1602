// Built with SIMD128 code generation; the dispatch runs these rows only at that level.
#include "engine/closed_simd128.h"

#include <wasm_simd128.h>

namespace qk {

void fill_closed_vectors128(const ClosedBytes& form, int bytes_per_pixel, ClosedVectors128& v) {
    v.formula = form.formula;
    for (int i = 0; i < 3; ++i) {
        for (int p = 0; p < 16; ++p) {
            const int at = 16 * i + p;
            // byte 3 of a 4-byte pixel takes blue's constants; its result is never stored
            const int channel = bytes_per_pixel == 3 ? at % 3 : (at % 4 == 3 ? 0 : at % 4);
            const ClosedBytes::Channel& k = form.channel[channel];
            v.lane[i][0][p % 2][p / 2] = k.a;
            v.lane[i][1][p % 2][p / 2] = k.b;
            v.lane[i][2][p % 2][p / 2] = k.c;
            v.factor[i][p % 4][p / 4] = form.factor[channel];
        }
    }
}

namespace {

using Formula = ClosedBytes::Formula;

// The high halves of the unsigned 16-bit products.
v128_t mulhi_u16(v128_t x, v128_t a) {
    return wasm_i16x8_shuffle(wasm_u32x4_extmul_low_u16x8(x, a), wasm_u32x4_extmul_high_u16x8(x, a), 1, 3, 5, 7, 9, 11, 13, 15);
}

// Eight values of 0..255 in 16-bit lanes, each with its own a, b, c.
template <Formula F>
v128_t lanes(v128_t x, v128_t a, v128_t b, v128_t c) {
    if constexpr (F == Formula::AtLeast) {
        return wasm_v128_and(wasm_i16x8_gt(wasm_i16x8_add(x, wasm_i16x8_splat(1)), a), b);
    } else if constexpr (F == Formula::ShiftRightAdd) {
        return wasm_i16x8_add(wasm_u16x8_shr(wasm_i16x8_mul(x, a), 8), b);
    } else if constexpr (F == Formula::ShiftRightMultiply) {
        return wasm_i16x8_mul(wasm_u16x8_shr(wasm_i16x8_mul(x, a), 8), b);
    } else if constexpr (F == Formula::ShiftLeftAdd) {
        const v128_t v = wasm_i16x8_add_sat(wasm_i16x8_mul(x, a), b);
        return wasm_i16x8_min(wasm_i16x8_max(v, wasm_i16x8_splat(0)), wasm_i16x8_splat(255));
    } else {
        return wasm_i16x8_mul(wasm_i16x8_add(mulhi_u16(x, a), wasm_v128_and(x, c)), b);
    }
}

// 16 bytes as four 32-bit lanes for each byte of a lane, each times its factor, rounded
// to the nearest integer with halves to even; the saturating narrowings clamp to 0..255.
// From 2^31 on the conversion saturates where the table holds 0, as for NaN.
template <bool Spare>
v128_t float_products(v128_t v, const ClosedVectors128& k, int i) {
    const v128_t byte = wasm_i32x4_splat(0xFF);
    const auto& f = k.factor[i];
    const auto times = [](v128_t x, const float* factor) {
        const v128_t p = wasm_f32x4_nearest(wasm_f32x4_mul(wasm_f32x4_convert_i32x4(x), wasm_v128_load(factor)));
        return wasm_v128_andnot(wasm_i32x4_trunc_sat_f32x4(p), wasm_f32x4_ge(p, wasm_f32x4_splat(2147483648.0f)));
    };
    const v128_t p0 = times(wasm_v128_and(v, byte), f[0]);
    const v128_t p1 = times(wasm_v128_and(wasm_u32x4_shr(v, 8), byte), f[1]);
    const v128_t p2 = times(wasm_v128_and(wasm_u32x4_shr(v, 16), byte), f[2]);
    const v128_t p3 = Spare ? wasm_i32x4_splat(0) : times(wasm_u32x4_shr(v, 24), f[3]);
    // byte 0 of lanes 0-3, then byte 1 of them, ...; back to lane order
    const v128_t packed = wasm_u8x16_narrow_i16x8(wasm_i16x8_narrow_i32x4(p0, p1), wasm_i16x8_narrow_i32x4(p2, p3));
    return wasm_i8x16_shuffle(packed, packed, 0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
}

// 16 bytes, each by the constants of its position in vector i of a step.
template <Formula F, bool Spare = false>
v128_t bytes(v128_t v, const ClosedVectors128& k, int i) {
    if constexpr (F == Formula::FloatProduct) {
        return float_products<Spare>(v, k, i);
    } else {
        const v128_t low = wasm_i16x8_splat(0x00FF);
        const auto& c = k.lane[i];
        const v128_t even = lanes<F>(wasm_v128_and(v, low), wasm_v128_load(c[0][0]), wasm_v128_load(c[1][0]), wasm_v128_load(c[2][0]));
        const v128_t odd = lanes<F>(wasm_u16x8_shr(v, 8), wasm_v128_load(c[0][1]), wasm_v128_load(c[1][1]), wasm_v128_load(c[2][1]));
        return wasm_v128_or(wasm_v128_and(even, low), wasm_i16x8_shl(odd, 8));
    }
}

// A 3-byte pixel has no byte of its own to spare, so whole vectors go back, in place or not.
template <Formula F>
int32_t row3(const ClosedVectors128& k, const uint8_t* src, uint8_t* dst, int32_t width) {
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const uint8_t* s = src + 3 * size_t(x);
        uint8_t* d = dst + 3 * size_t(x);
        const v128_t a = bytes<F>(wasm_v128_load(s), k, 0), b = bytes<F>(wasm_v128_load(s + 16), k, 1),
                     c = bytes<F>(wasm_v128_load(s + 32), k, 2);
        wasm_v128_store(d, a);
        wasm_v128_store(d + 16, b);
        wasm_v128_store(d + 32, c);
    }
    return x;
}

template <Formula F>
int32_t row4(const ClosedVectors128& k, const uint8_t* src, uint8_t* dst, int32_t width) {
    if (src != dst) return 0;
    const v128_t spare = wasm_i32x4_splat(static_cast<int32_t>(0xFF000000u));
    int32_t x = 0;
    for (; x + 4 <= width; x += 4) {
        uint8_t* p = dst + 4 * size_t(x);
        const v128_t v = wasm_v128_load(p);
        wasm_v128_store(p, wasm_v128_bitselect(v, bytes<F, true>(v, k, 0), spare));
    }
    return x;
}

template <Formula F>
int32_t row_of(bool three, const ClosedVectors128& k, const uint8_t* src, uint8_t* dst, int32_t width) {
    return three ? row3<F>(k, src, dst, width) : row4<F>(k, src, dst, width);
}

int32_t row(bool three, const ClosedVectors128& k, const uint8_t* src, uint8_t* dst, int32_t width) {
    switch (k.formula) {
        case Formula::AtLeast: return row_of<Formula::AtLeast>(three, k, src, dst, width);
        case Formula::ShiftRightAdd: return row_of<Formula::ShiftRightAdd>(three, k, src, dst, width);
        case Formula::ShiftRightMultiply: return row_of<Formula::ShiftRightMultiply>(three, k, src, dst, width);
        case Formula::ShiftLeftAdd: return row_of<Formula::ShiftLeftAdd>(three, k, src, dst, width);
        case Formula::Multiple: return row_of<Formula::Multiple>(three, k, src, dst, width);
        case Formula::FloatProduct: return row_of<Formula::FloatProduct>(three, k, src, dst, width);
    }
    return 0;
}

}  // namespace

int32_t closed3_row_simd128(const ClosedVectors128& v, const uint8_t* src, uint8_t* dst, int32_t width) {
    return row(true, v, src, dst, width);
}
int32_t closed4_row_simd128(const ClosedVectors128& v, const uint8_t* src, uint8_t* dst, int32_t width) {
    return row(false, v, src, dst, width);
}

}  // namespace qk
