// Channel reduction: c becomes (c / s) * s with the quotient truncated toward zero, that is
// c rounded down to a multiple of |s| (c is never negative); a step of 0 gives 0. Steps are
// on the 0..255 scale; for 2-byte pixels they are shifted right by 3 with sign first.
// The integer division never forms |s|, so s = -2^31 is fine: the quotient is 0.
#pragma once

#include <cstdint>

#include "engine/channel_engine.h"
#include "frame/numeric.h"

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

    // Byte values: c / |s| as the high half of c * (2^16 / |s| + 1), exact while c * |s| <
    // 2^16, times |s|; steps of 1 keep c, and steps of 0 or from 256 on give 0.
    static bool closed(const ChannelSet<Channel>& p, ClosedBytes& form) {
        form.formula = ClosedBytes::Formula::Multiple;
        for (int i = 0; i < 3; ++i) {
            const int32_t s = p[2 - i].step;
            const int32_t size = s < 0 && s > -256 ? -s : s;
            if (size <= 0 || size > 255) form.channel[i] = {0, 0, 0};
            else if (size == 1) form.channel[i] = {0, 1, 0xFFFF};
            else form.channel[i] = {static_cast<uint16_t>(65536 / size + 1), static_cast<uint16_t>(size), 0};
        }
        return true;
    }
};

}  // namespace qk
