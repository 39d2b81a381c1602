// The AVX2 kernels of colour replacement (replace_avx2.cpp), which replace.cpp's AVX2 row
// puts together: test, factors, blend. Each is called only at the AVX2 level.
#pragma once

#include <cstdint>

#include "frame/pixel.h"

namespace qk {

// Replacement's first step for whole blocks of eight (or sixteen) among `width` pixels:
// the squared distance D = (r - sr)^2 + (g - sg)^2 + (b - sb)^2 in integers (the search
// colour lies within 16384 of every channel), and for each pixel with D <= bound its
// position and D, in order. Returns how many pixels it looked at; at most `width` hits.
// `sparse` carries from call to call along a row how it tests: it starts true, and says
// whether few blocks had passing pixels lately.
template <class Pixel>
int32_t near_pixels_avx2(const uint8_t* src, int32_t width, Channels search, int32_t bound, int32_t* where,
                         int32_t* squares, int32_t& hits, bool& sparse);

// Replacement's blend factors for `count` passing squares D below kFloatSquares, each
// f32(f32(sqrt(D)) / t) as blend_factor(distance_of_square(D), t) forms it in double,
// here in single precision, eight at a time. Both give the same floats: D is exact as a
// float, and a square root or a quotient of floats taken in double and then rounded to
// float is the correctly rounded float result, since double carries more than twice
// float's 24 bits plus two.
inline constexpr int32_t kFloatSquares = 1 << 24;
void blend_factors_avx2(const int32_t* squares, int32_t count, float tolerance, float* k);

// Replacement's blend for `count` passing pixels at positions `where`, with their blend
// factors k: each channel trunc(f32(k * c + f32(1 - k) * paint)), formed as blend() forms
// it, four pixels per instruction, and stored as the pixel type stores it. Each pixel is
// loaded with one load (a 3-byte pixel with the byte after it, except the last of the run).
template <class Pixel>
void blend_pixels_avx2(const uint8_t* src, uint8_t* dst, const int32_t* where, const float* k, int32_t count,
                       Channels paint);

}  // namespace qk
