// NEON rows for per-channel operations on byte pixels whose new value a few vector
// instructions compute exactly (the operation's closed form, ClosedBytes), in place of
// the table lookups: vld3q/vld4q split the channels, so each vector holds one channel and
// takes that channel's constants as they are, on 16-bit lanes (32-bit floats for the
// single-precision product). 16 pixels a step, each loaded before it is stored; byte 3 of
// a 4-byte pixel goes back as the target held it (into another buffer, the destination's
// own, loaded first). Each row returns how many pixels it did; the caller finishes the row.
#pragma once

#include <cstdint>

#include "engine/closed_form.h"

namespace qk {

int32_t closed3_row_neon(const ClosedBytes& form, const uint8_t* src, uint8_t* dst, int32_t width);
int32_t closed4_row_neon(const ClosedBytes& form, const uint8_t* src, uint8_t* dst, int32_t width);

}  // namespace qk
