// Circular tone curves: every channel through a quarter circle of radius M (31 or 255).
//   quadrat   M - sqrt(M^2 - c^2)          on or below the diagonal
//   quadrat2  sqrt(M^2 - e^2), e = M - c   on or above it
// e is the channel's bits complemented (for 2-byte pixels the complement of the whole
// word, which leaves 31 - field in each field; bit 5 is not read). The square is an exact
// integer, the root a double, rounded to nearest with halves to even (no exact half
// occurs). Results stay in 0..M, so nothing is clamped.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/channel_engine.h"
#include "frame/numeric.h"

namespace qk {

struct CircleChannel {
    int32_t top;  // M
    friend bool operator==(const CircleChannel&, const CircleChannel&) = default;
};

struct CircularCurve {
    using Channel = CircleChannel;
    static constexpr bool kCostlyApply = true;  // a square root: channels alike fill one table

    template <class Pixel>
    ChannelSet<Channel> prepare() const {
        return {{{Pixel::top}, {Pixel::top}, {Pixel::top}}};
    }
};

struct CircleDarken : CircularCurve {
    static int32_t apply(int32_t c, const Channel& p) {
        return nearest(p.top - std::sqrt(static_cast<double>(p.top * p.top - c * c)));
    }
};

struct CircleLighten : CircularCurve {
    static int32_t apply(int32_t c, const Channel& p) {
        const int32_t e = c ^ p.top;  // M is all ones: the complement of the channel's bits
        return nearest(std::sqrt(static_cast<double>(p.top * p.top - e * e)));
    }
};

}  // namespace qk
