// Channel reduction: c becomes (c / s) * s with the quotient truncated toward zero, that is
// c rounded down to a multiple of |s| (c is never negative); a step of 0 gives 0. Steps are
// on the 0..255 scale; for 2-byte pixels they are shifted right by 3 with sign first.
// The integer division never forms |s|, so s = -2^31 is fine: the quotient is 0.
#pragma once

#include <cstdint>

#include "core/channel_engine.h"
#include "core/numeric.h"

namespace qk {

struct Reduce {
    int32_t red, green, blue;

    struct Channel {
        int32_t step;
    };

    template <class Pixel>
    ChannelSet<Channel> prepare() const {
        const auto scale = [](int32_t s) { return Channel{Pixel::bytes == 2 ? asr(s, 3) : s}; };
        return {{scale(red), scale(green), scale(blue)}};
    }

    static int32_t apply(int32_t c, const Channel& p) { return p.step == 0 ? 0 : c / p.step * p.step; }
};

}  // namespace qk
