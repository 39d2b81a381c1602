// Threshold: a channel at or above its threshold becomes full (31 or 255), below it 0.
// Thresholds are on the 0..255 scale; for 2-byte pixels they are shifted right by 3 with
// sign first (100 -> 12, -9 -> -2). Comparisons are signed, so thresholds of 0 or below
// make a channel always full, and 256 or more always 0.
#pragma once

#include <cstdint>

#include "engine/channel_engine.h"
#include "frame/numeric.h"

namespace qk {

struct Threshold {
    int32_t red, green, blue;

    struct Channel {
        int32_t threshold;
        int32_t top;
    };

    template <class Pixel>
    ChannelSet<Channel> prepare() const {
        const auto scale = [](int32_t t) { return Pixel::bytes == 2 ? asr(t, 3) : t; };
        return {{{scale(red), Pixel::top}, {scale(green), Pixel::top}, {scale(blue), Pixel::top}}};
    }

    static int32_t apply(int32_t c, const Channel& p) { return c >= p.threshold ? p.top : 0; }

    // Byte values: the unsigned compare with the threshold held to 0..256, where 256 is never.
    static bool closed(const ChannelSet<Channel>& p, ClosedBytes& form) {
        form.formula = ClosedBytes::Formula::AtLeast;
        for (int i = 0; i < 3; ++i) {
            const Channel& c = p[2 - i];
            const int32_t t = c.threshold < 0 ? 0 : c.threshold;
            form.channel[i] = t > 255 ? ClosedBytes::Channel{0, 0, 0}
                                      : ClosedBytes::Channel{static_cast<uint16_t>(t), static_cast<uint16_t>(c.top), 0};
        }
        return true;
    }
};

}  // namespace qk
