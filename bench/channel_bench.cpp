// The per-channel operations, next to OpenCV's table lookup with a three-channel table on
// byte images (each pixel size read as that many channels), and the threshold next to
// OpenCV's binary threshold (one threshold for every channel). OpenCV runs on one thread,
// as the library does.
#include "harness.h"
#include "opencv_peers.h"

#if defined(QK_BENCH_OPENCV)
#include <opencv2/core.hpp>
#endif
#if defined(QK_BENCH_OPENCV_IMGPROC)
#include <opencv2/imgproc.hpp>
#endif

namespace {

const qkbench::Operation rows[] = {
    {"porog", [](const BufferInfo* s, const BufferInfo* d) { return qk_image_porog(s, 100, 128, 200, d); },
     "cv::threshold"},
    {"shr_add", [](const BufferInfo* s, const BufferInfo* d) { return qk_image_shr_add(s, 1, 2, 3, 10, 20, -30, d); },
     "cv::LUT"},
    {"shl_add", [](const BufferInfo* s, const BufferInfo* d) { return qk_image_shl_add(s, 1, 0, 2, -5, 7, 3, d); },
     "cv::LUT"},
    {"shr_multiply",
     [](const BufferInfo* s, const BufferInfo* d) { return qk_image_shr_multiply(s, 2, 1, 0, 1, 3, -1, d); },
     "cv::LUT"},
    {"multiply", [](const BufferInfo* s, const BufferInfo* d) { return qk_image_multiply(s, 0.5f, 1.25f, 1.5f, d); },
     "cv::LUT"},
    {"reduce", [](const BufferInfo* s, const BufferInfo* d) { return qk_image_reduce(s, 16, 32, 64, d); }, "cv::LUT"},
};
QK_BENCH_OPERATIONS(rows);

#if defined(QK_BENCH_OPENCV)
const bool single_thread = (cv::setNumThreads(1), true);

cv::Mat as_mat(qkbench::Image& im) {
    return cv::Mat(im.height, im.width, CV_8UC(im.bytes_per_pixel), im.pixels.data());
}

const qkbench::Peer peers[] = {
    {"cv::LUT",
     [](qkbench::Image& src, qkbench::Image* dst) {
         cv::Mat s = as_mat(src);
         cv::Mat d = dst ? as_mat(*dst) : s;
         cv::LUT(s, qkbench::lut_for(src.bytes_per_pixel), d);
     },
     {3, 4}},
#if defined(QK_BENCH_OPENCV_IMGPROC)
    {"cv::threshold",
     [](qkbench::Image& src, qkbench::Image* dst) {
         cv::Mat s = as_mat(src);
         cv::Mat d = dst ? as_mat(*dst) : s;
         cv::threshold(s, d, 127, 255, cv::THRESH_BINARY);
     },
     {3, 4}},
#endif
};
QK_BENCH_PEERS(peers);
#endif

}  // namespace
