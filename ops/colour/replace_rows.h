// What the replacement rows of every level share once a row has found a pixel's squared
// distance D within the bound: its blend factor, from the call's table where there is one,
// and its blend by the reference's own functions. Included by the rows' sources only.
#pragma once

#include <atomic>
#include <cstdint>

#include "ops/colour/replace.h"

namespace qk::replace_rows {

// A pixel whose squared distance D is known to pass: its factor from the table, filled
// by the same functions the reference uses.
template <class Pixel>
inline float factor_of(int32_t square, const ReplacementParams& p, float* factors) {
    if (factors == nullptr || square >= kFactorTable) return blend_factor(distance_of_square(square), p.tolerance);
    const std::atomic_ref<float> entry(factors[square]);
    float k = entry.load(std::memory_order_relaxed);
    if (k == ReplacementKernel<Pixel>::kUnset) {
        k = blend_factor(distance_of_square(square), p.tolerance);
        entry.store(k, std::memory_order_relaxed);
    }
    return k;
}

template <class Pixel>
inline void replace_passing(const uint8_t* src, uint8_t* dst, int32_t square, const ReplacementParams& p,
                            float* factors) {
    Pixel::write(dst, blend(Pixel::read(src), factor_of<Pixel>(square, p, factors), p));
}

inline int32_t square_of(Channels c, Channels s) {
    const int32_t dr = c.r - s.r, dg = c.g - s.g, db = c.b - s.b;
    return dr * dr + dg * dg + db * db;
}

}  // namespace qk::replace_rows
