// The architecture being built for, from the compiler's own macros: exactly one of
// QK_ARCH_X86, QK_ARCH_ARM64 and QK_ARCH_WASM, or none for a plain scalar build. Code for an
// instruction set is built only for its architecture (CMake keeps one list of such sources
// for each), so only this architecture's rows are declared and entered in the dispatch.
#pragma once

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#define QK_ARCH_X86 1
#elif defined(__aarch64__) || defined(_M_ARM64)
#define QK_ARCH_ARM64 1
#elif defined(__wasm__)
#define QK_ARCH_WASM 1
#endif
