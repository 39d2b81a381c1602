// A per-channel operation's closed form on byte pixels: the formula its new value follows
// for some parameters, and the constants of each channel, which vector rows compute in
// place of looking the values up (engine/channel_engine.h says where it holds).
#pragma once

#include <cstdint>

namespace qk {

struct ClosedBytes {
    // With x the old value, on 16 bits, and a, b, c the channel's constants:
    enum class Formula : uint8_t {
        AtLeast,             // x >= a ? b : 0
        ShiftRightAdd,       // (x * a >> 8) + b, low byte      (a = 256 >> shift)
        ShiftRightMultiply,  // (x * a >> 8) * b, low byte
        ShiftLeftAdd,        // x * a + b, signed, saturated, clamped to 0..255
        Multiple,            // (high half of x * a, or x where c = 0xFFFF) * b
        FloatProduct,        // x * factor in single precision, rounded, clamped (channel_engine.h)
    };
    struct Channel {
        uint16_t a, b, c;
    };
    Formula formula;
    Channel channel[3];  // b, g, r: in byte order
    float factor[3];     // b, g, r: FloatProduct's
};

}  // namespace qk
