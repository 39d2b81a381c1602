// Grey conversion, the colour matrix and colour replacement. Peers where OpenCV is
// installed: cv::cvtColor to grey and back to the pixel's channels for grey, and
// cv::transform for the matrix and (as "monochrome (t)") for grey by a matrix of three
// luma rows. Replacement runs next to a direct per-pixel loop of its
// formula, with about 1 % and about 25 % of the (uniformly random) pixels inside the
// tolerance: a ball of radius 34.2 or 100 around the middle of the cube holds that share
// of it. The new colour is the search colour, so a pixel that passes stays inside and the
// share holds on the in-place path over every iteration.
#include <cmath>
#include <cstring>

#include "harness.h"

#if defined(QK_BENCH_OPENCV)
#include <opencv2/core.hpp>
#endif
#if defined(QK_BENCH_OPENCV_IMGPROC)
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int32_t kSearch = 128;
constexpr float kTolerance1 = 34.2f;
constexpr float kTolerance25 = 100.0f;

// Weights and matrix of realistic size: luma, and a mix of all three channels.
constexpr float kLuma[3] = {0.299f, 0.587f, 0.114f};
constexpr float kMix[3][3] = {{0.393f, 0.769f, 0.189f}, {0.349f, 0.686f, 0.168f}, {0.272f, 0.534f, 0.131f}};

int32_t replace_1(const BufferInfo* s, const BufferInfo* d) {
    return qk_image_zamena(s, kSearch, kSearch, kSearch, kSearch, kSearch, kSearch, kTolerance1, d);
}
int32_t replace_25(const BufferInfo* s, const BufferInfo* d) {
    return qk_image_zamena(s, kSearch, kSearch, kSearch, kSearch, kSearch, kSearch, kTolerance25, d);
}

const qkbench::Operation rows[] = {
    {"monochrome",
     [](const BufferInfo* s, const BufferInfo* d) { return qk_image_monochrome(s, kLuma[0], kLuma[1], kLuma[2], d); },
     "cv::cvtColor x2"},
    {"monochrome (t)",
     [](const BufferInfo* s, const BufferInfo* d) { return qk_image_monochrome(s, kLuma[0], kLuma[1], kLuma[2], d); },
     "cv::transform grey"},
    {"lintform",
     [](const BufferInfo* s, const BufferInfo* d) {
         return qk_image_lintform(s, kMix[0][0], kMix[0][1], kMix[0][2], kMix[1][0], kMix[1][1], kMix[1][2], kMix[2][0],
                                  kMix[2][1], kMix[2][2], d);
     },
     "cv::transform"},
    {"zamena 1%", replace_1, "direct loop 1%"},
    {"zamena 25%", replace_25, "direct loop 25%"},
};
QK_BENCH_OPERATIONS(rows);

// The replacement formula evaluated pixel by pixel, with no shortcut.
template <int Bytes>
void direct_replace(qkbench::Image& src, qkbench::Image* dst, float tolerance) {
    int32_t s = kSearch, paint = kSearch;
    float t = tolerance;
    if (Bytes == 2) {
        s >>= 3;
        paint >>= 3;
        t = static_cast<float>(static_cast<int32_t>(std::nearbyint(tolerance)) >> 3);
    }
    const size_t n = size_t(src.width) * src.height;
    const uint8_t* in = src.pixels.data();
    uint8_t* out = dst ? dst->pixels.data() : src.pixels.data();
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = in + i * Bytes;
        int32_t r, g, b;
        if (Bytes == 2) {
            uint16_t v;
            std::memcpy(&v, p, 2);
            r = v >> 11, g = (v >> 6) & 31, b = v & 31;
        } else {
            b = p[0], g = p[1], r = p[2];
        }
        const double dr = double(r) - s, dg = double(g) - s, db = double(b) - s;
        const float d = static_cast<float>(std::sqrt(dr * dr + dg * dg + db * db));
        if (!(d <= t)) continue;
        const float k = static_cast<float>(double(d) / t);
        const float k1 = static_cast<float>(1.0 - k);
        const auto channel = [&](int32_t c) {
            return static_cast<int32_t>(static_cast<float>(double(k) * c + double(k1) * paint));
        };
        r = channel(r), g = channel(g), b = channel(b);
        uint8_t* q = out + i * Bytes;
        if (Bytes == 2) {
            const auto v = static_cast<uint16_t>(r << 11 | g << 6 | b);
            std::memcpy(q, &v, 2);
        } else {
            q[0] = uint8_t(b), q[1] = uint8_t(g), q[2] = uint8_t(r);
        }
    }
}

void direct_replace(qkbench::Image& src, qkbench::Image* dst, float tolerance) {
    if (src.bytes_per_pixel == 2) direct_replace<2>(src, dst, tolerance);
    else if (src.bytes_per_pixel == 3) direct_replace<3>(src, dst, tolerance);
    else direct_replace<4>(src, dst, tolerance);
}

const qkbench::Peer loops[] = {
    {"direct loop 1%", [](qkbench::Image& s, qkbench::Image* d) { direct_replace(s, d, kTolerance1); }, {}},
    {"direct loop 25%", [](qkbench::Image& s, qkbench::Image* d) { direct_replace(s, d, kTolerance25); }, {}},
};
QK_BENCH_PEERS(loops);

#if defined(QK_BENCH_OPENCV)
int cv_type(const qkbench::Image& im) {
    return im.bytes_per_pixel == 2 ? CV_8UC2 : im.bytes_per_pixel == 3 ? CV_8UC3 : CV_8UC4;
}

cv::Mat as_mat(qkbench::Image& im) {
    return cv::Mat(im.height, im.width, cv_type(im), im.pixels.data(), size_t(im.info.Pitch));
}

// The matrix as OpenCV takes it: 3 x 3 for 3-byte pixels, 4 x 4 with the fourth byte kept;
// grey is the matrix of three luma rows.
cv::Mat transform_matrix(int channels, bool grey = false) {
    cv::Mat m = cv::Mat::zeros(channels, channels, CV_32F);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m.at<float>(2 - i, 2 - j) = grey ? kLuma[j] : kMix[i][j];  // b, g, r order
    if (channels == 4) m.at<float>(3, 3) = 1.0f;
    return m;
}

const qkbench::Peer transforms[] = {
    {"cv::transform",
     [](qkbench::Image& src, qkbench::Image* dst) {
         static const cv::Mat m3 = transform_matrix(3), m4 = transform_matrix(4);
         cv::Mat s = as_mat(src);
         cv::Mat d = dst ? as_mat(*dst) : s;
         cv::transform(s, d, src.bytes_per_pixel == 3 ? m3 : m4);
     },
     {3, 4}},
    {"cv::transform grey",
     [](qkbench::Image& src, qkbench::Image* dst) {
         static const cv::Mat m3 = transform_matrix(3, true), m4 = transform_matrix(4, true);
         cv::Mat s = as_mat(src);
         cv::Mat d = dst ? as_mat(*dst) : s;
         cv::transform(s, d, src.bytes_per_pixel == 3 ? m3 : m4);
     },
     {3, 4}},
};
QK_BENCH_PEERS(transforms);
#endif

#if defined(QK_BENCH_OPENCV_IMGPROC)
// To one grey channel and back into the pixel's own layout.
const qkbench::Peer greys[] = {
    {"cv::cvtColor x2",
     [](qkbench::Image& src, qkbench::Image* dst) {
         static cv::Mat grey;  // made once per size, then reused
         cv::Mat s = as_mat(src);
         cv::Mat d = dst ? as_mat(*dst) : s;
         if (src.bytes_per_pixel == 2) {
             cv::cvtColor(s, grey, cv::COLOR_BGR5552GRAY);
             cv::cvtColor(grey, d, cv::COLOR_GRAY2BGR555);
         } else if (src.bytes_per_pixel == 3) {
             cv::cvtColor(s, grey, cv::COLOR_BGR2GRAY);
             cv::cvtColor(grey, d, cv::COLOR_GRAY2BGR);
         } else {
             cv::cvtColor(s, grey, cv::COLOR_BGRA2GRAY);
             cv::cvtColor(grey, d, cv::COLOR_GRAY2BGRA);
         }
     },
     {}},
};
QK_BENCH_PEERS(greys);
#endif

}  // namespace
