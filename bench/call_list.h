// The benchmark's call of each export, X(word, (arguments)) in turn: the arguments as the
// export takes them, s the source record and d the destination (null: in place), with
// parameters that take its usual path; scale with the region's own size, which leaves it
// as it is. The per-call table (percall_bench.cpp) and qkimage_ab (ab_libraries.cpp) time
// these calls, and a test checks that every operation of the list has one.
#pragma once

// clang-format off
#define QK_BENCH_CALLS(X)                                      \
    X(not, (s, d))                                             \
    X(monochrome, (s, 0.299f, 0.587f, 0.114f, d))              \
    X(porog, (s, 100, 128, 200, d))                            \
    X(lintform, (s, 0.9f, 0.1f, 0, 0, 1, 0, 0.2f, 0, 0.8f, d)) \
    X(zamena, (s, 10, 20, 30, 200, 100, 50, 40, d))            \
    X(shr_add, (s, 1, 2, 3, 10, 20, 30, d))                    \
    X(shl_add, (s, 1, 0, 1, -20, 5, 7, d))                     \
    X(shr_multiply, (s, 1, 2, 0, 3, 2, 1, d))                  \
    X(multiply, (s, 1.25f, 0.75f, 1.5f, d))                    \
    X(reduce, (s, 16, 32, 64, d))                              \
    X(quadrat, (s, d))                                         \
    X(quadrat2, (s, d))                                        \
    X(vpadina, (s, 90, 180, 45, d))                            \
    X(vystup, (s, 90, 180, 45, d))                             \
    X(izgib, (s, 90, 180, 45, d))                              \
    X(scale, (s, 0, 0, 0, 0, d, 0))
// clang-format on
