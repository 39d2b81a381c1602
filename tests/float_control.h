// The thread's floating-point control state, as a host sets it: on x86, MXCSR and the x87
// control word (x87 bit 6 always reads as 1); on aarch64, FPCR and FPSR.
#pragma once

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#include <xmmintrin.h>
#define QKTEST_FLOAT_X86 1
#elif defined(__aarch64__)
#define QKTEST_FLOAT_ARM64 1
#else
#error "no floating-point control state known for this processor"
#endif

#include <cstdint>
#include <cstdio>
#include <ostream>

namespace qktest {

#if defined(QKTEST_FLOAT_X86)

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
// Round down, flush-to-zero, denormals-are-zero.
inline constexpr FloatControl kRoundDownFlushToZero{0x3F80 | 0x8040, 0x037F};

// The modes alone, sticky flags aside: what the library computes in, and a hostile set
// (round toward zero, flush-to-zero, denormals-are-zero) for a band to leave behind.
inline constexpr uint32_t kLibraryModes = 0x1F80;
inline constexpr uint32_t kHostileModes = 0x7F80 | 0x8040;
inline uint32_t read_modes() { return _mm_getcsr() & ~0x3Fu; }
inline void write_modes(uint32_t modes) { _mm_setcsr(modes); }

#else

// FPCR: 26 AHP, 25 DN (default NaN), 24 FZ (flush-to-zero), 23-22 rounding (00 nearest,
// 01 toward plus, 10 toward minus, 11 toward zero), 19 FZ16, 15 and 12-8 trap enables
// (IDE, IXE, UFE, OFE, DZE, IOE). FPSR: 27 QC, 7 and 4-0 sticky flags (IDC, IXC, UFC,
// OFC, DZC, IOC). A processor may keep no trap enable at all (qemu keeps none): what
// write_control asks for is not always what read_control finds.
inline constexpr uint32_t kFpcrRoundUp = 1u << 22, kFpcrRoundDown = 2u << 22, kFpcrRoundToZero = 3u << 22;
inline constexpr uint32_t kFpcrFlushToZero = 1u << 24, kFpcrDefaultNaN = 1u << 25;
inline constexpr uint32_t kFpcrTraps = 0x9F00;
inline constexpr uint32_t kFpsrFlags = 0x9F;

struct FloatControl {
    uint32_t fpcr;
    uint32_t fpsr;

    bool operator==(const FloatControl&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const FloatControl& c) {
    char text[48];
    std::snprintf(text, sizeof text, "FPCR 0x%08X, FPSR 0x%08X", unsigned(c.fpcr), unsigned(c.fpsr));
    return os << text;
}

inline FloatControl read_control() {
    uint64_t fpcr, fpsr;
    __asm__ volatile("mrs %0, fpcr\n\tmrs %1, fpsr" : "=r"(fpcr), "=r"(fpsr));
    return {uint32_t(fpcr), uint32_t(fpsr)};
}

inline void write_control(const FloatControl& c) {
    const uint64_t fpcr = c.fpcr, fpsr = c.fpsr;
    __asm__ volatile("msr fpcr, %0\n\tmsr fpsr, %1" : : "r"(fpcr), "r"(fpsr));
}

inline constexpr FloatControl kDefaultControl{0, 0};
// A Pascal host's choice on aarch64: invalid operation, division by zero and overflow trap.
inline constexpr FloatControl kPascalControl{0x0700, 0};
inline constexpr FloatControl kRoundDownFlushToZero{kFpcrRoundDown | kFpcrFlushToZero, 0};

inline constexpr uint32_t kLibraryModes = 0;
inline constexpr uint32_t kHostileModes = kFpcrRoundToZero | kFpcrFlushToZero | kFpcrDefaultNaN;
inline uint32_t read_modes() { return read_control().fpcr; }
inline void write_modes(uint32_t modes) {
    const uint64_t fpcr = modes;
    __asm__ volatile("msr fpcr, %0" : : "r"(fpcr));
}

#endif

}  // namespace qktest
