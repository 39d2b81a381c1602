// SIMD128 rows for per-channel operations on byte pixels whose new value a few vector
// instructions compute exactly (the operation's ClosedBytes, where it holds for all 256
// values of each channel), on 16-byte vectors with the formulas of closed_lanes.h. The
// single-precision product is none of them: it is slower than the tables here. The
// values are worked on as 16-bit lanes, even and odd bytes apart, each lane with the
// constants of its byte's channel. Each row returns how many pixels it did; the caller
// finishes the row.
#pragma once

#include <cstdint>

#include "engine/closed_form.h"

namespace qk {

// The constants per byte position of each of the three 16-byte vectors of a step of 16
// 3-byte pixels (a step of four 4-byte pixels uses the first); filled once per call.
struct ClosedVectors128 {
    ClosedBytes::Formula formula;
    alignas(16) uint16_t lane[3][3][2][8];  // [vector][a, b, c][even, odd bytes][lane]
};

void fill_closed_vectors128(const ClosedBytes& form, int bytes_per_pixel, ClosedVectors128& v);

// Bytes 0, 1 and 2 of each pixel by the formula. The 4-byte row puts byte 3 back as the
// target held it (into another buffer, the destination's own, loaded first).
int32_t closed3_row_simd128(const ClosedVectors128& v, const uint8_t* src, uint8_t* dst, int32_t width);
int32_t closed4_row_simd128(const ClosedVectors128& v, const uint8_t* src, uint8_t* dst, int32_t width);

}  // namespace qk
