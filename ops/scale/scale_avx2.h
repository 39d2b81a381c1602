// The halving and doubling moves of scaling for 3-byte pixels, built with AVX2 code
// generation and used where the processor has AVX2 (its byte shuffles; nothing wider).
#pragma once

#include <cstdint>

namespace qk {

// Target pixel i of `width` from source pixel 2i of `from`, whole groups of eight: 48
// source bytes read, then 24 target bytes written, no byte beyond. Returns how many it did.
int32_t halve3_avx2(const uint8_t* from, uint8_t* dst, int32_t width);

// Target pixel i of `width` from source pixel i / 2 of `from`, whole groups of sixteen:
// the eight source pixels' 24 bytes read, then 48 target bytes written, no byte beyond.
int32_t double3_avx2(const uint8_t* from, uint8_t* dst, int32_t width);

}  // namespace qk
