// What a call costs beyond its pixels: every export on a 1x1 and a 16x16 region, in place,
// 3-byte and 2-byte pixels, next to qk_image_not on the same region (which does no
// floating point and so has no environment to switch), all in the same run.
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "calls.h"
#include "harness.h"

namespace {

constexpr int32_t kSides[] = {1, 16};
// Format code and bytes per pixel go together: code 3 with 3 bytes, code 1 with 2.
constexpr struct {
    int32_t format;
    int bytes;
} kFormats[] = {{3, 3}, {1, 2}};

// The key shared by registration and table: a time is found again only if both build the same
// string. Operation "not", side 16 and 2 bytes give percall/not/16x16/2B.
std::string name(const char* op, int32_t side, int bytes) {
    return std::string("percall/") + op + "/" + std::to_string(side) + "x" + std::to_string(side) + "/" +
           std::to_string(bytes) + "B";
}

// Initialising this constant registers the benchmarks at start-up. They run later, so what they
// use must outlive this lambda: exports is static, row refers into kCalls, and side and f are
// copied.
const bool registered = [] {
    static const qkbench::Exports exports = qkbench::linked_exports();
    for (const qkbench::Call& row : qkbench::kCalls) {
        for (const int32_t side : kSides) {
            for (const auto& f : kFormats) {
                qkbench::add_benchmark(name(row.name, side, f.bytes), std::function<qkbench::Run()>([&row, side, f] {
                                           // Made before timing starts; the shared pointer keeps
                                           // the region alive for as long as the run function
                                           // exists.
                                           auto r = std::make_shared<qkbench::Region>(side, side, f.format, f.bytes);
                                           return qkbench::Run([&row, r](int64_t n) {
                                               for (int64_t i = 0; i < n; ++i) {
                                                   // The null destination selects the in-place path, so
                                                   // each call works on the pixels the previous one
                                                   // left.
                                                   qkbench::keep(row.call(exports, &r->info, nullptr));
                                                   qkbench::keep_memory();
                                               }
                                           });
                                       }));
            }
        }
    }
    qkbench::add_table([] {
        std::printf("\nper call, in place: ns per call, and its time / qk_image_not's on the same region\n");
        std::printf("%-14s", "operation");
        for (const int32_t side : kSides)
            for (const auto& f : kFormats)
                std::printf(
                    " %17s",
                    (std::to_string(side) + "x" + std::to_string(side) + " " + std::to_string(f.bytes) + "B").c_str());
        std::printf("\n");
        for (const qkbench::Call& row : qkbench::kCalls) {
            std::printf("%-14s", row.name);
            for (const int32_t side : kSides) {
                for (const auto& f : kFormats) {
                    const double t = qkbench::seconds_of(name(row.name, side, f.bytes));
                    // The base has the same side and pixel size, so the "not" row divides by
                    // itself and shows 1.00. If either time is 0, a dash fills the cell: 50 ns
                    // over 20 ns would print 2.50.
                    const double base = qkbench::seconds_of(name("not", side, f.bytes));
                    if (t > 0 && base > 0) std::printf(" %8.1f ns %5.2f", t * 1e9, t / base);
                    else std::printf(" %17s", "-");
                }
            }
            std::printf("\n");
        }
    });
    return true;
}();

}  // namespace
