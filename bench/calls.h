// The sixteen exports through a table of function pointers, so that one list of calls
// times the library the benchmark is linked with (percall_bench.cpp) or any build of it
// loaded at run time (ab_libraries.cpp).
#pragma once

#include <cstdint>
#include <random>

#include "harness.h"
#include "qkimage.h"

namespace qkbench {

// The sixteen export words, for X(word) in turn.
#define QK_BENCH_EXPORTS(X)                                                                                   \
    X(not) X(monochrome) X(porog) X(lintform) X(zamena) X(shr_add) X(shl_add) X(shr_multiply) X(multiply) \
        X(reduce) X(quadrat) X(quadrat2) X(vpadina) X(vystup) X(izgib) X(scale)

struct Exports {
#define QK_BENCH_EXPORT(word) decltype(&qk_image_##word) word##_;
    QK_BENCH_EXPORTS(QK_BENCH_EXPORT)
#undef QK_BENCH_EXPORT
};

// The exports of the library this program is linked with.
inline Exports linked_exports() {
    Exports e{};
#define QK_BENCH_LINKED(word) e.word##_ = qk_image_##word;
    QK_BENCH_EXPORTS(QK_BENCH_LINKED)
#undef QK_BENCH_LINKED
    return e;
}

// A region of random pixels, on a cache-line boundary, for the calls below.
struct Region {
    Bytes pixels;
    BufferInfo info{};

    Region(int32_t width, int32_t height, int32_t format, int bytes) : pixels(size_t(width) * height * bytes) {
        std::mt19937 rng(5);
        for (auto& b : pixels) b = static_cast<uint8_t>(rng());
        info = packed_info(pixels.data(), width, height, format, bytes);
    }
};

// Every export once, with parameters that take its usual path, in place where d is null;
// scale with the region's own size, which leaves it as it is.
struct Call {
    const char* name;
    int32_t (*call)(const Exports& e, const BufferInfo* s, const BufferInfo* d);
};

inline constexpr Call kCalls[] = {
    {"not", [](const Exports& e, const BufferInfo* s, const BufferInfo* d) { return e.not_(s, d); }},
    {"monochrome", [](const Exports& e, const BufferInfo* s, const BufferInfo* d) { return e.monochrome_(s, 0.299f, 0.587f, 0.114f, d); }},
    {"porog", [](const Exports& e, const BufferInfo* s, const BufferInfo* d) { return e.porog_(s, 100, 128, 200, d); }},
    {"lintform",
     [](const Exports& e, const BufferInfo* s, const BufferInfo* d) { return e.lintform_(s, 0.9f, 0.1f, 0, 0, 1, 0, 0.2f, 0, 0.8f, d); }},
    {"zamena", [](const Exports& e, const BufferInfo* s, const BufferInfo* d) { return e.zamena_(s, 10, 20, 30, 200, 100, 50, 40, d); }},
    {"shr_add", [](const Exports& e, const BufferInfo* s, const BufferInfo* d) { return e.shr_add_(s, 1, 2, 3, 10, 20, 30, d); }},
    {"shl_add", [](const Exports& e, const BufferInfo* s, const BufferInfo* d) { return e.shl_add_(s, 1, 0, 1, -20, 5, 7, d); }},
    {"shr_multiply", [](const Exports& e, const BufferInfo* s, const BufferInfo* d) { return e.shr_multiply_(s, 1, 2, 0, 3, 2, 1, d); }},
    {"multiply", [](const Exports& e, const BufferInfo* s, const BufferInfo* d) { return e.multiply_(s, 1.25f, 0.75f, 1.5f, d); }},
    {"reduce", [](const Exports& e, const BufferInfo* s, const BufferInfo* d) { return e.reduce_(s, 16, 32, 64, d); }},
    {"quadrat", [](const Exports& e, const BufferInfo* s, const BufferInfo* d) { return e.quadrat_(s, d); }},
    {"quadrat2", [](const Exports& e, const BufferInfo* s, const BufferInfo* d) { return e.quadrat2_(s, d); }},
    {"vpadina", [](const Exports& e, const BufferInfo* s, const BufferInfo* d) { return e.vpadina_(s, 90, 180, 45, d); }},
    {"vystup", [](const Exports& e, const BufferInfo* s, const BufferInfo* d) { return e.vystup_(s, 90, 180, 45, d); }},
    {"izgib", [](const Exports& e, const BufferInfo* s, const BufferInfo* d) { return e.izgib_(s, 90, 180, 45, d); }},
    {"scale", [](const Exports& e, const BufferInfo* s, const BufferInfo* d) { return e.scale_(s, 0, 0, 0, 0, d, 0); }},
};

}  // namespace qkbench
