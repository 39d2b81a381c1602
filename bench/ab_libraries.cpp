// Two builds of the library in one process, each call of the per-call list timed in both
// by turns: the median over the rounds of B's time over A's, for small regions (the cost
// of a call), 1080p ones and a 4K one. Machines here change speed within seconds, which a run of one
// build after the other mistakes for a difference between them.
//
//   qkimage_ab OLD/libqkimage.so.1 NEW/libqkimage.so.1 [ROUNDS] [SIZE FILTER, e.g. 16x16]
//   ("1080p 4B>d" and "4K 4B>d" write into another buffer; the other regions are worked in place)
//   wine qkimage_ab.exe old.dll new.dll [ROUNDS] [SIZE FILTER]    (two DLLs of different names)
#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "calls.h"

namespace {

qkbench::Exports load(const char* path) {
#if defined(_WIN32)
    // Windows hands back a loaded module of the same name instead: the two files must differ in name
    HMODULE library = LoadLibraryA(path);
    if (library == nullptr) {
        std::fprintf(stderr, "qkimage_ab: cannot load %s (error %lu)\n", path, GetLastError());
        std::exit(2);
    }
    const auto symbol = [&](const char* word) { return reinterpret_cast<void*>(GetProcAddress(library, word)); };
#else
    // a path, not a name, so that two files of the same soname load side by side
    const std::string at = std::strchr(path, '/') ? path : std::string("./") + path;
    void* library = dlopen(at.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "qkimage_ab: %s\n", dlerror());
        std::exit(2);
    }
    const auto symbol = [&](const char* word) { return dlsym(library, word); };
#endif
    qkbench::Exports e{};
    const auto find = [&](auto& slot, const char* word) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(symbol(word));
        if (slot == nullptr) {
            std::fprintf(stderr, "qkimage_ab: %s has no %s\n", path, word);
            std::exit(2);
        }
    };
#define QK_BENCH_FIND(word, arguments) find(e.word##_, "qk_image_" #word);
    QK_BENCH_CALLS(QK_BENCH_FIND)
#undef QK_BENCH_FIND
    return e;
}

// A labelled region of the table below, and the buffer the calls write into, or none for
// calls in place.
struct Sized {
    const char* label;
    qkbench::Region region;
    std::optional<qkbench::Region> destination;
};

double seconds(const qkbench::Exports& e, const qkbench::Call& c, const BufferInfo* s, const BufferInfo* d, int n) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
        volatile int32_t kept = c.call(e, s, d);
        (void)kept;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: qkimage_ab OLD NEW [ROUNDS] [SIZE FILTER]\n");
        return 2;
    }
    const qkbench::Exports a = load(argv[1]), b = load(argv[2]);
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 31;
    std::vector<Sized> regions;
    const struct {
        const char* label;
        int32_t width, height, format;
        int bytes;
        bool to_dest;
        size_t offset = 0;
    } sizes[] = {{"1x1 3B", 1, 1, 3, 3, false},
                 {"16x16 3B", 16, 16, 3, 3, false},
                 {"1x1 2B", 1, 1, 1, 2, false},
                 {"16x16 2B", 16, 16, 1, 2, false},
                 // just above, and well above, the pixels from which 2-byte calls fill a table of every word
                 {"384x384 2B", 384, 384, 1, 2, false},
                 {"640x480 2B", 640, 480, 1, 2, false},
                 {"1080p 2B", 1920, 1080, 1, 2, false},
                 {"1080p 3B", 1920, 1080, 3, 3, false},
                 {"1080p 4B", 1920, 1080, 4, 4, false},
                 {"1080p 4B>d", 1920, 1080, 4, 4, true},
                 // 16 bytes past a line, as large blocks from malloc lie
                 {"1080p 3B@16", 1920, 1080, 3, 3, false, 16},
                 {"1080p 4B@16", 1920, 1080, 4, 4, false, 16},
                 // past the cache, in place and into another buffer
                 {"4K 3B", 3840, 2160, 3, 3, false},
                 {"4K 4B", 3840, 2160, 4, 4, false},
                 {"4K 4B>d", 3840, 2160, 4, 4, true}};
    for (const auto& s : sizes) {
        if (argc > 4 && !std::strstr(s.label, argv[4])) continue;
        Sized sized{s.label, qkbench::Region(s.width, s.height, s.format, s.bytes, s.offset), std::nullopt};
        if (s.to_dest) sized.destination.emplace(s.width, s.height, s.format, s.bytes, s.offset);
        regions.push_back(std::move(sized));
    }

    std::printf("new time / old time, median of %d alternated rounds\n%-14s", rounds, "operation");
    for (const Sized& r : regions) std::printf(" %10s", r.label);
    std::printf("\n");
    double largest = 0;
    for (const qkbench::Call& c : qkbench::kCalls) {
        std::printf("%-14s", c.name);
        for (const Sized& sized : regions) {
            const BufferInfo* info = &sized.region.info;
            const BufferInfo* to = sized.destination ? &sized.destination->info : nullptr;
            seconds(a, c, info, to, 1);
            seconds(b, c, info, to, 1);
            const double once = std::max(seconds(a, c, info, to, 3) / 3, 1e-9);
            const int n = std::max(1, static_cast<int>(0.002 / once));  // batches of about 2 ms
            std::vector<double> ratios;
            for (int k = 0; k < rounds; ++k) {
                double ta, tb;
                if (k % 2 == 0) {
                    ta = seconds(a, c, info, to, n);
                    tb = seconds(b, c, info, to, n);
                } else {
                    tb = seconds(b, c, info, to, n);
                    ta = seconds(a, c, info, to, n);
                }
                ratios.push_back(tb / ta);
            }
            std::nth_element(ratios.begin(), ratios.begin() + rounds / 2, ratios.end());
            largest = std::max(largest, ratios[size_t(rounds / 2)]);
            std::printf(" %10.2f", ratios[size_t(rounds / 2)]);
        }
        std::printf("\n");
    }
    std::printf("largest: %.2f\n", largest);
    return 0;
}
