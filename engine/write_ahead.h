// Rows of 4-byte pixels that leave byte 3 alone store bytes 0 to 2 under a byte mask. Into
// another buffer whose lines are not in the cache, such stores went at 0.7-0.8 of full
// stores' pace on the processor measured; taking each line for writing some way ahead,
// as it will be written, brought them level (bench/NOTES.md). The files that include this
// are built for the vector levels; the function has internal linkage in each.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qk {
namespace {

inline constexpr uintptr_t kWriteAhead = 4096;

// A hint only: it reads and writes nothing, faults on no address and leaves every byte as
// it was, so the line may lie past the end of the buffer.
// Only in 64-bit code: in 32-bit code, short of registers, the rows ran 1.2-1.4 times as
// long with it (the DLL, bench/NOTES.md).
inline void write_ahead(const uint8_t* p) {
#if defined(__x86_64__)
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(p) + kWriteAhead), 1, 3);
#else
    (void)p;
#endif
}

}  // namespace
}  // namespace qk
