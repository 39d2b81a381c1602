// What a call costs beyond its pixels: every export on a 1x1 and a 16x16 region, in place,
// 3-byte and 2-byte pixels, next to qk_image_not on the same region (which does no
// floating point and so has no environment to switch), all in the same run.
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "harness.h"

namespace {

using Call = std::function<int32_t(const BufferInfo*)>;

struct Row {
    const char* name;
    Call call;
};

const Row kRows[] = {
    {"not", [](const BufferInfo* s) { return qk_image_not(s, nullptr); }},
    {"monochrome", [](const BufferInfo* s) { return qk_image_monochrome(s, 0.299f, 0.587f, 0.114f, nullptr); }},
    {"porog", [](const BufferInfo* s) { return qk_image_porog(s, 100, 128, 200, nullptr); }},
    {"lintform",
     [](const BufferInfo* s) { return qk_image_lintform(s, 0.9f, 0.1f, 0, 0, 1, 0, 0.2f, 0, 0.8f, nullptr); }},
    {"zamena", [](const BufferInfo* s) { return qk_image_zamena(s, 10, 20, 30, 200, 100, 50, 40, nullptr); }},
    {"shr_add", [](const BufferInfo* s) { return qk_image_shr_add(s, 1, 2, 3, 10, 20, 30, nullptr); }},
    {"shl_add", [](const BufferInfo* s) { return qk_image_shl_add(s, 1, 0, 1, -20, 5, 7, nullptr); }},
    {"shr_multiply", [](const BufferInfo* s) { return qk_image_shr_multiply(s, 1, 2, 0, 3, 2, 1, nullptr); }},
    {"multiply", [](const BufferInfo* s) { return qk_image_multiply(s, 1.25f, 0.75f, 1.5f, nullptr); }},
    {"reduce", [](const BufferInfo* s) { return qk_image_reduce(s, 16, 32, 64, nullptr); }},
    {"quadrat", [](const BufferInfo* s) { return qk_image_quadrat(s, nullptr); }},
    {"quadrat2", [](const BufferInfo* s) { return qk_image_quadrat2(s, nullptr); }},
    {"vpadina", [](const BufferInfo* s) { return qk_image_vpadina(s, 90, 180, 45, nullptr); }},
    {"vystup", [](const BufferInfo* s) { return qk_image_vystup(s, 90, 180, 45, nullptr); }},
    {"izgib", [](const BufferInfo* s) { return qk_image_izgib(s, 90, 180, 45, nullptr); }},
    {"scale", [](const BufferInfo* s) { return qk_image_scale(s, 0, 0, 0, 0, nullptr, 0); }},
};

constexpr int32_t kSides[] = {1, 16};
constexpr struct {
    int32_t format;
    int bytes;
} kFormats[] = {{3, 3}, {1, 2}};

struct Region {
    std::vector<uint8_t> pixels;
    BufferInfo info{};

    Region(int32_t side, int32_t format, int bytes) : pixels(size_t(side) * side * bytes) {
        std::mt19937 rng(5);
        for (auto& b : pixels) b = static_cast<uint8_t>(rng());
        info.Pitch = side * bytes;
        info.DataAdress = reinterpret_cast<uintptr_t>(pixels.data());
        info.Width = info.Height = side;
        info.Depth = bytes * 8;
        info.Format = format;
    }
};

std::string name(const char* op, int32_t side, int bytes) {
    return std::string("percall/") + op + "/" + std::to_string(side) + "x" + std::to_string(side) + "/" +
           std::to_string(bytes) + "B";
}

const bool registered = [] {
    for (const Row& row : kRows) {
        for (const int32_t side : kSides) {
            for (const auto& f : kFormats) {
                qkbench::add_benchmark(name(row.name, side, f.bytes), std::function<qkbench::Run()>([&row, side, f] {
                    auto r = std::make_shared<Region>(side, f.format, f.bytes);
                    return qkbench::Run([&row, r](int64_t n) {
                        for (int64_t i = 0; i < n; ++i) {
                            qkbench::keep(row.call(&r->info));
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
                std::printf(" %17s", (std::to_string(side) + "x" + std::to_string(side) + " " +
                                      std::to_string(f.bytes) + "B").c_str());
        std::printf("\n");
        for (const Row& row : kRows) {
            std::printf("%-14s", row.name);
            for (const int32_t side : kSides) {
                for (const auto& f : kFormats) {
                    const double t = qkbench::seconds_of(name(row.name, side, f.bytes));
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
