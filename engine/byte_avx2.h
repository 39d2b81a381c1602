// AVX2 rows for the per-channel engine on byte pixels, 32 pixels a step, used where the
// processor has AVX2. A channel's 256-entry table is looked up with byte shuffles, which
// index sixteen entries at a time; the pixels' b, g and r bytes are first gathered into
// vectors of one channel each and afterwards put back where they came from. The entries
// are the engine's own, so the rows give its results bit for bit. Each row returns how
// many pixels it handled; the caller finishes the row.
#pragma once

#include <cstdint>

namespace qk {

// One channel's table as sixteen 16-entry pieces: pieces 0-7 cover values 0-127 and 8-15
// values 128-255, and within each half piece k holds entries 16k.. XORed with those of
// piece k - 1, so that XORing the pieces 0..k of a half yields entries 16k...
// Each piece is held twice, once per 16-byte half of a vector, so that it loads as a plain
// vector.
struct NibbleTables {
    alignas(32) uint8_t piece[3][16][32];  // b, g, r
};

// Only where AVX2 rows are enabled.
void fill_nibble_tables(const uint8_t* b, const uint8_t* g, const uint8_t* r, NibbleTables& n);

// Bytes 0, 1 and 2 of each pixel through the b, g and r tables. Byte 3 of a 4-byte pixel
// goes back as the target held it: in place as it was just loaded from that address, into
// another buffer from the destination's own pixels, loaded just before they are stored.
// In place, each pixel is read before it is written.
int32_t byte3_row_avx2(const NibbleTables& n, const uint8_t* src, uint8_t* dst, int32_t width);
int32_t byte4_row_avx2(const NibbleTables& n, const uint8_t* src, uint8_t* dst, int32_t width);

// The same where the three channels share one table, held as each of n's three: every
// byte goes through it as it lies, and byte 3 of a 4-byte pixel goes back as above.
int32_t same3_row_avx2(const NibbleTables& n, const uint8_t* src, uint8_t* dst, int32_t width);
int32_t same4_row_avx2(const NibbleTables& n, const uint8_t* src, uint8_t* dst, int32_t width);

}  // namespace qk
