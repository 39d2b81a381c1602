// Nearest-neighbour scaling of the top-left rectangle of a buffer, in place or into a
// destination, with optional diagnostic boxes.
//
// Sizes: the old size is clamped to the source record (below 1 or above the record's
// size, it becomes the record's size). With a destination the new size is clamped the
// same way to the destination record; without one it is only cut to the source's size,
// and a new size below 1 copies nothing.
//
// Coordinates, with the ratios WidthKoef = old width / new width and HeightKoef = old
// height / new height, each rounded to a 32-bit float:
//   sx = trunc(to_f32(x * WidthKoef)),  sy = trunc(to_f32(y * HeightKoef))
// The product is exact in double for every coordinate below 2^29, so the only roundings
// are the two to a 32-bit float. Below new sizes of 2^23 the result stays under the old
// size; above, rounding can carry it to the old size, and it is then held at old size
// - 1. A source record that declares no pixels (Width or Height 0 or less) copies
// nothing, so no pixel outside the source's declared size is ever read.
#pragma once

#include <cstdint>

#include "qkimage.h"

namespace qk {

inline constexpr char kSourceBoxCaption[] = "Quendrik Image Lib :Source buffer information";
inline constexpr char kDestinationBoxCaption[] = "Quendrik Image Lib : Destination  buffer information";
inline constexpr char kSizesBoxCaption[] = "Quendrik Image Lib : Buffers sizes";

int32_t scale(const BufferInfo* source, int32_t OldWidth, int32_t OldHeight, int32_t NewWidth, int32_t NewHeight,
              const BufferInfo* destination, int32_t Debug);

}  // namespace qk
