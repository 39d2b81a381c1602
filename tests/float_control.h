// The thread's floating-point control state, as a host sets it: MXCSR and the x87 control
// word. x87 bit 6 always reads as 1.
#pragma once

#include <xmmintrin.h>

#include <cstdint>
#include <cstdio>
#include <ostream>

namespace qktest {

struct FloatControl {
    uint32_t mxcsr;
    uint16_t x87;

    bool operator==(const FloatControl&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const FloatControl& c) {
    char text[48];
    std::snprintf(text, sizeof text, "MXCSR 0x%04X, x87 0x%04X", unsigned(c.mxcsr), unsigned(c.x87));
    return os << text;
}

inline FloatControl read_control() {
    FloatControl c;
    c.mxcsr = _mm_getcsr();
    __asm__ volatile("fnstcw %0" : "=m"(c.x87));
    return c;
}

inline void write_control(const FloatControl& c) {
    __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(c.x87));
    _mm_setcsr(c.mxcsr);
}

inline constexpr FloatControl kDefaultControl{0x1F80, 0x037F};
// Delphi's and Free Pascal's: invalid operation, division by zero and overflow unmasked.
inline constexpr FloatControl kPascalControl{0x1900, 0x1372};

}  // namespace qktest
