// The benchmark harness. Every operation is timed on the same images (640x480, 1920x1080
// and 3840x2160 in each pixel size), in place and into a destination, next to memcpy of
// the same bytes and, where one is named, a peer doing comparable work on the same image,
// all in the same run. The table at the end gives Mpix/s and the two ratios; absolute
// times on a shared machine say little, the ratios hold. Each ratio is given twice: from
// the benchmarks' own times, and measured again in alternation (batches of ours and
// theirs back to back, median of the rounds), which keeps a drift of the machine's state
// between two benchmarks out of the ratio.
//
// A group of operations adds one file that registers its rows at start-up:
//
//   static const qkbench::Operation rows[] = {
//       {"not", [](const BufferInfo* s, const BufferInfo* d) { return qk_image_not(s, d); },
//        "cv::bitwise_not"},
//   };
//   QK_BENCH_OPERATIONS(rows);
//
// and, if it names a peer that no other file provides, a qkbench::Peer the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "qkimage.h"

namespace qkbench {

// Pixels on a cache-line boundary in every build: the Windows runtime's allocator gives
// 8-byte alignment to 32-bit programs, glibc's 16, and rows would be compared on
// differently split lines.
template <class T>
struct LineAligned {
    using value_type = T;
    LineAligned() = default;
    template <class U>
    LineAligned(const LineAligned<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(::operator new (n * sizeof(T), std::align_val_t{64})); }
    void deallocate(T* p, size_t) { ::operator delete (p, std::align_val_t{64}); }
    friend bool operator==(const LineAligned&, const LineAligned&) { return true; }
};
using Bytes = std::vector<uint8_t, LineAligned<uint8_t>>;

// The record of packed, top-down pixels at `data`.
inline BufferInfo packed_info(const uint8_t* data, int32_t width, int32_t height, int32_t format, int bytes) {
    BufferInfo info{};
    info.Pitch = width * bytes;
    info.DataAdress = reinterpret_cast<uintptr_t>(data);
    info.Width = width;
    info.Height = height;
    info.Depth = bytes * 8;
    info.Format = format;
    return info;
}

// One image: pixels of one size in one format, with the record that describes them.
struct Image {
    int32_t width = 0;
    int32_t height = 0;
    int32_t format = 0;
    int bytes_per_pixel = 0;
    Bytes pixels;
    BufferInfo info{};

    size_t bytes() const { return pixels.size(); }
};

struct Operation {
    std::string name;
    // Runs the operation on src, into dst or in place when dst is null.
    std::function<int32_t(const BufferInfo* src, const BufferInfo* dst)> call;
    std::string peer;  // the name of a Peer, or empty
};

struct Peer {
    std::string name;
    // Does the peer's work on src, into dst or in place when dst is null.
    std::function<void(Image& src, Image* dst)> call;
    std::vector<int> bytes_per_pixel;  // the pixel sizes it applies to; empty for all
};

void add_operations(const Operation* first, size_t count);
void add_peers(const Peer* first, size_t count);

// For a group whose images do not fit the shared rows (other sizes in and out): it
// registers its own benchmarks, reads their times back by name, and prints a table of
// its own after the shared one. A benchmark's `run` does its work n times in a row; one
// given by `make` is made (its buffers filled) before it is timed and dropped after.
using Run = std::function<void(int64_t n)>;
void add_benchmark(const std::string& name, Run run);
void add_benchmark(const std::string& name, std::function<Run()> make);
double seconds_of(const std::string& benchmark_name);  // per iteration; 0 if it did not run
void add_table(std::function<void()> print);

// Keep the compiler from dropping work whose result is unused, or moving memory accesses
// across the end of an iteration.
inline void keep_memory() { asm volatile("" : : : "memory"); }
template <class T>
inline void keep(const T& value) {
    asm volatile("" : : "r,m"(value) : "memory");
}

struct Registrar {
    template <size_t N>
    explicit Registrar(const Operation (&rows)[N]) {
        add_operations(rows, N);
    }
    template <size_t N>
    explicit Registrar(const Peer (&rows)[N]) {
        add_peers(rows, N);
    }
};

}  // namespace qkbench

#define QK_BENCH_CONCAT2(a, b) a##b
#define QK_BENCH_CONCAT(a, b) QK_BENCH_CONCAT2(a, b)
#define QK_BENCH_OPERATIONS(rows) static const qkbench::Registrar QK_BENCH_CONCAT(qk_bench_registrar_, __LINE__)(rows)
#define QK_BENCH_PEERS(rows) QK_BENCH_OPERATIONS(rows)
