// Grey conversion: one weighted sum per pixel, written into all three channels.
//
//   S = (RedKoef * r + GreenKoef * g) + BlueKoef * b   in double, added in this order;
//       each product of a float weight and a channel value is exact in double
//   y = nearest(S), halves to even (NaN or outside int32: -2^31)
//   y = min(y, top), top 31 or 255; no lower clamp
//   the pixel is put together with r = g = b = y: unmasked on 2-byte pixels, so a
//   negative y sets every bit above its field; the low 8 bits of y on byte pixels.
//
// grey_pixel is the reference; the row kernel computes the same sums four pixels at a
// time with the same double operations in the same order, so its results are identical.
// Without AVX2, large 2-byte calls go through a table of every word that this kernel fills.
#pragma once

#include <cstdint>

#include "core/numeric.h"
#include "core/pixel.h"
#include "core/cpu.h"
#include "ops/colour/word_table.h"

namespace qk {

struct GreyWeights {
    float red = 0;
    float green = 0;
    float blue = 0;
};

template <class Pixel>
int32_t grey_value(Channels c, const GreyWeights& w) {
    const double s = (double{w.red} * c.r + double{w.green} * c.g) + double{w.blue} * c.b;
    const int32_t y = nearest(s);
    return y > Pixel::top ? Pixel::top : y;
}

template <class Pixel>
void grey_pixel(const uint8_t* src, uint8_t* dst, const GreyWeights& w) {
    const int32_t y = grey_value<Pixel>(Pixel::read(src), w);
    Pixel::write(dst, {y, y, y});
}

template <class Pixel>
void grey_row(const uint8_t* src, uint8_t* dst, int32_t width, const GreyWeights& w);

struct Grey {
    GreyWeights weights;

    template <class Pixel>
    auto prepare() const {
        const auto direct = [w = weights](const uint8_t* src, uint8_t* dst, int32_t width) {
            grey_row<Pixel>(src, dst, width, w);
        };
        if constexpr (Pixel::bytes == 2) {
            // the AVX2 row outruns the table's lookups
            return WordTableKernel<decltype(direct)>(direct, !avx2_rows_enabled());
        } else {
            return direct;
        }
    }
};

}  // namespace qk
