// Pictures as the library's pixel buffers. Files are decoded row by row straight into the
// buffer the library works on and encoded from it, so a picture costs its pixels once
// plus a row or two of codec state.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "image.h"
#include "qkimage.h"

namespace qktool {

// Zeroed memory from calloc. A large block comes as fresh pages that the system hands out
// only when they are written, so a file that declares a large size and then ends costs
// next to nothing.
class Bytes {
public:
    Bytes() = default;
    explicit Bytes(size_t size);  // std::bad_alloc when there is not enough
    uint8_t* data() { return data_.get(); }
    const uint8_t* data() const { return data_.get(); }
    size_t size() const { return size_; }

private:
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t, Free> data_;
    size_t size_ = 0;
};

// The buffer formats the tool offers, by bits per pixel: 16 is Format 1 (r, g, b in bits
// 11-15, 6-10 and 0-4; bit 5 spare), 24 is b, g, r, 32 is b, g, r and a fourth byte that
// belongs to no channel, where the picture's alpha rides.
struct Picture {
    int bits = 24;
    int32_t width = 0;
    int32_t height = 0;
    Bytes pixels;  // rows top to bottom, no padding
    // The picture has transparency: in byte 3 of a 32-bit buffer, otherwise in `alpha_plane`,
    // one byte per pixel beside the buffer.
    bool alpha = false;
    Bytes alpha_plane;
    // How a BMP file stored the picture, so that a BMP written from it is stored alike:
    // rows from the top, and 16-bit words as 5-6-5 rather than 5-5-5.
    bool top_down = false;
    bool rgb565 = false;
    // The file held grey samples: written grey again where every pixel still is.
    bool grey = false;

    int bytes_per_pixel() const { return bits / 8; }
    size_t pitch() const { return size_t(width) * size_t(bytes_per_pixel()); }
    uint8_t* row(int32_t y) { return pixels.data() + size_t(y) * pitch(); }
    const uint8_t* row(int32_t y) const { return pixels.data() + size_t(y) * pitch(); }
    uint8_t* alpha_row(int32_t y) { return alpha_plane.data() + size_t(y) * size_t(width); }
    const uint8_t* alpha_row(int32_t y) const { return alpha_plane.data() + size_t(y) * size_t(width); }
    // A record describing the buffer; valid while the picture lives.
    BufferInfo record();
};

// All zero, with an alpha plane when `alpha` and the buffer has no fourth byte.
Picture blank_picture(int bits, int32_t width, int32_t height, bool alpha);

// Rows as codecs deliver and take them. Bgr and Bgra are bytes b, g, r (and a); the words
// are little-endian 16-bit BMP pixels: 5-5-5 with r in bits 10-14, g in 5-9, b in 0-4
// and bit 15 spare, or 5-6-5 with r in 11-15, g in 5-10 and b in 0-4.
enum class RowKind { Bgr, Bgra, Word555, Word565 };
int bytes_per_pixel(RowKind kind);

// Puts one row into the picture's buffer, converting where the formats differ:
// - to 16 bits, 8-bit channels keep their top 5 bits; 5-5-5 words move their fields to
//   Format 1's places and their spare bit 15 to its spare bit 5, so that all 16 bits come
//   back on writing; 5-6-5 words are Format 1 words as they stand (green's low bit is the
//   spare bit 5);
// - from words to bytes, each field widens by bit replication (5 bits: v << 3 | v >> 2);
// - a Bgra row's fourth byte goes to byte 3 of a 32-bit buffer, or to the alpha plane
//   when the picture has alpha; a Bgr row gives a 32-bit buffer 255 there.
void store_row(Picture& picture, int32_t y, RowKind kind, const uint8_t* in);

// One row of the picture as `kind`: the reverse of store_row. From a 16-bit buffer each
// 5-bit field widens by bit replication; Bgra takes alpha from byte 3 or the alpha plane,
// 255 without; the words come from 16-bit buffers only.
void load_row(const Picture& picture, int32_t y, RowKind kind, uint8_t* out);

// The RGBA picture in a buffer of `bits` (its alpha kept), and back.
Picture to_picture(const Image& image, int bits);
Image to_image(const Picture& picture);

}  // namespace qktool
