// Registers one Google Benchmark per operation x image x path (and per peer and memcpy),
// collects the times and prints them as one table.
#include "harness.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <tuple>

namespace qkbench {
namespace {

struct Size {
    int32_t width;
    int32_t height;
};
constexpr Size kSizes[] = {{640, 480}, {1920, 1080}, {3840, 2160}};
constexpr int32_t kFormats[] = {QK_FORMAT_555, QK_FORMAT_24, QK_FORMAT_32};

int bytes_for(int32_t format) { return format == QK_FORMAT_24 ? 3 : format == QK_FORMAT_32 ? 4 : 2; }

std::vector<Operation>& operations() {
    static std::vector<Operation> list;
    return list;
}

std::vector<Peer>& peers() {
    static std::vector<Peer> list;
    return list;
}

// Source and destination images, made on first use and kept for the whole run.
struct Pair {
    Image src;
    Image dst;
    std::vector<uint8_t> original;  // src as made: in-place runs change src, the next run restores it

    void restore() { std::memcpy(src.pixels.data(), original.data(), original.size()); }
};

Image make_image(Size size, int32_t format, uint32_t seed) {
    Image im;
    im.width = size.width;
    im.height = size.height;
    im.format = format;
    im.bytes_per_pixel = bytes_for(format);
    im.pixels.resize(size_t(size.width) * size.height * im.bytes_per_pixel);
    std::mt19937 rng(seed);
    for (auto& b : im.pixels) b = static_cast<uint8_t>(rng());
    im.info.Pitch = size.width * im.bytes_per_pixel;
    im.info.DataAdress = reinterpret_cast<uintptr_t>(im.pixels.data());
    im.info.Width = size.width;
    im.info.Height = size.height;
    im.info.Depth = im.bytes_per_pixel * 8;
    im.info.Format = format;
    return im;
}

Pair& images(Size size, int32_t format) {
    static std::map<std::tuple<int32_t, int32_t, int32_t>, std::unique_ptr<Pair>> cache;
    auto& slot = cache[{size.width, size.height, format}];
    if (!slot) {
        slot = std::make_unique<Pair>();
        slot->src = make_image(size, format, 1);
        slot->dst = make_image(size, format, 2);
        slot->original = slot->src.pixels;
    }
    return *slot;
}

std::string image_label(Size size, int32_t format) {
    return std::to_string(size.width) + "x" + std::to_string(size.height) + "/" +
           std::to_string(bytes_for(format)) + "B";
}

// Seconds per iteration of every finished benchmark, by name.
std::map<std::string, double>& times() {
    static std::map<std::string, double> t;
    return t;
}

class Collector : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.iterations == 0) continue;
            times()[run.run_name.function_name] = run.real_accumulated_time / double(run.iterations);
            std::fputc('.', stderr);
        }
    }
    void Finalize() override { std::fputc('\n', stderr); }
};

std::string key(const std::string& what, Size size, int32_t format, bool in_place) {
    return what + "/" + image_label(size, format) + (in_place ? "/in-place" : "/to-dest");
}

void register_all() {
    for (const Size size : kSizes) {
        for (const int32_t format : kFormats) {
            benchmark::RegisterBenchmark(key("memcpy", size, format, false).c_str(),
                                         [size, format](benchmark::State& state) {
                                             Pair& p = images(size, format);
                                             for (auto _ : state) {
                                                 std::memcpy(p.dst.pixels.data(), p.src.pixels.data(),
                                                             p.src.bytes());
                                                 benchmark::ClobberMemory();
                                             }
                                         })
                ->UseRealTime();
            for (const bool in_place : {true, false}) {
                for (const Peer& peer : peers()) {
                    if (!peer.bytes_per_pixel.empty() &&
                        std::find(peer.bytes_per_pixel.begin(), peer.bytes_per_pixel.end(),
                                  bytes_for(format)) == peer.bytes_per_pixel.end())
                        continue;
                    benchmark::RegisterBenchmark(key(peer.name, size, format, in_place).c_str(),
                                                 [size, format, in_place, &peer](benchmark::State& state) {
                                                     Pair& p = images(size, format);
                                                     p.restore();
                                                     for (auto _ : state) {
                                                         peer.call(p.src, in_place ? nullptr : &p.dst);
                                                         benchmark::ClobberMemory();
                                                     }
                                                 })
                        ->UseRealTime();
                }
                for (const Operation& op : operations()) {
                    benchmark::RegisterBenchmark(key(op.name, size, format, in_place).c_str(),
                                                 [size, format, in_place, &op](benchmark::State& state) {
                                                     Pair& p = images(size, format);
                                                     p.restore();
                                                     for (auto _ : state) {
                                                         benchmark::DoNotOptimize(
                                                             op.call(&p.src.info, in_place ? nullptr : &p.dst.info));
                                                         benchmark::ClobberMemory();
                                                     }
                                                 })
                        ->UseRealTime();
                }
            }
        }
    }
}

// The other's time over ours, measured in alternation. On a shared host the machine's state
// drifts within seconds, so two benchmarks run one after the other can see different
// machines; here each round times a batch of ours and a batch of theirs back to back, in
// turn first and second, and the median of the rounds' ratios is taken. Each batch runs
// at least ~2 ms, after one call that is not timed (for in-place runs `reset` first puts
// the source back, as the benchmark loop does once).
double alternated_ratio(const std::function<void()>& ours, double ours_seconds, const std::function<void()>& theirs,
                        double theirs_seconds, const std::function<void()>& reset) {
    constexpr int kRounds = 15;
    constexpr double kBatchSeconds = 0.002;
    const auto calls_for = [](double seconds) { return std::max(1, int(std::ceil(kBatchSeconds / seconds))); };
    const int ours_calls = calls_for(ours_seconds), theirs_calls = calls_for(theirs_seconds);
    const auto batch = [&](const std::function<void()>& f, int calls) {
        reset();
        f();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < calls; ++i) f();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / calls;
    };
    std::vector<double> ratios;
    for (int round = 0; round < kRounds; ++round) {
        double mine, other;
        if (round % 2 == 0) {
            mine = batch(ours, ours_calls);
            other = batch(theirs, theirs_calls);
        } else {
            other = batch(theirs, theirs_calls);
            mine = batch(ours, ours_calls);
        }
        ratios.push_back(other / mine);
    }
    std::nth_element(ratios.begin(), ratios.begin() + kRounds / 2, ratios.end());
    return ratios[kRounds / 2];
}

void print_table() {
    std::printf("\n%-22s %-16s %-9s %10s %12s %12s  %s\n", "operation", "image", "path", "Mpix/s",
                "time/memcpy", "alternated", "peer time/time, alternated");
    for (const Operation& op : operations()) {
        for (const Size size : kSizes) {
            for (const int32_t format : kFormats) {
                for (const bool in_place : {true, false}) {
                    const auto t = times().find(key(op.name, size, format, in_place));
                    if (t == times().end()) continue;
                    Pair& images_here = images(size, format);
                    const auto ours = [&] {
                        benchmark::DoNotOptimize(
                            op.call(&images_here.src.info, in_place ? nullptr : &images_here.dst.info));
                        benchmark::ClobberMemory();
                    };
                    const auto reset = [&] {
                        if (in_place) images_here.restore();
                    };
                    const double pixels = double(size.width) * size.height;
                    std::printf("%-22s %-16s %-9s %10.0f", op.name.c_str(), image_label(size, format).c_str(),
                                in_place ? "in place" : "to dest", pixels / t->second / 1e6);
                    const auto m = times().find(key("memcpy", size, format, false));
                    if (m != times().end()) {
                        const auto copy = [&] {
                            std::memcpy(images_here.dst.pixels.data(), images_here.src.pixels.data(),
                                        images_here.src.bytes());
                            benchmark::ClobberMemory();
                        };
                        std::printf(" %12.2f %12.2f", t->second / m->second,
                                    1 / alternated_ratio(ours, t->second, copy, m->second, reset));
                    } else {
                        std::printf(" %12s %12s", "-", "-");
                    }
                    if (!op.peer.empty()) {
                        const auto p = times().find(key(op.peer, size, format, in_place));
                        const auto peer = std::find_if(peers().begin(), peers().end(),
                                                       [&](const Peer& q) { return q.name == op.peer; });
                        if (p != times().end() && peer != peers().end()) {
                            const auto theirs = [&] {
                                peer->call(images_here.src, in_place ? nullptr : &images_here.dst);
                                benchmark::ClobberMemory();
                            };
                            std::printf("  %.2f, %.2f (%s)", p->second / t->second,
                                        alternated_ratio(ours, t->second, theirs, p->second, reset),
                                        op.peer.c_str());
                        }
                    }
                    std::printf("\n");
                }
            }
        }
    }
    std::printf("\nbaselines, Mpix/s:\n");
    for (const Size size : kSizes) {
        for (const int32_t format : kFormats) {
            const double pixels = double(size.width) * size.height;
            const auto m = times().find(key("memcpy", size, format, false));
            std::printf("  %-16s memcpy %8.0f", image_label(size, format).c_str(),
                        m == times().end() ? 0.0 : pixels / m->second / 1e6);
            for (const Peer& peer : peers()) {
                for (const bool in_place : {true, false}) {
                    const auto p = times().find(key(peer.name, size, format, in_place));
                    if (p != times().end())
                        std::printf("   %s %s %8.0f", peer.name.c_str(), in_place ? "in place" : "to dest",
                                    pixels / p->second / 1e6);
                }
            }
            std::printf("\n");
        }
    }
}

}  // namespace

void add_operations(const Operation* first, size_t count) {
    operations().insert(operations().end(), first, first + count);
}

void add_peers(const Peer* first, size_t count) { peers().insert(peers().end(), first, first + count); }

double seconds_of(const std::string& benchmark_name) {
    const auto t = times().find(benchmark_name);
    return t == times().end() ? 0.0 : t->second;
}

std::vector<std::function<void()>>& tables() {
    static std::vector<std::function<void()>> list;
    return list;
}

void add_table(std::function<void()> print) { tables().push_back(std::move(print)); }

}  // namespace qkbench

int main(int argc, char** argv) {
    qkbench::register_all();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    qkbench::Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    qkbench::print_table();
    for (const auto& print : qkbench::tables()) print();
    return 0;
}
