// A 2-byte pixel's field tables as bytes, for the rows that look bytes up in registers
// (the AVX2 shuffles, the NEON table lookups): entry c of low[f] and high[f] is byte 0 and
// byte 1 of field f's contribution to the stored word for field value c; fields in the
// order r, g, b. `full` says whether red's low bytes or blue's high bytes hold anything
// (neither does for red below bit 11 and blue's results within 0..255), so that a row may
// skip those two tables.
#pragma once

#include <cstdint>

namespace qk {

struct FieldBytes {
    uint8_t low[3][32];
    uint8_t high[3][32];
    bool full;
};

}  // namespace qk
