// What the benchmarks' OpenCV peers share (only where OpenCV's core module is found).
#pragma once

#if defined(QK_BENCH_OPENCV)
#include <cstdint>

#include <opencv2/core.hpp>

namespace qkbench {

// cv::LUT's table for the per-channel operations' peer rows: one per channel.
inline const cv::Mat& lut_for(int channels) {
    static cv::Mat tables[5];
    cv::Mat& t = tables[channels];
    if (t.empty()) {
        t.create(1, 256, CV_8UC(channels));
        for (int i = 0; i < 256; ++i)
            for (int c = 0; c < channels; ++c) t.ptr<uint8_t>()[i * channels + c] = uint8_t(255 - i + c);
    }
    return t;
}

}  // namespace qkbench
#endif
