#include "pixels.h"

#include <cstring>

namespace qktool {

BufferInfo PixelBuffer::record() {
    BufferInfo info;
    std::memset(&info, 0, sizeof info);
    info.Pitch = pitch();
    info.DataAdress = reinterpret_cast<uintptr_t>(bytes.data());
    info.Width = width;
    info.Height = height;
    info.Depth = bits;
    info.Format = bits == 16 ? QK_FORMAT_555 : bits == 24 ? QK_FORMAT_24 : QK_FORMAT_32;
    return info;
}

PixelBuffer blank_buffer(int bits, int32_t width, int32_t height) {
    PixelBuffer buffer;
    buffer.bits = bits;
    buffer.width = width;
    buffer.height = height;
    buffer.bytes.assign(size_t(width) * size_t(height) * size_t(bits / 8), 0);
    return buffer;
}

PixelBuffer to_buffer(const Image& image, int bits) {
    PixelBuffer buffer = blank_buffer(bits, image.width, image.height);
    const size_t pixels = size_t(image.width) * size_t(image.height);
    const uint8_t* in = image.rgba.data();
    uint8_t* out = buffer.bytes.data();
    for (size_t i = 0; i < pixels; ++i, in += 4) {
        const uint8_t r = in[0], g = in[1], b = in[2], a = in[3];
        if (bits == 16) {
            const unsigned word = unsigned(r >> 3) << 11 | unsigned(g >> 3) << 6 | unsigned(b >> 3);
            *out++ = uint8_t(word);
            *out++ = uint8_t(word >> 8);
        } else {
            *out++ = b;
            *out++ = g;
            *out++ = r;
            if (bits == 32) *out++ = a;
        }
    }
    return buffer;
}

Image to_image(const PixelBuffer& buffer, bool alpha) {
    Image image = make_image(buffer.width, buffer.height, alpha && buffer.bits == 32);
    const size_t pixels = size_t(buffer.width) * size_t(buffer.height);
    const uint8_t* in = buffer.bytes.data();
    uint8_t* out = image.rgba.data();
    for (size_t i = 0; i < pixels; ++i, out += 4) {
        if (buffer.bits == 16) {
            const unsigned word = unsigned(in[0]) | unsigned(in[1]) << 8;
            in += 2;
            const unsigned r = word >> 11, g = (word >> 6) & 31, b = word & 31;
            out[0] = uint8_t(r << 3 | r >> 2);
            out[1] = uint8_t(g << 3 | g >> 2);
            out[2] = uint8_t(b << 3 | b >> 2);
        } else {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            if (buffer.bits == 32 && image.alpha) out[3] = in[3];
            in += buffer.bytes_per_pixel();
        }
    }
    return image;
}

}  // namespace qktool
