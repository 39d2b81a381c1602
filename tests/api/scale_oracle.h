// What scaling must leave behind, computed pixel by pixel from the coordinate rule:
// sx = trunc(to_f32(x * WidthKoef)), sy likewise, each held below the old size.
#pragma once

#include <cmath>
#include <climits>

#include "support.h"

namespace qktest {

struct ScaleSizes {
    int old_width, old_height, new_width, new_height;  // after clamping
};

inline float koef(int old_size, int new_size) {
    return static_cast<float>(static_cast<double>(old_size) / static_cast<double>(new_size));
}

inline int source_of(int i, float k, int old_size) {
    const float p = static_cast<float>(static_cast<double>(i) * static_cast<double>(k));
    return static_cast<double>(p) >= old_size ? old_size - 1 : static_cast<int>(p);
}

// A ratio as the sizes box shows it: rounded half to even, -2^31 when not finite.
inline int32_t shown_koef(int old_size, int new_size) {
    if (new_size == 0) return INT32_MIN;
    const float k = koef(old_size, new_size);
    if (!(std::fabs(k) < 2147483648.0f)) return INT32_MIN;
    return static_cast<int32_t>(std::nearbyint(k));
}

// The bytes `target` (the source itself in place) must hold afterwards. In place, each
// target reads the source pixel as it stands at that moment, in loop order.
inline std::vector<uint8_t> scaled(Canvas& source, Canvas& target, const ScaleSizes& s) {
    std::vector<uint8_t> out = target.snapshot();
    if (s.new_width < 1 || s.new_height < 1 || s.old_width < 1 || s.old_height < 1) return out;
    const bool in_place = &source == &target;
    const std::vector<uint8_t> before = source.snapshot();
    const std::vector<uint8_t>& from = in_place ? out : before;
    const int bpp = source.layout().bpp;
    const float wk = koef(s.old_width, s.new_width), hk = koef(s.old_height, s.new_height);
    for (int y = 0; y < s.new_height; ++y) {
        for (int x = 0; x < s.new_width; ++x) {
            const size_t at = source.index_of(source_of(x, wk, s.old_width), source_of(y, hk, s.old_height));
            uint8_t pixel[4];
            std::memcpy(pixel, from.data() + at, bpp);
            std::memcpy(out.data() + target.index_of(x, y), pixel, bpp);
        }
    }
    return out;
}

inline std::string sizes_text(const ScaleSizes& s) {
    return "Old Width: " + std::to_string(s.old_width) + " New Width: " + std::to_string(s.new_width) +
           " Old Height: " + std::to_string(s.old_height) + " New Height: " + std::to_string(s.new_height) +
           " WidthKoef " + std::to_string(shown_koef(s.old_width, s.new_width)) + " HeightKoef " +
           std::to_string(shown_koef(s.old_height, s.new_height));
}

}  // namespace qktest
