// Pictures as the library's pixel buffers, and back.
#pragma once

#include <cstdint>
#include <vector>

#include "image.h"
#include "qkimage.h"

namespace qktool {

// The pixel formats the tool offers, by bits per pixel: 16 (5-5-5, Format 1),
// 24 (b, g, r) and 32 (b, g, r, a: alpha rides in the byte that belongs to no channel).
struct PixelBuffer {
    int bits = 24;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> bytes;  // rows top to bottom, no padding

    int bytes_per_pixel() const { return bits / 8; }
    int32_t pitch() const { return width * bytes_per_pixel(); }
    // A record describing this buffer; valid while the buffer lives and is not resized.
    BufferInfo record();
};

PixelBuffer blank_buffer(int bits, int32_t width, int32_t height);

// 16 bits keeps the top 5 bits of each channel; 24 and 32 keep the bytes as they are.
PixelBuffer to_buffer(const Image& image, int bits);

// 16 bits widens each 5-bit field by bit replication ((v << 3) | (v >> 2)), so 0 and 31
// become 0 and 255. The picture keeps alpha only when it had alpha and the buffer has
// 32 bits; formats without a spare byte have nowhere to carry it.
Image to_image(const PixelBuffer& buffer, bool alpha);

}  // namespace qktool
