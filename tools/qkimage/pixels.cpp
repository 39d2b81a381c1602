/*
 * Converts rows of pixels between the layouts that codecs use and a picture's own buffer, and
 * whole RGBA images to such buffers and back. store_row and load_row do the conversions through
 * small helpers that pack, unpack and widen the fields of 16-bit words. Where the layouts match
 * they copy the row whole. to_picture and to_image run over the rows, swapping red and blue on the
 * way, and use Bgra rows so that alpha passes through too.
 */
#include "pixels.h"

#include <cstring>
#include <new>
#include <vector>

namespace qktool {

Bytes::Bytes(size_t size) : size_(size) {
    // An empty block keeps a null pointer; calloc may return null for size 0, which the check
    // below would take for lack of memory.
    if (size == 0) return;
    data_.reset(static_cast<uint8_t*>(std::calloc(size, 1)));
    if (!data_) throw std::bad_alloc();
}

BufferInfo Picture::record() {
    BufferInfo info;
    // Clears every field not set below. The record holds a bare address into pixels, so giving the
    // picture another buffer makes an earlier record stale.
    std::memset(&info, 0, sizeof info);
    info.Pitch = int32_t(pitch());
    info.DataAdress = reinterpret_cast<uintptr_t>(pixels.data());
    info.Width = width;
    info.Height = height;
    info.Depth = bits;
    info.Format = bits == 16 ? QK_FORMAT_555 : bits == 24 ? QK_FORMAT_24 : QK_FORMAT_32;
    return info;
}

Picture blank_picture(int bits, int32_t width, int32_t height, bool alpha) {
    Picture picture;
    picture.bits = bits;
    picture.width = width;
    picture.height = height;
    picture.alpha = alpha;
    // The factors are widened before multiplying, so the product is not formed in 32 bits. Width
    // and height must not be negative, since the cast would turn them into huge sizes.
    picture.pixels = Bytes(size_t(width) * size_t(height) * size_t(bits / 8));
    if (alpha && bits != 32) picture.alpha_plane = Bytes(size_t(width) * size_t(height));
    return picture;
}

int bytes_per_pixel(RowKind kind) {
    switch (kind) {
        case RowKind::Bgr:
            return 3;
        case RowKind::Bgra:
            return 4;
        default:
            return 2;
    }
}

namespace {

unsigned get16(const uint8_t* p) { return unsigned(p[0]) | unsigned(p[1]) << 8; }
void put16(uint8_t* p, unsigned w) {
    p[0] = uint8_t(w);
    p[1] = uint8_t(w >> 8);
}

// The top bits are repeated below, so 31 becomes 248 | 7 = 255 and 16 becomes 128 | 4 = 132.
// Shifting right by 3 gives the 5-bit value back.
uint8_t widen5(unsigned v) { return uint8_t(v << 3 | v >> 2); }
uint8_t widen6(unsigned v) { return uint8_t(v << 2 | v >> 4); }

// Format 1 words and the two BMP layouts. The 5-5-5 move is a permutation of all 16 bits.
unsigned format1_from_bytes(const uint8_t* bgr) {
    // Reads three bytes only, so it serves Bgr and Bgra alike. Bytes 255, 128, 8 give b 31, g 16,
    // r 1: 2048 + 1024 + 31 = 3103.
    return unsigned(bgr[2] >> 3) << 11 | unsigned(bgr[1] >> 3) << 6 | unsigned(bgr[0] >> 3);
}
unsigned format1_from_555(unsigned w) {
    // For example 0xFC00 (spare bit set, r 31) becomes 0xF820, and word555_from_format1 turns that
    // back into 0xFC00.
    return ((w >> 10) & 31) << 11 | ((w >> 5) & 31) << 6 | ((w >> 15) & 1) << 5 | (w & 31);
}
unsigned word555_from_format1(unsigned w) {
    return ((w >> 5) & 1) << 15 | ((w >> 11) & 31) << 10 | ((w >> 6) & 31) << 5 | (w & 31);
}

// b, g, r of one pixel of a row of `kind`.
void colour_of(RowKind kind, const uint8_t* p, uint8_t bgr[3]) {
    switch (kind) {
        case RowKind::Bgr:
        case RowKind::Bgra:
            std::memcpy(bgr, p, 3);
            return;
        case RowKind::Word555: {
            const unsigned w = get16(p);
            bgr[0] = widen5(w & 31), bgr[1] = widen5((w >> 5) & 31), bgr[2] = widen5((w >> 10) & 31);
            return;
        }
        case RowKind::Word565: {
            const unsigned w = get16(p);
            // Green widens from all six bits here: 33 gives 134. Had the word gone through a
            // 16-bit buffer, load_row would widen only the upper five, 16, to 132.
            bgr[0] = widen5(w & 31), bgr[1] = widen6((w >> 5) & 63), bgr[2] = widen5(w >> 11);
            return;
        }
    }
}

}  // namespace

void store_row(Picture& picture, int32_t y, RowKind kind, const uint8_t* in) {
    const int32_t width = picture.width;
    uint8_t* out = picture.row(y);
    uint8_t* plane = picture.alpha && picture.bits != 32 ? picture.alpha_row(y) : nullptr;
    const int step = bytes_per_pixel(kind);
    if (plane) {
        // The plane is filled before the whole-row copies below, which return early.
        for (int32_t x = 0; x < width; ++x) plane[x] = kind == RowKind::Bgra ? in[x * 4 + 3] : 255;
    }
    if (picture.bits == 24 && kind == RowKind::Bgr) {
        std::memcpy(out, in, picture.pitch());
        return;
    }
    if (picture.bits == 32 && kind == RowKind::Bgra) {
        // Byte 3 is copied even when the picture has no alpha, so readers must check picture.alpha
        // before trusting it.
        std::memcpy(out, in, picture.pitch());
        return;
    }
    for (int32_t x = 0; x < width; ++x, in += step) {
        if (picture.bits == 16) {
            const unsigned w = kind == RowKind::Word555   ? format1_from_555(get16(in))
                               : kind == RowKind::Word565 ? get16(in)
                                                          : format1_from_bytes(in);
            put16(out, w);
            out += 2;
        } else {
            // Writes bytes 0 to 2 straight into the buffer; the fourth byte is set apart.
            colour_of(kind, in, out);
            if (picture.bits == 32) out[3] = kind == RowKind::Bgra ? in[3] : 255;
            out += picture.bytes_per_pixel();
        }
    }
}

void load_row(const Picture& picture, int32_t y, RowKind kind, uint8_t* out) {
    const int32_t width = picture.width;
    const uint8_t* in = picture.row(y);
    const uint8_t* plane = picture.alpha && picture.bits != 32 ? picture.alpha_row(y) : nullptr;
    const int step = bytes_per_pixel(kind);
    if ((picture.bits == 24 && kind == RowKind::Bgr) || (picture.bits == 32 && kind == RowKind::Bgra)) {
        std::memcpy(out, in, picture.pitch());
        return;
    }
    for (int32_t x = 0; x < width; ++x, out += step) {
        if (kind == RowKind::Word555 || kind == RowKind::Word565) {
            // A 16-bit buffer hands over its words with spare bit 5 intact; words packed from
            // bytes have it clear.
            const unsigned w = picture.bits == 16 ? get16(in) : format1_from_bytes(in);
            put16(out, kind == RowKind::Word555 ? word555_from_format1(w) : w);
        } else if (picture.bits == 16) {
            const unsigned w = get16(in);
            // Green is taken from bit 6 up, so the spare bit never reaches the colour.
            out[0] = widen5(w & 31), out[1] = widen5((w >> 6) & 31), out[2] = widen5(w >> 11);
        } else {
            std::memcpy(out, in, 3);
        }
        if (kind == RowKind::Bgra) out[3] = picture.bits == 32 ? in[3] : plane ? plane[x] : 255;
        in += picture.bytes_per_pixel();
    }
}

Picture to_picture(const Image& image, int bits) {
    Picture picture = blank_picture(bits, image.width, image.height, image.alpha);
    // One row of four bytes per pixel, reused for each row because store_row keeps no pointer to
    // it.
    std::vector<uint8_t> line(size_t(image.width) * 4);
    for (int32_t y = 0; y < image.height; ++y) {
        const uint8_t* in = image.at(0, y);
        for (size_t i = 0; i < line.size(); i += 4) {
            line[i] = in[i + 2], line[i + 1] = in[i + 1], line[i + 2] = in[i], line[i + 3] = in[i + 3];
        }
        store_row(picture, y, RowKind::Bgra, line.data());
    }
    return picture;
}

Image to_image(const Picture& picture) {
    Image image = make_image(picture.width, picture.height, picture.alpha);
    for (int32_t y = 0; y < picture.height; ++y) {
        uint8_t* out = image.at(0, y);
        load_row(picture, y, RowKind::Bgra, out);
        for (int32_t x = 0; x < picture.width; ++x, out += 4) {
            std::swap(out[0], out[2]);
            // load_row passes on byte 3 of a 32-bit buffer whatever the alpha flag says, so an
            // opaque picture is forced to 255 here.
            if (!picture.alpha) out[3] = 255;
        }
    }
    return image;
}

}  // namespace qktool
