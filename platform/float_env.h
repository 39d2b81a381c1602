// The floating-point environment the library computes in, whatever the host's.
//
// Hosts run with all sorts of SSE control words: exceptions unmasked (Delphi and Free
// Pascal programs trap on invalid operation, division by zero and overflow), another
// rounding mode, flush-to-zero and denormals-are-zero. Each of these would change bytes or
// kill the host, since the library's results rest on masked exceptions, round to nearest
// and gradual underflow. So every export that computes in floating point runs its work in
// one fixed MXCSR, 0x1F80 (all exceptions masked, round to nearest, FTZ and DAZ off), and
// on return puts back exactly the host's, the sticky flags included: whatever the library
// raised is forgotten, whatever the host had raised stays.
//
// On aarch64 the same holds of FPCR and FPSR: the library computes in FPCR 0 (round to
// nearest, every trap enable off, flush-to-zero off so that subnormals come out as on
// x86, default-NaN off like x86, half-precision modes at their defaults), and on return
// the host gets back its FPCR and its FPSR, sticky flags included.
//
// The x87 unit is not part of it: no code an export reaches uses x87 instructions, on
// 32-bit Windows either (a test disassembles the DLL), so the host's x87 control word,
// precision control included, can neither trap the library nor change its results.
//
// The work runs in a function of its own, out of line and out of reach of interprocedural
// optimisation: the compiler knows nothing of the control register, and must not move a
// computation across the switch.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

#include "frame/arch.h"

// WebAssembly floats always round to nearest, with no flags and no traps: nothing to guard.
#if defined(QK_ARCH_WASM)
#elif defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define QK_HAVE_MXCSR 1
#elif defined(__aarch64__)
#define QK_HAVE_FPCR 1
#endif

#if defined(__clang__)
#define QK_OUT_OF_LINE __attribute__((noinline))
#else
#define QK_OUT_OF_LINE __attribute__((noipa))
#endif

namespace qk {

inline constexpr uint32_t kLibraryCsr = 0x1F80;
inline constexpr uint32_t kCsrFlags = 0x3F;  // the sticky exception flags

#if defined(QK_HAVE_FPCR)
inline constexpr uint64_t kLibraryFpcr = 0;

inline uint64_t read_fpcr() {
    uint64_t v;
    __asm__ volatile("mrs %0, fpcr" : "=r"(v));
    return v;
}
inline void write_fpcr(uint64_t v) { __asm__ volatile("msr fpcr, %0" : : "r"(v)); }
inline uint64_t read_fpsr() {
    uint64_t v;
    __asm__ volatile("mrs %0, fpsr" : "=r"(v));
    return v;
}
inline void write_fpsr(uint64_t v) { __asm__ volatile("msr fpsr, %0" : : "r"(v)); }
#endif

// The host's state, saved on the way in.
struct HostFloat {
#if defined(QK_HAVE_FPCR)
    uint64_t fpcr = kLibraryFpcr;
    uint64_t fpsr = 0;
#else
    uint32_t csr = kLibraryCsr;
#endif
};

inline HostFloat enter_library_float() {
    HostFloat host;
#if defined(QK_HAVE_MXCSR)
    host.csr = _mm_getcsr();
    if ((host.csr & ~kCsrFlags) != kLibraryCsr) _mm_setcsr(kLibraryCsr);
#elif defined(QK_HAVE_FPCR)
    host.fpcr = read_fpcr();
    host.fpsr = read_fpsr();
    if (host.fpcr != kLibraryFpcr) write_fpcr(kLibraryFpcr);
#endif
    return host;
}

// Written back whether or not it changed: reading the register to compare goes through
// memory and waits on it, which costs more than the write. FPCR is read into a register
// and is written back only where the library changed it; FPSR always, to drop the
// library's own flags.
inline void leave_library_float(HostFloat host) {
#if defined(QK_HAVE_MXCSR)
    _mm_setcsr(host.csr);
#elif defined(QK_HAVE_FPCR)
    if (host.fpcr != kLibraryFpcr) write_fpcr(host.fpcr);
    write_fpsr(host.fpsr);
#else
    (void)host;
#endif
}

// body(args...) in the library's environment; body must be QK_OUT_OF_LINE.
template <class Result, class... Params, class... Args>
inline Result in_library_float(Result (*body)(Params...), Args&&... args) {
    const HostFloat host = enter_library_float();
    if constexpr (std::is_void_v<Result>) {
        body(std::forward<Args>(args)...);
        leave_library_float(host);
    } else {
        Result result = body(std::forward<Args>(args)...);
        leave_library_float(host);
        return result;
    }
}

}  // namespace qk
