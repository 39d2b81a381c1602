// The tone curves, next to evaluating the same formula for every channel of every pixel
// (sine curve with parameter 90 on all channels, circular curve below the diagonal).
#include "harness.h"

#include <cmath>
#include <cstring>

namespace {

// Each row pairs an export with the name of a peer defined further down, and the harness matches
// the two by that string, so both must be spelled alike. The peers share one pixel walker, which
// hands their formula a channel value and that channel's maximum, 31 or 255. A null destination
// makes library and peer alike work in the source buffer.
const qkbench::Operation rows[] = {
    {"quadrat", [](const BufferInfo* s, const BufferInfo* d) { return qk_image_quadrat(s, d); }, "sqrt per pixel"},
    {"quadrat2", [](const BufferInfo* s, const BufferInfo* d) { return qk_image_quadrat2(s, d); }, "sqrt per pixel"},
    {"vpadina", [](const BufferInfo* s, const BufferInfo* d) { return qk_image_vpadina(s, 90, 180, 45, d); },
     "sine per pixel"},
    {"vystup", [](const BufferInfo* s, const BufferInfo* d) { return qk_image_vystup(s, 90, 180, 45, d); },
     "sine per pixel"},
    {"izgib", [](const BufferInfo* s, const BufferInfo* d) { return qk_image_izgib(s, 90, 180, 45, d); },
     "sine per pixel"},
};
QK_BENCH_OPERATIONS(rows);

// Applies f to every channel of every pixel: split and join for 2-byte pixels, bytes 0-2
// otherwise.
template <class F>
void per_pixel(qkbench::Image& src, qkbench::Image* dst, F f) {
    const uint8_t* s = src.pixels.data();
    uint8_t* d = dst ? dst->pixels.data() : src.pixels.data();
    const size_t n = size_t(src.width) * src.height;
    const int bpp = src.bytes_per_pixel;
    if (bpp == 2) {
        for (size_t i = 0; i < n; ++i) {
            uint16_t v;
            std::memcpy(&v, s + 2 * i, 2);
            // f must return 0 to 31 here, since a larger result would spill into the neighbouring
            // field. Bit 5 belongs to no field and comes out zero: 0xFFFF with an unchanged 31 in
            // each channel becomes 0xFFDF.
            const auto out = static_cast<uint16_t>((uint32_t(f(v >> 11, 31)) << 11) |
                                                   (uint32_t(f((v >> 6) & 31, 31)) << 6) | uint32_t(f(v & 31, 31)));
            std::memcpy(d + 2 * i, &out, 2);
        }
        return;
    }
    // The fourth byte of a 4-byte pixel is not written, so a separate destination keeps its own.
    for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) d[bpp * i + c] = static_cast<uint8_t>(f(s[bpp * i + c], 255));
}

const qkbench::Peer peers[] = {
    {"sine per pixel",
     [](qkbench::Image& src, qkbench::Image* dst) {
         per_pixel(src, dst, [](int c, int top) {
             // Spreads 90 degrees over the channel range: for top 255 and c 128 the angle is about
             // 45.2 degrees, and the result rounds to 181.
             const float step = static_cast<float>(90.0 / top);
             return static_cast<int>(std::nearbyint(std::sin(c * double(step) * double(0.017443998f)) * top));
         });
     },
     {}},
    {"sqrt per pixel",
     [](qkbench::Image& src, qkbench::Image* dst) {
         per_pixel(src, dst, [](int c, int top) {
             // c never exceeds top, so the root's argument stays at or above zero; 128 of 255
             // gives 255 - 220.55, rounded to 34.
             return static_cast<int>(std::nearbyint(top - std::sqrt(double(top * top - c * c))));
         });
     },
     {}},
};
QK_BENCH_PEERS(peers);

}  // namespace
