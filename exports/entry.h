// What every exported entry point carries besides the public declaration.
#pragma once

#include "platform/float_env.h"
#include "frame/frame.h"

// 32-bit Windows callers only promise 4-byte stack alignment, while SSE2 code may keep
// 16-byte values on the stack: realign once on entry from the host.
#if defined(_WIN32) && defined(__i386__) && defined(__GNUC__)
#define QK_ENTRY __attribute__((force_align_arg_pointer))
#else
#define QK_ENTRY
#endif

namespace qk {

template <class Op>
QK_OUT_OF_LINE int32_t run_float_body(const BufferInfo* source, const BufferInfo* destination, Op op) {
    return run_operation(source, destination, op);
}

// An operation that computes in floating point: its work in the library's environment,
// the error box of a missing source in the host's own (the host's windows run while it
// is up).
template <class Op>
int32_t run_float_operation(const BufferInfo* source, const BufferInfo* destination, const Op& op) {
    if (source == nullptr) return run_operation(source, destination, op);
    return in_library_float(&run_float_body<Op>, source, destination, op);
}

}  // namespace qk
