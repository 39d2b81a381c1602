// AVX2 rows for per-channel operations on byte pixels whose new value a few vector
// instructions compute exactly, in place of looking 32 pixels up in the tables: the
// operation states its formula and its constants per channel (ClosedBytes), and only
// where the formula holds for all 256 values of each channel. The values are worked on as
// 16-bit lanes, the even bytes of a vector and the odd ones apart, each lane with the
// constants of its byte's channel. Each row returns how many pixels it did; the caller
// finishes the row.
#pragma once

#include <cstdint>

#include "engine/closed_form.h"

namespace qk {

// The constants laid out per byte position, for each of the three 32-byte vectors of a
// step of 3-byte pixels (a 4-byte pixel step uses the first); filled once per call.
struct ClosedVectors {
    ClosedBytes::Formula formula;
    alignas(32) uint16_t lane[3][3][2][16];  // [vector][a, b, c][even, odd bytes][lane]
    alignas(32) float factor[3][4][8];       // [vector][byte of the 32-bit lane][lane]
    alignas(32) uint8_t byte[3][2][32];      // [vector][a, b][byte]: the threshold on bytes
};

// Only where AVX2 rows are enabled.
void fill_closed_vectors(const ClosedBytes& form, int bytes_per_pixel, ClosedVectors& v);

// Bytes 0, 1 and 2 of each pixel by the formula; byte 3 of a 4-byte pixel as the table rows
// treat it (byte_avx2.h): stored back as the target held it.
int32_t closed3_row_avx2(const ClosedVectors& v, const uint8_t* src, uint8_t* dst, int32_t width);
int32_t closed4_row_avx2(const ClosedVectors& v, const uint8_t* src, uint8_t* dst, int32_t width);

}  // namespace qk
