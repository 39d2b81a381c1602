// Channel multiply: c * m formed exactly in double (c has 8 bits, m a 24-bit significand;
// a single-precision product would not be exact), rounded to nearest with halves to even,
// -2^31 for NaN and out-of-range products, then clamped to 0..top. So negative factors and
// products too large for 32 bits give 0. The factors are the same for every format.
#pragma once

#include <cstdint>

#include "engine/channel_engine.h"
#include "frame/numeric.h"

namespace qk {

struct Multiply {
    float red, green, blue;

    struct Channel {
        double factor;
        int32_t top;
    };

    template <class Pixel>
    ChannelSet<Channel> prepare() const {
        return {{{red, Pixel::top}, {green, Pixel::top}, {blue, Pixel::top}}};
    }

    static int32_t apply(int32_t c, const Channel& p) {
        const int32_t v = nearest(static_cast<double>(c) * p.factor);
        return v < 0 ? 0 : v > p.top ? p.top : v;
    }

    // Byte values: x times the factor in single precision, rounded as the exact product is
    // (the engine checks every byte, and may move the factor by an ulp or so to get there).
    static bool closed(const ChannelSet<Channel>& p, ClosedBytes& form) {
        form.formula = ClosedBytes::Formula::FloatProduct;
        for (int i = 0; i < 3; ++i) form.factor[i] = static_cast<float>(p[2 - i].factor);
        return true;
    }
};

}  // namespace qk
