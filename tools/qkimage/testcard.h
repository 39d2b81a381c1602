// The built-in test card the demo works on.
#pragma once

#include "image.h"

namespace qktool {

inline constexpr int32_t kTestCardWidth = 512;
inline constexpr int32_t kTestCardHeight = 384;

// Colour bars, four ramps (grey, red, green, blue), fine detail (checkerboards, stripes,
// a frequency sweep), a colour wheel, a zone plate, and a strip of every 5-bit level of
// each channel as 8-bit values that a 5-5-5 round trip keeps exactly. Opaque.
Image test_card();

}  // namespace qktool
