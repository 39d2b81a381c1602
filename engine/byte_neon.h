// NEON rows for the per-channel engine: a channel's 256-entry byte table is four groups of
// four 16-byte registers, looked up 16 bytes at a time by one vqtbl4q_u8 and three
// vqtbx4q_u8 (each takes the indices that fall in its 64 entries and leaves the rest),
// and 2-byte pixels look their fields' 32-entry tables up by vqtbl2q_u8. vld3q/vld4q
// split the channels as they load. The entries are the engine's own, so the rows give
// its results bit for bit. Each row does whole steps of 16 pixels, loading a step before
// it stores it (src == dst is fine), and returns how many pixels it did; the caller
// finishes the row.
#pragma once

#include <cstdint>

#include "engine/field_bytes.h"

namespace qk {

// The engine's byte tables, b, g and r, of 256 entries each.
struct NeonByteTables {
    const uint8_t* b;
    const uint8_t* g;
    const uint8_t* r;
};

// Bytes 0, 1 and 2 of each pixel through the b, g and r tables. Byte 3 of a 4-byte pixel
// goes back as the target held it: in place as loaded, into another buffer from the
// destination's own pixels, loaded first.
int32_t byte3_row_neon(const NeonByteTables& t, const uint8_t* src, uint8_t* dst, int32_t width);
int32_t byte4_row_neon(const NeonByteTables& t, const uint8_t* src, uint8_t* dst, int32_t width);

// The same where the three channels share one table `t`, which then stays in registers:
// 3-byte pixels go through it as they lie, with no splitting (48 bytes a step).
int32_t same3_row_neon(const uint8_t* t, const uint8_t* src, uint8_t* dst, int32_t width);

// Each word becomes the OR of its three fields' contributions.
int32_t field_row_neon(const FieldBytes& t, const uint8_t* src, uint8_t* dst, int32_t width);

}  // namespace qk
