// Sine tone curves. Each angle parameter p is prepared once per call as p' = p / M rounded
// to a 32-bit float (M = 31 or 255): degrees per channel step. A channel value c then has
//   theta = (c * p') * K    in double, in that order; K is the 32-bit float 0x3C8EE6B7
//                           (0.017443998, a little below pi/180), so c = M reaches about
//                           0.99947 of the parameter in degrees
// and with s = sin(theta), the library's own sine (the same on every build):
//   vpadina  (1 - s) * M
//   vystup   s * M
//   izgib    s * H + c       H = 15 for 2-byte pixels, 127 for bytes
// rounded to nearest, halves to even. Results are neither clamped nor masked: 2-byte
// results spill into the fields above, byte results keep their low 8 bits.
#pragma once

#include <bit>
#include <cstdint>

#include "engine/channel_engine.h"
#include "frame/numeric.h"
#include "ops/curves/sine_function.h"

namespace qk {

inline constexpr float kSineDegree = std::bit_cast<float>(0x3C8EE6B7u);

struct SineChannel {
    float per_step;     // p'
    int32_t top;        // M
    int32_t amplitude;  // H
    SineFunction sine;  // the build of the sine the call's level allows

    // By the factor's bits, so that only the very same float counts as alike.
    friend bool operator==(const SineChannel& x, const SineChannel& y) {
        return std::bit_cast<uint32_t>(x.per_step) == std::bit_cast<uint32_t>(y.per_step) && x.top == y.top &&
               x.amplitude == y.amplitude && x.sine == y.sine;
    }
};

struct SineArguments {
    float red, green, blue;

    using Channel = SineChannel;
    static constexpr bool kCostlyApply = true;  // a sine: channels alike fill one table

    template <class Pixel>
    ChannelSet<Channel> prepare(Level level = kFloorLevel) const {
        const SineFunction function = sine_function(level);
        const auto one = [function](float p) {
            return SineChannel{to_f32(static_cast<double>(p) / Pixel::top), Pixel::top, Pixel::bytes == 2 ? 15 : 127,
                               function};
        };
        return {{one(red), one(green), one(blue)}};
    }

    static QK_INLINE double sine(int32_t c, const Channel& p) {
        double s;
        p.sine(static_cast<double>(c) * static_cast<double>(p.per_step) * static_cast<double>(kSineDegree), &s);
        return s;
    }
};

struct SineDip : SineArguments {
    static int32_t apply(int32_t c, const Channel& p) { return nearest((1.0 - sine(c, p)) * p.top); }
};

struct SineBump : SineArguments {
    static int32_t apply(int32_t c, const Channel& p) { return nearest(sine(c, p) * p.top); }
};

struct SineBend : SineArguments {
    static int32_t apply(int32_t c, const Channel& p) { return nearest(sine(c, p) * p.amplitude + c); }
};

}  // namespace qk
