// What inversion must leave behind, computed from the buffers before the call.
#pragma once

#include "support.h"

namespace qktest {

// The bytes `target` must hold after inverting the width x height region of `source`
// into it (target may be source itself): every byte of every region pixel complemented,
// every other byte of the block, guards and padding included, as it was.
inline std::vector<uint8_t> inverted(Canvas& source, Canvas& target, int width, int height) {
    std::vector<uint8_t> out = target.snapshot();
    const int bpp = source.layout().bpp;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int b = 0; b < bpp; ++b)
                out[target.index_of(x, y) + b] = static_cast<uint8_t>(~source.bytes()[source.index_of(x, y) + b]);
    return out;
}

}  // namespace qktest
