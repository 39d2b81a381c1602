// Inversion, next to OpenCV's bitwise not of the same bytes.
#include "harness.h"

#if defined(QK_BENCH_OPENCV)
#include <opencv2/core.hpp>
#endif

namespace {

const qkbench::Operation rows[] = {
    {"not", [](const BufferInfo* s, const BufferInfo* d) { return qk_image_not(s, d); }, "cv::bitwise_not"},
};
QK_BENCH_OPERATIONS(rows);

#if defined(QK_BENCH_OPENCV)
// The image as one row of bytes, so every pixel size is the same byte run.
cv::Mat as_bytes(qkbench::Image& im) { return cv::Mat(1, static_cast<int>(im.bytes()), CV_8UC1, im.pixels.data()); }

const qkbench::Peer peers[] = {
    {"cv::bitwise_not",
     [](qkbench::Image& src, qkbench::Image* dst) {
         cv::Mat s = as_bytes(src);
         cv::Mat d = dst ? as_bytes(*dst) : s;
         cv::bitwise_not(s, d);
     },
     {}},
};
QK_BENCH_PEERS(peers);
#endif

}  // namespace
