// Shift-and-combine: each channel is shifted by its own count, then combined with its own
// operand, all on 32-bit two's complement (modulo 2^32):
//   shr_add       (c >> n) + k                      no clamp
//   shl_add       (c << n) + k, read signed, clamped to 0..top
//   shr_multiply  (c >> n) * k, low 32 bits         no clamp
// n is the count's low five bits (32 acts as 0, -1 as 31). For 2-byte pixels the addends
// are shifted right by 3 with sign first; multipliers and counts never are. Unclamped
// 2-byte results spill into the fields above; byte results keep their low 8 bits.
#pragma once

#include <cstdint>

#include "engine/channel_engine.h"
#include "frame/numeric.h"

namespace qk {

struct ShiftOperand {
    int32_t n;    // shift amount, 0..31
    int32_t k;    // prepared addend or multiplier
    int32_t top;  // channel maximum, for the clamp
};

// The arguments of all three, and their preparation: `scale_operands` for the addends.
template <bool ScaleOperands>
struct ShiftArguments {
    int32_t red_shift, green_shift, blue_shift;
    int32_t red_operand, green_operand, blue_operand;

    using Channel = ShiftOperand;

    template <class Pixel>
    ChannelSet<Channel> prepare() const {
        const auto one = [](int32_t s, int32_t k) {
            const int32_t operand = (ScaleOperands && Pixel::bytes == 2) ? asr(k, 3) : k;
            return ShiftOperand{s & 31, operand, Pixel::top};
        };
        return {{one(red_shift, red_operand), one(green_shift, green_operand), one(blue_shift, blue_operand)}};
    }
};

// For byte values: c >> n as the high byte of c * (256 >> n), zero from n = 9 on; only
// the operand's low byte reaches the result.
inline uint16_t right_shift_factor(int32_t n) { return static_cast<uint16_t>(n <= 8 ? 256 >> n : 0); }

template <ClosedBytes::Formula F>
bool closed_right_shifts(const ChannelSet<ShiftOperand>& p, ClosedBytes& form) {
    form.formula = F;
    for (int i = 0; i < 3; ++i)
        form.channel[i] = {right_shift_factor(p[2 - i].n), static_cast<uint16_t>(p[2 - i].k & 0xFF), 0};
    return true;
}

struct ShiftRightAdd : ShiftArguments<true> {
    static int32_t apply(int32_t c, const ShiftOperand& p) { return wrap_add(c >> p.n, p.k); }
    static bool closed(const ChannelSet<Channel>& p, ClosedBytes& form) {
        return closed_right_shifts<ClosedBytes::Formula::ShiftRightAdd>(p, form);
    }
};

struct ShiftLeftAdd : ShiftArguments<true> {
    static int32_t apply(int32_t c, const ShiftOperand& p) {
        const int32_t v = wrap_add(wrap_shl(c, p.n), p.k);
        return v < 0 ? 0 : v > p.top ? p.top : v;
    }
    // Byte values shifted by at most 7 stay below 2^15, so on 16 bits with the addend
    // saturated the clamp comes out the same, as long as the 32-bit sum cannot wrap.
    static bool closed(const ChannelSet<Channel>& p, ClosedBytes& form) {
        form.formula = ClosedBytes::Formula::ShiftLeftAdd;
        for (int i = 0; i < 3; ++i) {
            const ShiftOperand& c = p[2 - i];
            if (c.n > 7 || c.k > INT32_MAX - (255 << 7)) return false;
            const int32_t k = c.k < -32768 ? -32768 : c.k > 32767 ? 32767 : c.k;
            form.channel[i] = {static_cast<uint16_t>(1 << c.n), static_cast<uint16_t>(k), 0};
        }
        return true;
    }
};

struct ShiftRightMultiply : ShiftArguments<false> {
    static int32_t apply(int32_t c, const ShiftOperand& p) { return wrap_mul(c >> p.n, p.k); }
    static bool closed(const ChannelSet<Channel>& p, ClosedBytes& form) {
        return closed_right_shifts<ClosedBytes::Formula::ShiftRightMultiply>(p, form);
    }
};

}  // namespace qk
