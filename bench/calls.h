// The sixteen exports through a table of function pointers, so that one list of calls
// times the library the benchmark is linked with (percall_bench.cpp) or any build of it
// loaded at run time (ab_libraries.cpp).
#pragma once

#include <cstdint>

#include "qkimage.h"

namespace qkbench {

struct Exports {
#define QK_BENCH_EXPORT(word) decltype(&qk_image_##word) word##_;
    QK_BENCH_EXPORT(not) QK_BENCH_EXPORT(monochrome) QK_BENCH_EXPORT(porog) QK_BENCH_EXPORT(lintform)
    QK_BENCH_EXPORT(zamena) QK_BENCH_EXPORT(shr_add) QK_BENCH_EXPORT(shl_add) QK_BENCH_EXPORT(shr_multiply)
    QK_BENCH_EXPORT(multiply) QK_BENCH_EXPORT(reduce) QK_BENCH_EXPORT(quadrat) QK_BENCH_EXPORT(quadrat2)
    QK_BENCH_EXPORT(vpadina) QK_BENCH_EXPORT(vystup) QK_BENCH_EXPORT(izgib) QK_BENCH_EXPORT(scale)
#undef QK_BENCH_EXPORT
};

// The exports of the library this program is linked with.
inline Exports linked_exports() {
    return {qk_image_not,     qk_image_monochrome, qk_image_porog,   qk_image_lintform,
            qk_image_zamena,  qk_image_shr_add,    qk_image_shl_add, qk_image_shr_multiply,
            qk_image_multiply, qk_image_reduce,    qk_image_quadrat, qk_image_quadrat2,
            qk_image_vpadina, qk_image_vystup,     qk_image_izgib,   qk_image_scale};
}

// Every export once, in place, with parameters that take its usual path; scale with the
// region's own size, which leaves it as it is.
struct Call {
    const char* name;
    int32_t (*call)(const Exports& e, const BufferInfo* s);
};

inline constexpr Call kCalls[] = {
    {"not", [](const Exports& e, const BufferInfo* s) { return e.not_(s, nullptr); }},
    {"monochrome", [](const Exports& e, const BufferInfo* s) { return e.monochrome_(s, 0.299f, 0.587f, 0.114f, nullptr); }},
    {"porog", [](const Exports& e, const BufferInfo* s) { return e.porog_(s, 100, 128, 200, nullptr); }},
    {"lintform",
     [](const Exports& e, const BufferInfo* s) { return e.lintform_(s, 0.9f, 0.1f, 0, 0, 1, 0, 0.2f, 0, 0.8f, nullptr); }},
    {"zamena", [](const Exports& e, const BufferInfo* s) { return e.zamena_(s, 10, 20, 30, 200, 100, 50, 40, nullptr); }},
    {"shr_add", [](const Exports& e, const BufferInfo* s) { return e.shr_add_(s, 1, 2, 3, 10, 20, 30, nullptr); }},
    {"shl_add", [](const Exports& e, const BufferInfo* s) { return e.shl_add_(s, 1, 0, 1, -20, 5, 7, nullptr); }},
    {"shr_multiply", [](const Exports& e, const BufferInfo* s) { return e.shr_multiply_(s, 1, 2, 0, 3, 2, 1, nullptr); }},
    {"multiply", [](const Exports& e, const BufferInfo* s) { return e.multiply_(s, 1.25f, 0.75f, 1.5f, nullptr); }},
    {"reduce", [](const Exports& e, const BufferInfo* s) { return e.reduce_(s, 16, 32, 64, nullptr); }},
    {"quadrat", [](const Exports& e, const BufferInfo* s) { return e.quadrat_(s, nullptr); }},
    {"quadrat2", [](const Exports& e, const BufferInfo* s) { return e.quadrat2_(s, nullptr); }},
    {"vpadina", [](const Exports& e, const BufferInfo* s) { return e.vpadina_(s, 90, 180, 45, nullptr); }},
    {"vystup", [](const Exports& e, const BufferInfo* s) { return e.vystup_(s, 90, 180, 45, nullptr); }},
    {"izgib", [](const Exports& e, const BufferInfo* s) { return e.izgib_(s, 90, 180, 45, nullptr); }},
    {"scale", [](const Exports& e, const BufferInfo* s) { return e.scale_(s, 0, 0, 0, 0, nullptr, 0); }},
};

}  // namespace qkbench
