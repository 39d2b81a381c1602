// Linear colour transform: a 3 x 3 matrix of float coefficients, one row per new channel.
//
//   R' = nearest((r * Koef11 + g * Koef12) + b * Koef13)
//   G' = nearest((r * Koef21 + g * Koef22) + b * Koef23)
//   B' = nearest((r * Koef31 + g * Koef32) + b * Koef33)
//   each in double, added in the order shown, from the old r, g, b; each product is exact;
//   halves to even (NaN or outside int32: -2^31). Neither clamped nor masked: 2-byte
//   results spill into the fields above, byte results keep their low 8 bits.
//
// matrix_pixel is the reference; the row kernel does the same double operations in the
// same order four pixels at a time. Without AVX2, large 2-byte calls go through a table
// of every word that this kernel fills.
#pragma once

#include <cstdint>

#include "core/cpu.h"
#include "core/numeric.h"
#include "core/pixel.h"
#include "ops/colour/word_table.h"

namespace qk {

struct Matrix {
    float k[3][3] = {};  // k[row][column]: rows make new r, g, b; columns take old r, g, b
};

inline int32_t matrix_channel(Channels c, const float (&row)[3]) {
    return nearest((c.r * double{row[0]} + c.g * double{row[1]}) + c.b * double{row[2]});
}

inline Channels apply_matrix(Channels c, const Matrix& m) {
    return {matrix_channel(c, m.k[0]), matrix_channel(c, m.k[1]), matrix_channel(c, m.k[2])};
}

template <class Pixel>
void matrix_pixel(const uint8_t* src, uint8_t* dst, const Matrix& m) {
    Pixel::write(dst, apply_matrix(Pixel::read(src), m));
}

template <class Pixel>
void matrix_row(const uint8_t* src, uint8_t* dst, int32_t width, const Matrix& m);

struct ColourMatrix {
    Matrix matrix;

    template <class Pixel>
    auto prepare() const {
        const auto direct = [m = matrix](const uint8_t* src, uint8_t* dst, int32_t width) {
            matrix_row<Pixel>(src, dst, width, m);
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
