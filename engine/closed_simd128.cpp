// Built with SIMD128 code generation; the dispatch runs these rows only at that level.
#include "engine/closed_simd128.h"

#include <wasm_simd128.h>

#include "engine/closed_lanes.h"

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
        }
    }
}

namespace {

using Formula = ClosedBytes::Formula;

// The lane operations of the closed forms (closed_lanes.h) in SIMD128.
struct Lanes {
    using Vector = v128_t;
    static Vector splat(int v) { return wasm_i16x8_splat(static_cast<int16_t>(v)); }
    static Vector add(Vector x, Vector y) { return wasm_i16x8_add(x, y); }
    static Vector add_saturated(Vector x, Vector y) { return wasm_i16x8_add_sat(x, y); }
    static Vector multiply_low(Vector x, Vector y) { return wasm_i16x8_mul(x, y); }
    // no such instruction: the 32-bit products' high halves
    static Vector multiply_high_unsigned(Vector x, Vector y) {
        return wasm_i16x8_shuffle(wasm_u32x4_extmul_low_u16x8(x, y), wasm_u32x4_extmul_high_u16x8(x, y), 1, 3, 5, 7, 9,
                                  11, 13, 15);
    }
    static Vector shift_right8(Vector x) { return wasm_u16x8_shr(x, 8); }
    static Vector bit_and(Vector x, Vector y) { return wasm_v128_and(x, y); }
    static Vector greater(Vector x, Vector y) { return wasm_i16x8_gt(x, y); }
    static Vector min(Vector x, Vector y) { return wasm_i16x8_min(x, y); }
    static Vector max(Vector x, Vector y) { return wasm_i16x8_max(x, y); }
};

// 16 bytes, each by the constants of its position in vector i of a step.
template <Formula F>
v128_t bytes(v128_t v, const ClosedVectors128& k, int i) {
    const v128_t low = wasm_i16x8_splat(0x00FF);
    const auto& c = k.lane[i];
    const auto lanes = [&](v128_t x, int half) {
        return closed_lanes::formula<F, Lanes>(x, wasm_v128_load(c[0][half]), wasm_v128_load(c[1][half]),
                                               wasm_v128_load(c[2][half]));
    };
    return wasm_v128_or(wasm_v128_and(lanes(wasm_v128_and(v, low), 0), low),
                        wasm_i16x8_shl(lanes(wasm_u16x8_shr(v, 8), 1), 8));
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

// Byte 3 goes back as the target held it: in place as loaded, into another buffer from
// the destination's own pixels, loaded first.
template <Formula F>
int32_t row4(const ClosedVectors128& k, const uint8_t* src, uint8_t* dst, int32_t width) {
    const v128_t spare = wasm_i32x4_splat(static_cast<int32_t>(0xFF000000u));
    int32_t x = 0;
    for (; x + 4 <= width; x += 4) {
        const size_t at = 4 * size_t(x);
        const v128_t v = wasm_v128_load(src + at);
        wasm_v128_store(dst + at,
                        wasm_v128_bitselect(src == dst ? v : wasm_v128_load(dst + at), bytes<F>(v, k, 0), spare));
    }
    return x;
}

template <Formula F>
int32_t row_of(bool three, const ClosedVectors128& k, const uint8_t* src, uint8_t* dst, int32_t width) {
    return three ? row3<F>(k, src, dst, width) : row4<F>(k, src, dst, width);
}

int32_t row(bool three, const ClosedVectors128& k, const uint8_t* src, uint8_t* dst, int32_t width) {
    return closed_lanes::with_formula(k.formula, [&](auto formula) -> int32_t {
        if constexpr (formula() == Formula::FloatProduct) return 0;  // slower than the table here: not entered
        else return row_of<formula()>(three, k, src, dst, width);
    });
}

}  // namespace

int32_t closed3_row_simd128(const ClosedVectors128& v, const uint8_t* src, uint8_t* dst, int32_t width) {
    return row(true, v, src, dst, width);
}
int32_t closed4_row_simd128(const ClosedVectors128& v, const uint8_t* src, uint8_t* dst, int32_t width) {
    return row(false, v, src, dst, width);
}

}  // namespace qk
