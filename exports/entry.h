// What every exported entry point carries besides the public declaration.
#pragma once

// 32-bit Windows callers only promise 4-byte stack alignment, while SSE2 code may keep
// 16-byte values on the stack: realign once on entry from the host.
#if defined(_WIN32) && defined(__i386__) && defined(__GNUC__)
#define QK_ENTRY __attribute__((force_align_arg_pointer))
#else
#define QK_ENTRY
#endif
