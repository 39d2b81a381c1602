// Scaling of 1920x1080 to 960x540 and to 3840x2160 in each pixel size, next to memcpy
// of the bytes written and, where OpenCV's imgproc is installed, cv::resize with
// INTER_NEAREST on one thread.
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>

#include "harness.h"

#if defined(QK_BENCH_OPENCV_IMGPROC)
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

// Pixels together with the record that points at them. A copied Buffer would have its own pixels
// but a record still holding the address of the first one's, so the benchmarks share one through a
// shared_ptr instead of copying it.
struct Buffer {
    int32_t width, height, bpp;
    std::vector<uint8_t> pixels;
    BufferInfo info{};

    // The size is widened to size_t before multiplying, so the byte count is not limited to 32-bit
    // int range. A given seed and size always produce the same bytes, which is how the qkimage and
    // cv::resize sources, both seed 1, come to be identical.
    Buffer(int32_t w, int32_t h, int32_t format, int b, uint32_t seed)
        : width(w), height(h), bpp(b), pixels(size_t(w) * h * b) {
        std::mt19937 rng(seed);
        for (auto& v : pixels) v = static_cast<uint8_t>(rng());
        info = qkbench::packed_info(pixels.data(), w, h, format, b);
    }
#if defined(QK_BENCH_OPENCV_IMGPROC)
    // A header over the same pixels, which it does not own, so the Buffer must outlive it. A
    // 2-byte pixel is one 16-bit channel, so nearest-neighbour sampling moves it whole.
    cv::Mat mat() {
        const int type = bpp == 2 ? CV_16UC1 : bpp == 3 ? CV_8UC3 : CV_8UC4;
        return cv::Mat(height, width, type, pixels.data());
    }
#endif
};

struct Target {
    int32_t width, height;
    bool in_place;
};
// Only the reduction has an in-place case, since the result must fit in the source's buffer: at 4
// bytes, 1920x1080 holds 8,294,400 bytes while 3840x2160 needs 33,177,600.
constexpr Target kTargets[] = {{960, 540, false}, {3840, 2160, false}, {960, 540, true}};
constexpr struct {
    int32_t format;
    int bpp;
} kFormats[] = {{1, 2}, {3, 3}, {4, 4}};
constexpr int32_t kSourceWidth = 1920, kSourceHeight = 1080;

// Registration and table both take their key from here. The path suffix is needed because 960x540
// is a target twice: scale/qkimage/960x540/3B/in-place and the same with to-dest would otherwise
// collide.
std::string name(const char* what, const Target& t, int bpp) {
    return std::string("scale/") + what + "/" + std::to_string(t.width) + "x" + std::to_string(t.height) + "/" +
           std::to_string(bpp) + "B" + (t.in_place ? "/in-place" : "/to-dest");
}

// Initialising this constant registers the benchmarks for each target and pixel size, then the
// table that reads them back. The makers copy t and f and allocate their buffers only when called,
// so registering costs no image memory.
const bool registered = [] {
#if defined(QK_BENCH_OPENCV_IMGPROC)
    // This setting is process-wide, so it also applies to other OpenCV work in the same program.
    cv::setNumThreads(0);  // run sequentially: the library is single-threaded too
#endif
    for (const Target& t : kTargets) {
        for (const auto& f : kFormats) {
            qkbench::add_benchmark(
                name("qkimage", t, f.bpp), std::function<qkbench::Run()>([t, f] {
                    auto src = std::make_shared<Buffer>(kSourceWidth, kSourceHeight, f.format, f.bpp, 1);
                    auto dst = std::make_shared<Buffer>(t.width, t.height, f.format, f.bpp, 2);
                    return qkbench::Run([t, src, dst](int64_t n) {
                        for (int64_t i = 0; i < n; ++i) {
                            // In place, later iterations scale what earlier ones left in the
                            // source; restoring it here would add a copy to the measured time.
                            qkbench::keep(qk_image_scale(&src->info, kSourceWidth, kSourceHeight, t.width, t.height,
                                                         t.in_place ? nullptr : &dst->info, 0));
                            qkbench::keep_memory();
                        }
                    });
                }));
            // memcpy of the bytes the scaling writes, between buffers of that size.
            qkbench::add_benchmark(name("memcpy", t, f.bpp), std::function<qkbench::Run()>([t, f] {
                                       // Sized by the target, not the source: 960x540 at 3 bytes
                                       // copies 1,555,200 bytes.
                                       auto a = std::make_shared<Buffer>(t.width, t.height, f.format, f.bpp, 3);
                                       auto b = std::make_shared<Buffer>(t.width, t.height, f.format, f.bpp, 4);
                                       return qkbench::Run([a, b](int64_t n) {
                                           for (int64_t i = 0; i < n; ++i) {
                                               std::memcpy(b->pixels.data(), a->pixels.data(), b->pixels.size());
                                               qkbench::keep_memory();
                                           }
                                       });
                                   }));
#if defined(QK_BENCH_OPENCV_IMGPROC)
            if (!t.in_place) {
                qkbench::add_benchmark(name("cv::resize", t, f.bpp), std::function<qkbench::Run()>([t, f] {
                                           auto src = std::make_shared<Buffer>(kSourceWidth, kSourceHeight, f.format,
                                                                               f.bpp, 1);
                                           auto dst = std::make_shared<Buffer>(t.width, t.height, f.format, f.bpp, 2);
                                           return qkbench::Run([src, dst](int64_t n) {
                                               // The headers are built once per batch, outside the
                                               // loop. As d already has the requested size and
                                               // type, cv::resize writes into dst's pixels rather
                                               // than allocating new ones.
                                               cv::Mat s = src->mat(), d = dst->mat();
                                               for (int64_t i = 0; i < n; ++i) {
                                                   cv::resize(s, d, d.size(), 0, 0, cv::INTER_NEAREST);
                                                   qkbench::keep_memory();
                                               }
                                           });
                                       }));
            }
#endif
        }
    }
    qkbench::add_table([] {
        std::printf(
            "\nscaling from 1920x1080; ns per pixel written, time / memcpy of the bytes written,"
            " cv::resize INTER_NEAREST time / qkimage time (one thread)\n");
        std::printf("%-11s %-6s %-9s %9s %12s %9s %14s\n", "to", "pixel", "path", "ns/pix", "time/memcpy", "cv ns/pix",
                    "cv time/time");
        for (const Target& t : kTargets) {
            for (const auto& f : kFormats) {
                const double ours = qkbench::seconds_of(name("qkimage", t, f.bpp));
                // A time of 0 means the benchmark did not run, so the row is dropped. A missing
                // memcpy time prints as 0.00, and a missing cv::resize time, as on the in-place
                // rows, leaves its columns off.
                if (ours == 0) continue;
                const double pixels = double(t.width) * t.height;
                const double copy = qkbench::seconds_of(name("memcpy", t, f.bpp));
                const double cv = qkbench::seconds_of(name("cv::resize", t, f.bpp));
                // Seconds per call become ns per written pixel: 960x540 is 518,400 pixels, so
                // 0.5184 ms prints as 1.000.
                std::printf("%-11s %-6s %-9s %9.3f %12.2f",
                            (std::to_string(t.width) + "x" + std::to_string(t.height)).c_str(),
                            (std::to_string(f.bpp) + "B").c_str(), t.in_place ? "in place" : "to dest",
                            ours / pixels * 1e9, copy > 0 ? ours / copy : 0.0);
                // This ratio runs the other way from the memcpy one: above 1 means qkimage is
                // faster than cv::resize, while above 1 there means it is slower than the copy.
                if (cv > 0) std::printf(" %9.3f %14.2f", cv / pixels * 1e9, cv / ours);
                std::printf("\n");
            }
        }
    });
    return true;
}();

}  // namespace
