// 2-byte pixels by byte shuffles, used where the processor has AVX2: each field's 32
// contributions to the stored word (the engine's field tables, already shifted into
// place) are split into their low and high bytes, and a row looks all three fields up
// in registers instead of in memory.
#pragma once

#include <cstdint>

#include "engine/field_bytes.h"

namespace qk {

// Whole steps of 32 pixels among `width`: each word becomes the OR of its three fields'
// contributions. A step loads all its 32 pixels before it stores any, so src == dst is
// fine. Returns how many pixels it handled; the caller finishes the row.
int32_t field_row_avx2(const FieldBytes& t, const uint8_t* src, uint8_t* dst, int32_t width);

}  // namespace qk
