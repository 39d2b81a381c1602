// Calls on several threads: every operation at 1920x1080, 3840x2160 and 7680x4320 in each
// pixel size, in place and into a destination, with 1, 2, 4 and 8 threads, and OpenCV's
// nearest peer with its default threads where it is installed; the per-call cost of
// small regions with 8 threads against 1; and, for choosing kMinBandPixels, two bands on
// two threads against one thread by band size, with the workers awake and asleep.
//
//   cmake --build --preset linux --target qkimage_threads_bench && build/linux/bin/qkimage_threads_bench
//   options: --sizes 1080p,4k,8k  --ops not,porog,...  --formats 2,3,4  --threads 1,2,4,8
//            --rounds N  --only table|percall|split
//
// A program of its own, linked with the library's objects, so that it can set the threads
// between rows (the setting is otherwise read once). Every figure is a ratio measured in
// alternation: each round times a batch of every configuration back to back, in turn
// starting with another, and the median of the rounds' ratios is given, which a shared
// machine's changing load disturbs far less than times taken minutes apart.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/harness.h"
#include "bench/opencv_peers.h"
#include "platform/pool.h"
#include "qkimage.h"

#if defined(QK_BENCH_OPENCV)
#include <opencv2/core.hpp>
#endif
#if defined(QK_BENCH_OPENCV_IMGPROC)
#include <opencv2/imgproc.hpp>
#endif

namespace {

using Clock = std::chrono::steady_clock;

// Measures how calls gain from threads, as ratios between configurations timed in turn. main reads
// the options and runs the chosen parts; the table and the per-call part describe each thread
// count, or peer, as a setup and a call, and hand them to one routine that sizes the batches,
// rotates the order and takes medians. The band-size part has its own loop, because it times
// single calls. The thread count and band sizes are settings of the library that last from one
// call to the next, so each measurement sets what it needs first.
struct Options {
    std::vector<std::string> sizes{"1080p", "4k", "8k"};
    std::vector<std::string> ops;  // empty: all
    std::vector<int> formats{2, 3, 4};
    std::vector<int> threads{1, 2, 4, 8};
    int rounds = 7;
    std::string only;
};

// Empty text gives an empty list, and a comma at the end adds no item: "2,3," becomes 2 and 3. For
// the operations an empty list means no filter.
std::vector<std::string> split_list(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');) out.push_back(item);
    return out;
}

// One picture in one format: source, destination, and the source as made, which every
// batch starts from (in-place calls change the source).
struct Picture {
    int32_t width = 0, height = 0, bytes = 0, format = 0;
    qkbench::Bytes source, destination, original;  // on cache-line boundaries, as the main benchmark's
    BufferInfo source_info{}, destination_info{};

    // The format code equals the byte count except for 2-byte pixels, which are format 1. The
    // records are taken last because they store the buffers' addresses, and a later resize could
    // move the pixels away from them. The fixed seed gives the same picture in every run.
    Picture(int32_t w, int32_t h, int b) : width(w), height(h), bytes(b), format(b == 2 ? 1 : b) {
        const size_t size = size_t(w) * size_t(h) * size_t(b);
        source.resize(size);
        destination.resize(size);
        std::mt19937 rng(1);
        for (auto& v : source) v = static_cast<uint8_t>(rng());
        for (auto& v : destination) v = static_cast<uint8_t>(rng());
        original = source;
        source_info = info_of(source);
        destination_info = info_of(destination);
    }
    BufferInfo info_of(const qkbench::Bytes& pixels) const {
        return qkbench::packed_info(pixels.data(), width, height, format, bytes);
    }
    // Copies into the existing buffer, so the address in source_info stays valid.
    void restore() { std::memcpy(source.data(), original.data(), original.size()); }
};

enum class Peer { None, BitwiseNot, Lut, CvtColor, Transform, Resize };

struct Operation {
    const char* name;
    std::function<int32_t(const BufferInfo*, const BufferInfo*)> call;
    Peer peer;
};

constexpr float kMix[3][3] = {{0.393f, 0.769f, 0.189f}, {0.349f, 0.686f, 0.168f}, {0.272f, 0.534f, 0.131f}};

// Replacement with the new colour the search colour, so that on the in-place path the
// share of pixels inside (about 1 % or 25 % of uniformly random ones) holds over calls.
const Operation kOperations[] = {
    {"not", [](const BufferInfo* s, const BufferInfo* d) { return qk_image_not(s, d); }, Peer::BitwiseNot},
    {"porog", [](const BufferInfo* s, const BufferInfo* d) { return qk_image_porog(s, 100, 128, 200, d); }, Peer::Lut},
    {"shr_add", [](const BufferInfo* s, const BufferInfo* d) { return qk_image_shr_add(s, 1, 2, 3, 10, 20, -30, d); },
     Peer::Lut},
    {"shl_add", [](const BufferInfo* s, const BufferInfo* d) { return qk_image_shl_add(s, 1, 0, 2, -5, 7, 3, d); },
     Peer::Lut},
    {"shr_multiply",
     [](const BufferInfo* s, const BufferInfo* d) { return qk_image_shr_multiply(s, 2, 1, 0, 1, 3, -1, d); },
     Peer::Lut},
    {"multiply", [](const BufferInfo* s, const BufferInfo* d) { return qk_image_multiply(s, 0.5f, 1.25f, 1.5f, d); },
     Peer::Lut},
    {"reduce", [](const BufferInfo* s, const BufferInfo* d) { return qk_image_reduce(s, 16, 32, 64, d); }, Peer::Lut},
    {"quadrat", [](const BufferInfo* s, const BufferInfo* d) { return qk_image_quadrat(s, d); }, Peer::Lut},
    {"quadrat2", [](const BufferInfo* s, const BufferInfo* d) { return qk_image_quadrat2(s, d); }, Peer::Lut},
    {"vpadina", [](const BufferInfo* s, const BufferInfo* d) { return qk_image_vpadina(s, 90, 180, 45, d); },
     Peer::Lut},
    {"vystup", [](const BufferInfo* s, const BufferInfo* d) { return qk_image_vystup(s, 90, 180, 45, d); }, Peer::Lut},
    {"izgib", [](const BufferInfo* s, const BufferInfo* d) { return qk_image_izgib(s, 90, 180, 45, d); }, Peer::Lut},
    {"monochrome",
     [](const BufferInfo* s, const BufferInfo* d) { return qk_image_monochrome(s, 0.299f, 0.587f, 0.114f, d); },
     Peer::CvtColor},
    {"lintform",
     [](const BufferInfo* s, const BufferInfo* d) {
         return qk_image_lintform(s, kMix[0][0], kMix[0][1], kMix[0][2], kMix[1][0], kMix[1][1], kMix[1][2], kMix[2][0],
                                  kMix[2][1], kMix[2][2], d);
     },
     Peer::Transform},
    {"zamena 1%",
     [](const BufferInfo* s, const BufferInfo* d) {
         return qk_image_zamena(s, 128, 128, 128, 128, 128, 128, 34.2f, d);
     },
     Peer::None},
    {"zamena 25%",
     [](const BufferInfo* s, const BufferInfo* d) {
         return qk_image_zamena(s, 128, 128, 128, 128, 128, 128, 100.0f, d);
     },
     Peer::None},
};

// --- the peers ---------------------------------------------------------------------

#if defined(QK_BENCH_OPENCV)
cv::Mat mat_of(qkbench::Bytes& pixels, const Picture& p) {
    // Two-byte pixels are given as two 8-bit channels, the form in which cvtColor's 555
    // conversions take them.
    const int type = p.bytes == 2 ? CV_8UC2 : p.bytes == 3 ? CV_8UC3 : CV_8UC4;
    return cv::Mat(p.height, p.width, type, pixels.data());
}

// Turns kMix round in both directions, so that its first colour meets the third channel in memory:
// kMix[0][0], 0.393, lands at (2, 2), and kMix[0][2], 0.189, at (2, 0). With four channels the 1
// at (3, 3) and the zeros around it carry the fourth channel through unchanged.
cv::Mat transform_matrix(int channels) {
    cv::Mat m = cv::Mat::zeros(channels, channels, CV_32F);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m.at<float>(2 - i, 2 - j) = kMix[i][j];
    if (channels == 4) m.at<float>(3, 3) = 1.0f;
    return m;
}
#endif

const char* peer_name(Peer peer) {
    switch (peer) {
        case Peer::BitwiseNot:
            return "cv::bitwise_not";
        case Peer::Lut:
            return "cv::LUT";
        case Peer::CvtColor:
            return "cv::cvtColor x2";
        case Peer::Transform:
            return "cv::transform";
        case Peer::Resize:
            return "cv::resize";
        default:
            return "";
    }
}

// The peer's work on the picture, or an empty function where there is none for the pixel size.
std::function<void()> peer_call(Peer peer, Picture& p, bool in_place) {
#if defined(QK_BENCH_OPENCV)
    // The returned functions hold p by reference and look up its buffers on each call, so the
    // picture must outlive them. In place, source and target are the same pixels.
    const auto target = [&p, in_place]() -> qkbench::Bytes& { return in_place ? p.source : p.destination; };
    switch (peer) {
        case Peer::BitwiseNot:
            return [&p, target] {
                // Channels play no part in a bitwise not, so a row is taken as plain bytes: 1920
                // pixels of 3 bytes become 5760 columns.
                const int columns = p.width * p.bytes;
                cv::Mat s(p.height, columns, CV_8UC1, p.source.data()), d(p.height, columns, CV_8UC1, target().data());
                cv::bitwise_not(s, d);
            };
        case Peer::Lut:
            // cv::LUT looks up whole bytes, but the 5-bit channels of a 2-byte pixel do not lie on
            // byte boundaries, so there is no comparable work and the row goes without a peer.
            if (p.bytes == 2) return {};
            return [&p, target] {
                cv::Mat s = mat_of(p.source, p), d = mat_of(target(), p);
                cv::LUT(s, qkbench::lut_for(p.bytes), d);
            };
        case Peer::Transform:
            if (p.bytes == 2) return {};
            return [&p, target] {
                // Built on the first call and then kept; batch makes one untimed call before it
                // starts the clock, so this cost stays out of the figures.
                static const cv::Mat m3 = transform_matrix(3), m4 = transform_matrix(4);
                cv::Mat s = mat_of(p.source, p), d = mat_of(target(), p);
                cv::transform(s, d, p.bytes == 3 ? m3 : m4);
            };
#if defined(QK_BENCH_OPENCV_IMGPROC)
        case Peer::CvtColor:
            return [&p, target] {
                // Kept between calls so that cvtColor allocates it again only when the picture's
                // size changes, which falls in an untimed call. Two conversions are needed because
                // the result must have the source's pixel size again, not one byte of grey.
                static cv::Mat grey;
                cv::Mat s = mat_of(p.source, p), d = mat_of(target(), p);
                if (p.bytes == 2) {
                    cv::cvtColor(s, grey, cv::COLOR_BGR5552GRAY);
                    cv::cvtColor(grey, d, cv::COLOR_GRAY2BGR555);
                } else if (p.bytes == 3) {
                    cv::cvtColor(s, grey, cv::COLOR_BGR2GRAY);
                    cv::cvtColor(grey, d, cv::COLOR_GRAY2BGR);
                } else {
                    cv::cvtColor(s, grey, cv::COLOR_BGRA2GRAY);
                    cv::cvtColor(grey, d, cv::COLOR_GRAY2BGRA);
                }
            };
#endif
        // Peer::None ends here, and so does Peer::Resize, whose call needs a second picture and is
        // built in run_table. Without imgproc, CvtColor comes here too. The caller tests the empty
        // function and leaves out the peer's columns.
        default:
            return {};
    }
#else
    (void)peer, (void)p, (void)in_place;
    return {};
#endif
}

// --- timing ------------------------------------------------------------------------

// Seconds per call of a batch of `calls` after one call that is not timed.
double batch(const std::function<void()>& call, int calls, const std::function<void()>& reset) {
    // One reset serves the whole batch: with calls at 3 the operation runs four times after it,
    // and in place each run works on the result of the one before. Neither the reset nor the first
    // call is timed, so the copying and the first touch of the data do not count.
    reset();
    call();
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i) call();
    return std::chrono::duration<double>(Clock::now() - start).count() / calls;
}

// A configuration: how to set up (the threads) and what to call.
struct Config {
    // Runs before each batch, since the thread count set for the previous configuration is
    // otherwise still in force.
    std::function<void()> setup;
    std::function<void()> call;
};

// The median over rounds of each configuration's time and of config 0's time over its;
// each round times every configuration once, starting with another one in turn.
struct Timings {
    std::vector<double> seconds;  // median per call
    std::vector<double> speedup;  // median of config 0's time / this one's, per round
};

// Sorts its own copy, so the caller's order is kept. An even count gives the upper of the two
// middle values: 1, 2, 3, 4 yields 3. An empty list yields 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Needs at least one configuration, and the one at index 0 is the baseline for all ratios. Results
// come back in the order of configs, whatever order they were timed in.
Timings alternate(const std::vector<Config>& configs, int rounds, double batch_seconds,
                  const std::function<void()>& reset) {
    const size_t n = configs.size();
    std::vector<int> calls(n);
    for (size_t c = 0; c < n; ++c) {
        configs[c].setup();
        const double once = batch(configs[c].call, 1, reset);
        // Sizes each batch by one trial call, so that slow and fast configurations are timed for
        // about equally long: 3 ms a call and a 20 ms batch give 7 calls. The floor of 1 ns
        // prevents division by zero when the clock shows no difference, and keeps the count at 20
        // million or less for a 20 ms batch.
        calls[c] = std::max(1, int(std::ceil(batch_seconds / std::max(once, 1e-9))));
    }
    std::vector<std::vector<double>> times(n), ratios(n);
    for (int r = 0; r < rounds; ++r) {
        std::vector<double> t(n);
        for (size_t k = 0; k < n; ++k) {
            // With three configurations, round 0 goes 0, 1, 2 and round 1 goes 1, 2, 0, so none is
            // favoured by its place in the round. The time is stored under c, not k, which keeps
            // the results in the caller's order.
            const size_t c = (k + size_t(r)) % n;
            configs[c].setup();
            t[c] = batch(configs[c].call, calls[c], reset);
        }
        for (size_t c = 0; c < n; ++c) {
            times[c].push_back(t[c]);
            // Taken within the round, where both times saw much the same machine load; the median
            // of these ratios need not equal the ratio of the median times. A baseline of 8 ms
            // against 2 ms gives 4, so above 1 means faster than configuration 0.
            ratios[c].push_back(t[0] / t[c]);
        }
    }
    Timings out;
    for (size_t c = 0; c < n; ++c) {
        out.seconds.push_back(median(times[c]));
        out.speedup.push_back(median(ratios[c]));
    }
    return out;
}

// The three averages Linux keeps in this file; where it cannot be opened the strings stay empty
// and only the two spaces are returned.
std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

std::string time_of_day() {
    const std::time_t now = std::time(nullptr);
    char text[32];
    std::strftime(text, sizeof text, "%H:%M:%S UTC", std::gmtime(&now));
    return text;
}

void stamp(const char* what) {
    std::printf("%s %s, load average %s\n", what, time_of_day().c_str(), load_average().c_str());
    std::fflush(stdout);
}

// A name matches by its first word or as a whole: "zamena" picks both the 1% and the 25% row,
// "zamena 1%" just the one. A name without a space is its own first word.
bool wanted(const Options& o, const std::string& name) {
    if (o.ops.empty()) return true;
    const std::string word = name.substr(0, name.find(' '));
    return std::find(o.ops.begin(), o.ops.end(), word) != o.ops.end() ||
           std::find(o.ops.begin(), o.ops.end(), name) != o.ops.end();
}

struct Size {
    const char* name;
    int32_t width, height;
};
constexpr Size kSizes[] = {{"1080p", 1920, 1080}, {"4k", 3840, 2160}, {"8k", 7680, 4320}};

// --- the table -----------------------------------------------------------------------

void print_header(const Options& o) {
    std::printf("\n%-13s %-16s %-8s %9s", "operation", "image", "path", "1 thr ms");
    for (const int t : o.threads)
        if (t != 1) std::printf("  x%-4d", t);
    std::printf("   peer (default threads)  peer ms  peer x  ours@%d/peer\n", o.threads.back());
}

void table_row(const Options& o, const std::string& name, const Size& size, Picture& p, bool in_place,
               const std::function<void()>& ours, const std::function<void()>& peer, const char* peer_label) {
    std::vector<Config> configs;
    for (const int t : o.threads) configs.push_back({[t] { qk::set_thread_count(t); }, ours});
    if (peer) configs.push_back({[] {}, peer});
    // from the source as made on both paths: the in-place row before this one left its
    // results there
    const auto reset = [&p] { p.restore(); };
    const Timings m = alternate(configs, o.rounds, 0.02, reset);
    std::printf("%-13s %-16s %-8s %9.2f", name.c_str(),
                (std::string(size.name) + " " + std::to_string(p.bytes) + "B").c_str(),
                in_place ? "in place" : "to dest", m.seconds[0] * 1e3);
    for (size_t i = 1; i < o.threads.size(); ++i) std::printf("  %5.2f", m.speedup[i]);
    if (peer) {
        const size_t last = o.threads.size() - 1, peer_at = o.threads.size();
        std::printf("   %-22s %8.2f %6.2f  %6.2f", peer_label, m.seconds[peer_at] * 1e3, m.speedup[peer_at],
                    m.seconds[peer_at] / m.seconds[last]);
    }
    std::printf("\n");
    std::fflush(stdout);
}

// memcpy of the picture's bytes in bands of rows on the pool, as the library's calls go:
// what the machine's memory allows the threads.
struct CopyBands {
    const uint8_t* from;
    uint8_t* to;
    size_t row_bytes;
    int32_t rows, bands;

    // Static with an untyped pointer, so that it can be passed to run_bands as a plain function. A
    // band ends where the next one starts, so the bands share out the rows without gaps or
    // overlap. They write separate parts of the destination and need no lock.
    static void band(const void* self, int32_t b) {
        const CopyBands& c = *static_cast<const CopyBands*>(self);
        const int32_t first = qk::band_start(c.rows, c.bands, b), end = qk::band_start(c.rows, c.bands, b + 1);
        std::memcpy(c.to + size_t(first) * c.row_bytes, c.from + size_t(first) * c.row_bytes,
                    size_t(end - first) * c.row_bytes);
    }
};

void run_table(const Options& o) {
#if defined(QK_BENCH_OPENCV)
    std::printf("OpenCV %s with its default %d threads\n", CV_VERSION, cv::getNumThreads());
#else
    std::printf("OpenCV not found: no peers\n");
#endif
    std::printf(
        "speed-ups xN: the 1-thread time over the N-thread time; peer x: the 1-thread time over the\n"
        "peer's; ours@N/peer: the peer's time over ours on the most threads (above 1: ours is faster)\n");
    print_header(o);
    for (const Size& size : kSizes) {
        if (std::find(o.sizes.begin(), o.sizes.end(), size.name) == o.sizes.end()) continue;
        for (const int bytes : o.formats) {
            Picture p(size.width, size.height, bytes);
            if (wanted(o, "memcpy")) {
                const auto copy = [&p] {
                    const int64_t pixels = int64_t{p.width} * p.height;
                    const CopyBands c{p.source.data(), p.destination.data(), size_t(p.width) * size_t(p.bytes),
                                      p.height, qk::band_count(pixels, p.height)};
                    qk::run_bands(c.bands, pixels, &CopyBands::band, &c);
                };
                table_row(o, "memcpy", size, p, false, copy, {}, "");
            }
            for (const Operation& op : kOperations) {
                if (!wanted(o, op.name)) continue;
                for (const bool in_place : {true, false}) {
                    const BufferInfo* s = &p.source_info;
                    const BufferInfo* d = in_place ? nullptr : &p.destination_info;
                    const auto ours = [&op, s, d] { op.call(s, d); };
                    table_row(o, op.name, size, p, in_place, ours, peer_call(op.peer, p, in_place), peer_name(op.peer));
                }
            }
            if (wanted(o, "scale")) {
                // enlarged 2x from half the size into a destination; reduced 2x in place
                Picture half(size.width / 2, size.height / 2, bytes);
                const auto into = [&half, &p] {
                    qk_image_scale(&half.source_info, 0, 0, 0, 0, &p.destination_info, 0);
                };
                std::function<void()> resize;
#if defined(QK_BENCH_OPENCV_IMGPROC)
                resize = [&half, &p] {
                    const int type = p.bytes == 2 ? CV_16UC1 : p.bytes == 3 ? CV_8UC3 : CV_8UC4;
                    cv::Mat s(half.height, half.width, type, half.source.data());
                    cv::Mat d(p.height, p.width, type, p.destination.data());
                    cv::resize(s, d, d.size(), 0, 0, cv::INTER_NEAREST);
                };
#endif
                table_row(o, "scale 2x up", size, p, false, into, resize, "cv::resize nearest");
                const BufferInfo* s = &p.source_info;
                const auto down = [s, &p] { qk_image_scale(s, 0, 0, p.width / 2, p.height / 2, nullptr, 0); };
                table_row(o, "scale 2x down", size, p, true, down, {}, "");
            }
        }
    }
}

// --- per call ------------------------------------------------------------------------

void run_percall(const Options& o) {
    std::printf(
        "\nper call, in place, 1x1 and 16x16 regions: ns per call with 1 thread, and the time with %d\n"
        "threads over the time with 1 (the region never splits; what is left is the cost of asking)\n",
        o.threads.back());
    std::printf("%-13s %-10s %10s %10s\n", "operation", "region", "ns", "ratio");
    for (const int side : {1, 16}) {
        for (const int bytes : {3, 2}) {
            Picture p(side, side, bytes);
            std::vector<std::pair<std::string, std::function<void()>>> calls;
            for (const Operation& op : kOperations) {
                if (!wanted(o, op.name)) continue;
                const BufferInfo* s = &p.source_info;
                calls.push_back({op.name, [&op, s] { op.call(s, nullptr); }});
            }
            if (wanted(o, "scale")) {
                const BufferInfo* s = &p.source_info;
                calls.push_back({"scale", [s] { qk_image_scale(s, 0, 0, 0, 0, nullptr, 0); }});
            }
            for (const auto& [name, call] : calls) {
                const int most = o.threads.back();
                const std::vector<Config> configs = {{[] { qk::set_thread_count(1); }, call},
                                                     {[most] { qk::set_thread_count(most); }, call}};
                const Timings m = alternate(configs, std::max(o.rounds, 9), 0.002, [&p] { p.restore(); });
                std::printf(
                    "%-13s %-10s %10.1f %10.3f\n", name.c_str(),
                    (std::to_string(side) + "x" + std::to_string(side) + " " + std::to_string(bytes) + "B").c_str(),
                    m.seconds[0] * 1e9, m.seconds[1] / m.seconds[0]);
                std::fflush(stdout);
            }
        }
    }
}

// --- band size -----------------------------------------------------------------------

// Two bands of `band` pixels each on two threads against the whole on one, rows of 1024
// pixels: awake (calls back to back, the worker spinning between them) and asleep (a
// pause of 5 ms before each call, so that the worker has gone to sleep).
void run_split(const Options& o) {
    std::printf(
        "\nband size: one call of two bands on two threads against one thread (time on one over time on\n"
        "two), calls back to back (awake) and after 5 ms of nothing (asleep)\n");
    const int64_t bands[] = {8192, 16384, 32768, 65536, 131072, 262144, 524288, 1048576, 2097152};
    std::printf("%-13s %-4s", "operation", "px");
    for (const int64_t b : bands) std::printf(" %7lldk", static_cast<long long>(b / 1024));
    std::printf("\n");
    const char* names[] = {"not", "porog", "shr_add", "monochrome", "zamena 1%", "vpadina"};
    for (const char* name : names) {
        if (!wanted(o, name)) continue;
        const Operation* op = nullptr;
        for (const Operation& candidate : kOperations)
            if (std::string(candidate.name) == name) op = &candidate;
        for (const int bytes : o.formats) {
            for (const bool asleep : {false, true}) {
                std::printf("%-13s %dB %s", name, bytes, asleep ? "asleep" : "awake ");
                for (const int64_t band : bands) {
                    Picture p(1024, int32_t(2 * band / 1024), bytes);
                    const BufferInfo* s = &p.source_info;
                    const BufferInfo* d = &p.destination_info;
                    const auto call = [op, s, d, asleep] {
                        if (asleep) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                        const auto start = Clock::now();
                        op->call(s, d);
                        return std::chrono::duration<double>(Clock::now() - start).count();
                    };
                    // each sample: one call on each configuration, timed on its own
                    std::vector<double> ratios;
                    for (int r = 0; r < std::max(o.rounds, 9) * 3; ++r) {
                        qk::set_band_sizes(band, 1);  // sleeping workers woken for every call
                        qk::set_thread_count(1);
                        call();
                        const double one = call();
                        qk::set_thread_count(2);
                        call();
                        const double two = call();
                        ratios.push_back(one / two);
                    }
                    std::printf(" %8.2f", median(ratios));
                    std::fflush(stdout);
                }
                std::printf("\n");
            }
        }
    }
    qk::set_band_sizes(0, 0);
}

}  // namespace

// Options come in pairs of flag and value. An unknown flag ends the program with status 2 before
// anything is timed.
int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i], value = argv[i + 1];
        if (flag == "--sizes") o.sizes = split_list(value);
        else if (flag == "--ops") o.ops = split_list(value);
        else if (flag == "--formats") {
            o.formats.clear();
            for (const auto& f : split_list(value)) o.formats.push_back(std::stoi(f));
        } else if (flag == "--threads") {
            o.threads.clear();
            for (const auto& t : split_list(value)) o.threads.push_back(std::stoi(t));
        } else if (flag == "--rounds") o.rounds = std::stoi(value);
        else if (flag == "--only") o.only = value;
        else {
            std::fprintf(stderr, "unknown option %s\n", flag.c_str());
            return 2;
        }
    }
    // The speed-ups need one thread as configuration 0: "2,4" becomes 1, 2, 4, and an empty list
    // becomes just 1.
    if (o.threads.empty() || o.threads.front() != 1) o.threads.insert(o.threads.begin(), 1);
    std::printf("qkimage threads benchmark: %u processors\n", std::thread::hardware_concurrency());
    stamp("start");
    if (o.only.empty() || o.only == "table") run_table(o);
    if (o.only.empty() || o.only == "percall") run_percall(o);
    // Runs only when named, as its figures serve the choice of a band size and the pauses make it
    // slow; without --only the other two parts run.
    if (o.only == "split") run_split(o);
    stamp("end");
    qk::set_thread_count(0);
    return 0;
}
