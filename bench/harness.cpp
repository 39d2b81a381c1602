// Registers one benchmark per operation x image x path (and per peer and memcpy), times
// them, and prints the times as one table. The timing is the harness's own, so that the
// same program builds for every target, the 32-bit DLL under Wine included.
#include "harness.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <string_view>
#include <tuple>

namespace qkbench {
namespace {

// Operations and peers collect in registries, which main expands into named benchmarks for the
// fixed image sizes and formats. Each selected benchmark is timed and its seconds per iteration
// stored under its name; the tables then find results by building the same name again. Images are
// cached and shared between the benchmarks and the later alternated measurements. Registration
// must be finished before the expansion, because the benchmark closures keep references to the
// registry elements, and printing has to follow the timing.
struct Size {
    int32_t width;
    int32_t height;
};
constexpr Size kSizes[] = {{640, 480}, {1920, 1080}, {3840, 2160}};
constexpr int32_t kFormats[] = {QK_FORMAT_555, QK_FORMAT_24, QK_FORMAT_32};

// Any format other than the 24-bit and 32-bit ones counts as 2 bytes per pixel.
int bytes_for(int32_t format) { return format == QK_FORMAT_24 ? 3 : format == QK_FORMAT_32 ? 4 : 2; }

// The list is a function-local static, built on the first call, so registration from another
// file's static initialiser works whatever order the files are initialised in. The other
// registries here follow the same pattern.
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
    Bytes original;  // src as made: in-place runs change src, every run starts from a copy of it

    // Puts back the source only; the destination keeps whatever the last run wrote. The sizes
    // agree because original is a copy of the source pixels.
    void restore() { std::memcpy(src.pixels.data(), original.data(), original.size()); }
};

// The same seed gives the same pixels in every run of the program, so timings that depend on the
// data stay comparable. The buffer must have its final size before packed_info takes its address;
// resizing it later could leave info pointing at freed memory.
Image make_image(Size size, int32_t format, uint32_t seed) {
    Image im;
    im.width = size.width;
    im.height = size.height;
    im.format = format;
    im.bytes_per_pixel = bytes_for(format);
    im.pixels.resize(size_t(size.width) * size.height * im.bytes_per_pixel);
    std::mt19937 rng(seed);
    for (auto& b : im.pixels) b = static_cast<uint8_t>(rng());
    im.info = packed_info(im.pixels.data(), size.width, size.height, format, im.bytes_per_pixel);
    return im;
}

// An empty slot means the pair has not been made yet. Nothing is evicted, so the returned
// reference stays valid to the end of the run, at a cost in memory: a 3840x2160 pair with 4 bytes
// per pixel holds three buffers of about 33 MB each.
Pair& images(Size size, int32_t format) {
    static std::map<std::tuple<int32_t, int32_t, int32_t>, std::unique_ptr<Pair>> cache;
    auto& slot = cache[{size.width, size.height, format}];
    if (!slot) {
        slot = std::make_unique<Pair>();
        slot->src = make_image(size, format, 1);
        slot->dst = make_image(size, format, 2);
        // This copy has to be taken before the pair is handed out, while src still holds its first
        // pixels.
        slot->original = slot->src.pixels;
    }
    return *slot;
}

std::string image_label(Size size, int32_t format) {
    return std::to_string(size.width) + "x" + std::to_string(size.height) + "/" + std::to_string(bytes_for(format)) +
           "B";
}

// Seconds per iteration of every finished benchmark, by name.
std::map<std::string, double>& times() {
    static std::map<std::string, double> t;
    return t;
}

struct Benchmark {
    std::string name;
    // Called just before the benchmark is timed, so setup placed in it is spent only on benchmarks
    // that pass the filters.
    std::function<Run()> make;
};

std::vector<Benchmark>& benchmarks() {
    static std::vector<Benchmark> list;
    return list;
}

// Runs the work once, then enough times in a row to last `min_seconds`, and keeps the time
// per iteration of that last run.
double time_of(const std::function<void(int64_t)>& run, double min_seconds) {
    // The untimed call also creates the images on first use, which keeps their generation out of
    // the measurement.
    run(1);
    int64_t n = 1;
    for (;;) {
        const auto start = std::chrono::steady_clock::now();
        run(n);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The cap on n ends the loop for work too short to reach the minimum time, and keeps the
        // multiplication by up to 100 below well inside 64 bits.
        if (seconds >= min_seconds || n >= (int64_t{1} << 40)) return seconds / double(n);
        // Aims 40 % past the minimum so that the next run is likely to be the last. With a minimum
        // of 0.5 s, one iteration of 0.01 s gives a factor of 70 and a run of about 0.7 s. A
        // reading of zero gives no estimate, so the count grows by 100.
        const double grow = seconds > 0 ? 1.4 * min_seconds / seconds : 100.0;
        // A very short first reading is unreliable, hence the limit of 100 per step; n + 1
        // guarantees progress where rounding down would leave n unchanged, as with 1 times 1.4.
        n = std::max(n + 1, int64_t(double(n) * std::min(grow, 100.0)));
    }
}

// Builds names such as porog/1920x1080/3B/in-place. Registration and the tables both go through
// here, so a change of format keeps them in step, but it also changes what the command line
// filters match.
std::string key(const std::string& what, Size size, int32_t format, bool in_place) {
    return what + "/" + image_label(size, format) + (in_place ? "/in-place" : "/to-dest");
}

void register_all() {
    for (const Size size : kSizes) {
        for (const int32_t format : kFormats) {
            add_benchmark(key("memcpy", size, format, false), [size, format](int64_t n) {
                Pair& p = images(size, format);
                for (int64_t i = 0; i < n; ++i) {
                    std::memcpy(p.dst.pixels.data(), p.src.pixels.data(), p.src.bytes());
                    keep_memory();
                }
            });
            for (const bool in_place : {true, false}) {
                for (const Peer& peer : peers()) {
                    if (!peer.bytes_per_pixel.empty() &&
                        std::find(peer.bytes_per_pixel.begin(), peer.bytes_per_pixel.end(), bytes_for(format)) ==
                            peer.bytes_per_pixel.end())
                        continue;
                    add_benchmark(key(peer.name, size, format, in_place), [size, format, in_place, &peer](int64_t n) {
                        Pair& p = images(size, format);
                        p.restore();
                        for (int64_t i = 0; i < n; ++i) {
                            peer.call(p.src, in_place ? nullptr : &p.dst);
                            keep_memory();
                        }
                    });
                }
                for (const Operation& op : operations()) {
                    add_benchmark(key(op.name, size, format, in_place), [size, format, in_place, &op](int64_t n) {
                        Pair& p = images(size, format);
                        p.restore();
                        for (int64_t i = 0; i < n; ++i) {
                            keep(op.call(&p.src.info, in_place ? nullptr : &p.dst.info));
                            keep_memory();
                        }
                    });
                }
            }
        }
    }
}

// The other's time over ours, measured in alternation. On a shared host the machine's state
// drifts within seconds, so two benchmarks run one after the other can see different
// machines; here each round times a batch of ours and a batch of theirs back to back, in
// turn first and second, and the median of the rounds' ratios is taken. Each batch runs
// at least ~2 ms, after `reset` puts the source back, as the benchmark loop does once,
// and one call that is not timed. With `reset_each` (the in-place rows) every call gets
// the source as made, put back untimed, so no call works on an earlier call's result.
double alternated_ratio(const std::function<void()>& ours, double ours_seconds, const std::function<void()>& theirs,
                        double theirs_seconds, const std::function<void()>& reset, bool reset_each) {
    constexpr int kRounds = 15;
    constexpr double kBatchSeconds = 0.002;
    const auto calls_for = [](double seconds) { return std::max(1, int(std::ceil(kBatchSeconds / seconds))); };
    const int ours_calls = calls_for(ours_seconds), theirs_calls = calls_for(theirs_seconds);
    using Clock = std::chrono::steady_clock;
    const auto batch = [&](const std::function<void()>& f, int calls) {
        reset();
        f();
        if (!reset_each) {
            const auto start = Clock::now();
            for (int i = 0; i < calls; ++i) f();
            return std::chrono::duration<double>(Clock::now() - start).count() / calls;
        }
        Clock::duration spent{};
        for (int i = 0; i < calls; ++i) {
            reset();
            const auto start = Clock::now();
            f();
            spent += Clock::now() - start;
        }
        return std::chrono::duration<double>(spent).count() / calls;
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
    std::printf("\n%-22s %-16s %-9s %10s %12s %12s  %s\n", "operation", "image", "path", "Mpix/s", "time/memcpy",
                "alternated", "peer time/time, alternated");
    for (const Operation& op : operations()) {
        for (const Size size : kSizes) {
            for (const int32_t format : kFormats) {
                for (const bool in_place : {true, false}) {
                    const auto t = times().find(key(op.name, size, format, in_place));
                    if (t == times().end()) continue;
                    Pair& images_here = images(size, format);
                    const auto ours = [&] {
                        keep(op.call(&images_here.src.info, in_place ? nullptr : &images_here.dst.info));
                        keep_memory();
                    };
                    // Every batch starts from the source as made: into another buffer as
                    // much as in place, where the in-place batches just before have left
                    // their results in the source; in place, every call does.
                    const auto reset = [&] { images_here.restore(); };
                    const double pixels = double(size.width) * size.height;
                    std::printf("%-22s %-16s %-9s %10.0f", op.name.c_str(), image_label(size, format).c_str(),
                                in_place ? "in place" : "to dest", pixels / t->second / 1e6);
                    const auto m = times().find(key("memcpy", size, format, false));
                    if (m != times().end()) {
                        const auto copy = [&] {
                            std::memcpy(images_here.dst.pixels.data(), images_here.src.pixels.data(),
                                        images_here.src.bytes());
                            keep_memory();
                        };
                        std::printf(" %12.2f %12.2f", t->second / m->second,
                                    1 / alternated_ratio(ours, t->second, copy, m->second, reset, in_place));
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
                                keep_memory();
                            };
                            std::printf("  %.2f, %.2f (%s)", p->second / t->second,
                                        alternated_ratio(ours, t->second, theirs, p->second, reset, in_place),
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

// The elements are copied into the registry, so the caller's array need not outlive the call.
void add_operations(const Operation* first, size_t count) {
    operations().insert(operations().end(), first, first + count);
}

void add_peers(const Peer* first, size_t count) { peers().insert(peers().end(), first, first + count); }

void add_benchmark(const std::string& name, Run run) {
    // Wraps a ready-made Run in a factory; returning a copy lets the factory be called more than
    // once.
    benchmarks().push_back({name, [run = std::move(run)] { return run; }});
}

void add_benchmark(const std::string& name, std::function<Run()> make) {
    benchmarks().push_back({name, std::move(make)});
}

// Returns 0 for a benchmark that did not run, so a caller must test for that before dividing by
// the result.
double seconds_of(const std::string& benchmark_name) {
    const auto t = times().find(benchmark_name);
    return t == times().end() ? 0.0 : t->second;
}

std::vector<std::function<void()>>& tables() {
    static std::vector<std::function<void()>> list;
    return list;
}

// The printers run in the order they were added, after all timing and the main table, so they can
// read results through seconds_of.
void add_table(std::function<void()> print) { tables().push_back(std::move(print)); }

}  // namespace qkbench

// --benchmark_filter=REGEX (a search in each benchmark's name; given more than once, a
// benchmark runs where every one of them matches), --benchmark_min_time=S (seconds each
// benchmark runs at least, 0.5 by default; a trailing "s" is allowed) and
// --benchmark_list_tests (print the names that would run, one a line, and run nothing).
int main(int argc, char** argv) {
    std::vector<std::regex> filters;
    bool list_only = false;
    double min_seconds = 0.5;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const auto value = [&](std::string_view flag) -> const char* {
            return arg.substr(0, flag.size()) == flag ? argv[i] + flag.size() : nullptr;
        };
        if (const char* f = value("--benchmark_filter=")) {
            filters.emplace_back(f);
        } else if (const char* t = value("--benchmark_min_time=")) {
            min_seconds = std::atof(t);
        } else if (arg == "--benchmark_list_tests") {
            list_only = true;
        } else {
            std::fprintf(stderr,
                         "usage: qkimage_bench [--benchmark_filter=REGEX]... [--benchmark_min_time=SECONDS] "
                         "[--benchmark_list_tests]\n");
            return 1;
        }
    }
    qkbench::register_all();
    const auto wanted = [&](const std::string& name) {
        return std::all_of(filters.begin(), filters.end(),
                           [&](const std::regex& f) { return std::regex_search(name, f); });
    };
    if (list_only) {
        for (const auto& b : qkbench::benchmarks())
            if (wanted(b.name)) std::printf("%s\n", b.name.c_str());
        return 0;
    }
    for (const auto& b : qkbench::benchmarks()) {
        if (!wanted(b.name)) continue;
        qkbench::times()[b.name] = qkbench::time_of(b.make(), min_seconds);
        std::fputc('.', stderr);
    }
    std::fputc('\n', stderr);
    qkbench::print_table();
    for (const auto& print : qkbench::tables()) print();
    return 0;
}
