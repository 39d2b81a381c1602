// The closed forms on 16-bit lanes (values 0..255, each lane with its own constants a, b
// and c), stated once for every vector level: V gives the level's lane operations, as
// static functions over its vector type, in the level's own ISA file. The scalar
// definition is each operation's apply(), on 32 bits, and its closed() works out the
// constants: lanes of 16 bits need those, and a test holds both to every byte value.
//
// Only ISA files include this, each with a V of internal linkage, so that no function is
// shared between code built for different levels.
#pragma once

#include <cstdint>
#include <type_traits>

#include "engine/closed_form.h"

namespace qk::closed_lanes {

template <ClosedBytes::Formula F, class V>
inline typename V::Vector formula(typename V::Vector x, typename V::Vector a, typename V::Vector b,
                                  typename V::Vector c) {
    using Formula = ClosedBytes::Formula;
    if constexpr (F == Formula::AtLeast) {
        return V::bit_and(V::greater(V::add(x, V::splat(1)), a), b);  // x >= a: x + 1 > a
    } else if constexpr (F == Formula::ShiftRightAdd) {
        return V::add(V::shift_right8(V::multiply_low(x, a)), b);
    } else if constexpr (F == Formula::ShiftRightMultiply) {
        return V::multiply_low(V::shift_right8(V::multiply_low(x, a)), b);
    } else if constexpr (F == Formula::ShiftLeftAdd) {
        const typename V::Vector v = V::add_saturated(V::multiply_low(x, a), b);
        return V::min(V::max(v, V::splat(0)), V::splat(255));
    } else {
        static_assert(F == Formula::Multiple, "the single-precision product is not a lane formula");
        return V::multiply_low(V::add(V::multiply_high_unsigned(x, a), V::bit_and(x, c)), b);
    }
}

// run(formula) with the call's formula as a compile-time constant, for a row's loop to be
// made for each; a row without the single-precision product returns 0 for it.
template <class Run>
inline int32_t with_formula(ClosedBytes::Formula formula, const Run& run) {
    using Formula = ClosedBytes::Formula;
    switch (formula) {
        case Formula::AtLeast:
            return run(std::integral_constant<Formula, Formula::AtLeast>{});
        case Formula::ShiftRightAdd:
            return run(std::integral_constant<Formula, Formula::ShiftRightAdd>{});
        case Formula::ShiftRightMultiply:
            return run(std::integral_constant<Formula, Formula::ShiftRightMultiply>{});
        case Formula::ShiftLeftAdd:
            return run(std::integral_constant<Formula, Formula::ShiftLeftAdd>{});
        case Formula::Multiple:
            return run(std::integral_constant<Formula, Formula::Multiple>{});
        case Formula::FloatProduct:
            return run(std::integral_constant<Formula, Formula::FloatProduct>{});
    }
    return 0;
}

}  // namespace qk::closed_lanes
