// The sixteen exports through a table of function pointers, so that one list of calls
// times the library the benchmark is linked with (percall_bench.cpp) or any build of it
// loaded at run time (ab_libraries.cpp).
#pragma once

#include <cstdint>
#include <random>

#include "call_list.h"
#include "harness.h"
#include "qkimage.h"

namespace qkbench {

struct Exports {
#define QK_BENCH_EXPORT(word, arguments) decltype(&qk_image_##word) word##_;
    QK_BENCH_CALLS(QK_BENCH_EXPORT)
#undef QK_BENCH_EXPORT
};

// The exports of the library this program is linked with.
inline Exports linked_exports() {
    Exports e{};
#define QK_BENCH_LINKED(word, arguments) e.word##_ = qk_image_##word;
    QK_BENCH_CALLS(QK_BENCH_LINKED)
#undef QK_BENCH_LINKED
    return e;
}

// A region of random pixels, on a cache-line boundary or `offset` bytes past one (as a
// host's buffer from malloc often lies), for the calls below.
struct Region {
    Bytes pixels;
    BufferInfo info{};

    Region(int32_t width, int32_t height, int32_t format, int bytes, size_t offset = 0)
        : pixels(size_t(width) * height * bytes + offset) {
        std::mt19937 rng(5);
        for (auto& b : pixels) b = static_cast<uint8_t>(rng());
        info = packed_info(pixels.data() + offset, width, height, format, bytes);
    }
};

// Every export once, as call_list.h calls it.
struct Call {
    const char* name;
    int32_t (*call)(const Exports& e, const BufferInfo* s, const BufferInfo* d);
};

inline constexpr Call kCalls[] = {
#define QK_BENCH_CALL(word, arguments) \
    {#word, [](const Exports& e, const BufferInfo* s, const BufferInfo* d) { return e.word##_ arguments; }},
    QK_BENCH_CALLS(QK_BENCH_CALL)
#undef QK_BENCH_CALL
};

}  // namespace qkbench
