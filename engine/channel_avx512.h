// AVX-512 rows for the per-channel engine, used at the AVX-512 level (AVX-512 F and BW
// with VBMI): tables held in registers and looked up 64 bytes a step by byte or word
// permutes, and most of the operations' formulas computed with no table. Masked loads and
// stores take the row's first and last pixels and leave byte 3 of 4-byte pixels alone, so
// each row does its whole width.
#pragma once

#include <cstdint>

#include "engine/closed_avx2.h"

namespace qk {

// A byte channel's 256 entries, b, g and r, as the engine's ByteTables hold them.
struct ByteChannels {
    const uint8_t* b;
    const uint8_t* g;
    const uint8_t* r;
};

// Bytes 0, 1 and 2 of each pixel through the b, g and r tables; byte 3 of a 4-byte pixel
// is neither read nor written (a destination's stays, in place it stays). Each step loads
// its bytes before it stores them, so src == dst is fine. Return `width`.
int32_t byte3_row_avx512(const ByteChannels& t, const uint8_t* src, uint8_t* dst, int32_t width);
int32_t byte4_row_avx512(const ByteChannels& t, const uint8_t* src, uint8_t* dst, int32_t width);

// The same where the three channels share one table of 256 entries, `t`: a third of the
// lookups, and none of the gathering. Return `width`.
int32_t same3_row_avx512(const uint8_t* t, const uint8_t* src, uint8_t* dst, int32_t width);
int32_t same4_row_avx512(const uint8_t* t, const uint8_t* src, uint8_t* dst, int32_t width);

// The operations' formulas (closed_avx2.h) but the single-precision product, with no table
// at all, a few instructions a vector: AtLeast as one unsigned compare, ShiftRightAdd as a
// byte-wise shift (a bit selection within each 8 bytes), a mask and an add, the others on
// 16-bit lanes, even bytes and odd apart, as the AVX2 rows do. Their constants laid out per
// byte position for each vector of a 192-byte step of 3-byte pixels (4-byte pixels use the
// first); filled once per call, and only where `covers` says.
struct ClosedLanes {
    static bool covers(ClosedBytes::Formula f) { return f != ClosedBytes::Formula::FloatProduct; }
    ClosedBytes::Formula formula;
    // AtLeast: the threshold, the value at or above it; ShiftRightAdd: the bits to select,
    // the mask after the shift, the addend
    alignas(64) uint8_t lane[3][3][64];  // [vector][constant][byte]
    // the others: a, b and c
    alignas(64) uint16_t words[3][3][2][32];  // [vector][constant][even, odd bytes][lane]
};

void fill_closed_lanes(const ClosedBytes& form, int bytes_per_pixel, ClosedLanes& l);

// Bytes 0, 1 and 2 of each pixel by the formula; byte 3 of a 4-byte pixel is neither read
// nor written. Return `width`.
int32_t closed3_row_avx512(const ClosedLanes& l, const uint8_t* src, uint8_t* dst, int32_t width);
int32_t closed4_row_avx512(const ClosedLanes& l, const uint8_t* src, uint8_t* dst, int32_t width);

// A 2-byte field's 32 contributions to the stored word (its low 16 bits: the engine's
// field tables, already shifted into place), fields in the order r, g, b.
struct FieldWords {
    alignas(64) uint16_t w[3][32];
};

// Each word becomes the OR of its three fields' contributions (bit 5 read into none).
// Returns `width`.
int32_t field_row_avx512(const FieldWords& t, const uint8_t* src, uint8_t* dst, int32_t width);

}  // namespace qk
