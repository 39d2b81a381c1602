/*
 * Turns BMP streams into Picture objects and back. Reading runs strictly forward through the
 * Input: file header, info header, masks or palette, any gap, then pixels; the size and pixel
 * offset are checked before memory is taken for pixels, and bad files end in a Failure that
 * carries the path. Direct-colour rows go to store_row as the file holds them, while palette and
 * run-length pixels are first turned into lines of b, g, r. Writing builds the whole header in
 * memory, then streams rows from load_row in the order that top_down asks for.
 */
#include "bmp.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace qktool {

namespace {

// Compression codes of the info header.
constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kJpeg = 4, kPng = 5, kAlphaBitFields = 6;

// The info header starts at this offset, so a position within it needs these 14 bytes added to
// become a position in the file.
constexpr size_t kFileHeader = 14;

// Puts the value together low byte first, so neither the host's byte order nor the alignment of p
// matters: 28 00 00 00 gives 40. The caller must have four readable bytes at p.
uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
// Keeps the low 16 bits of v and drops the rest; the callers pass a plane count of 1 and a pixel
// depth, which fit.
void put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// Builds the Failure without throwing it; the throw stays at the call, where a reader sees the
// path end.
Failure damaged(const std::string& path, const std::string& why) {
    return Failure(kExitFile, path + ": damaged BMP file (" + why + ")");
}
// `what` has to be a plural, since the message goes on with "are".
Failure unsupported(const std::string& path, const std::string& what) {
    return Failure(kExitFile, path + ": " + what + " are not supported");
}

// Fills all of `out` or throws, so callers use the bytes without a check. A short read with an
// error set is reported as the system's error; without one the file simply ended.
void read_exact(Input& in, uint8_t* out, size_t size) {
    if (in.read(out, size) != size) {
        if (in.error() != 0) throw Failure(kExitFile, in.path() + ": " + std::strerror(in.error()));
        throw damaged(in.path(), "cut short");
    }
}

// Bytes from the start of one stored row to the next: whole 32-bit words.
uint64_t stride_of(int64_t width, int bits) { return (uint64_t(width) * uint64_t(bits) + 31) / 32 * 4; }

// Colour indices of a run-length coded file, rows bottom-up, into `indices` (top row
// first), one byte a pixel. Pixels the codes skip keep index 0.
void decode_rle(Input& in, uint32_t compression, int32_t width, int64_t rows, uint8_t* indices) {
    const std::string& path = in.path();
    const bool four = compression == kRle4;
    int64_t x = 0, y = 0;  // y counts up from the bottom row
    // Checks each pixel, because a run does not wrap into the next row and the codes may claim
    // more pixels than the picture has. Rows are flipped here: with 3 rows, y = 0 lands in row 2
    // of `indices`.
    const auto put = [&](uint8_t index) {
        if (x >= width || y >= rows) throw damaged(path, "run-length codes beyond the picture");
        indices[size_t(rows - 1 - y) * size_t(width) + size_t(x)] = index;
        ++x;
    };
    // Left by the end-of-picture code or by a throw; a stream that ends without that code fails in
    // read_exact.
    for (;;) {
        uint8_t pair[2];
        read_exact(in, pair, 2);
        if (pair[0] > 0) {  // a run of pair[0] pixels
            // At 4 bits the second byte holds two indices that take turns, high half first: the
            // pair 5, 0x12 gives 1 2 1 2 1.
            for (int i = 0; i < pair[0]; ++i) put(four ? uint8_t(i % 2 == 0 ? pair[1] >> 4 : pair[1] & 15) : pair[1]);
            continue;
        }
        if (pair[1] == 0) {  // end of the row
            x = 0;
            // y may reach `rows` here without complaint, as the last row can be closed before the
            // picture is; a pixel after that is refused by put.
            ++y;
        } else if (pair[1] == 1) {  // end of the picture
            return;
        } else if (pair[1] == 2) {  // a move right and up
            uint8_t delta[2];
            read_exact(in, delta, 2);
            x += delta[0];
            y += delta[1];
            // Standing at the start of the row just past the top is allowed, as after a row end.
            // An x beyond the width passes here and is refused by put if a pixel follows.
            if (y > rows || (y == rows && x > 0)) throw damaged(path, "run-length move beyond the picture");
        } else {  // pair[1] pixels as they are, padded to 16 bits
            const size_t count = pair[1];
            // At 4 bits, 5 pixels take 3 bytes, and the read below rounds that up to 4. The
            // largest count, 255 at 8 bits, rounds to 256, which just fits `literal`.
            const size_t bytes = four ? (count + 1) / 2 : count;
            uint8_t literal[256];
            read_exact(in, literal, (bytes + 1) / 2 * 2);
            for (size_t i = 0; i < count; ++i) {
                put(four ? uint8_t(i % 2 == 0 ? literal[i / 2] >> 4 : literal[i / 2] & 15) : literal[i]);
            }
        }
    }
}

}  // namespace

// Each read_exact moves the stream on, so the order of the steps has to follow the file's layout.
// Rows land in the picture top first whichever way the file holds them, and top_down remembers
// that way for write_bmp.
Picture read_bmp(Input& in, const ReadOptions& options) {
    const std::string& path = in.path();
    uint8_t info[124] = {};
    uint8_t head[kFileHeader];
    read_exact(in, head, kFileHeader);
    // The size field comes first on its own, because it decides how much more of the header there
    // is to read.
    read_exact(in, info, 4);
    const uint32_t offset = get32(head + 10);
    const uint32_t info_size = get32(info);
    if (info_size == 12 || info_size == 64) throw unsupported(path, "OS/2 BMP files");
    if (info_size != 40 && info_size != 52 && info_size != 56 && info_size != 108 && info_size != 124) {
        throw damaged(path, "info header of " + std::to_string(info_size) + " bytes");
    }
    // info_size is one of five values by now, 40 to 124, so the subtraction cannot wrap, the read
    // fits `info`, and the fields up to byte 35 are filled.
    read_exact(in, info + 4, info_size - 4);
    const auto width = int32_t(get32(info + 4));
    const auto height = int32_t(get32(info + 8));
    const uint16_t planes = get16(info + 12);
    const uint16_t depth = get16(info + 14);
    const uint32_t compression = get32(info + 16);
    const uint32_t colours_used = get32(info + 32);

    if (planes != 1) throw damaged(path, std::to_string(planes) + " planes");
    const bool indexed = depth == 1 || depth == 2 || depth == 4 || depth == 8;
    if (!indexed && depth != 16 && depth != 24 && depth != 32) {
        throw damaged(path, std::to_string(depth) + " bits per pixel");
    }
    if (compression == kJpeg || compression == kPng) throw unsupported(path, "BMP files holding JPEG or PNG data");
    const bool rle = compression == kRle8 || compression == kRle4;
    // decode_rle tells 4 from 8 bits by the compression code alone, while the palette is sized by
    // the depth, so the two must agree.
    if ((compression == kRle8 && depth != 8) || (compression == kRle4 && depth != 4)) {
        throw damaged(path, "run-length coding of " + std::to_string(compression == kRle8 ? 8 : 4) + " bits with " +
                                std::to_string(depth) + " bits per pixel");
    }
    const bool fields = compression == kBitFields || compression == kAlphaBitFields;
    if (fields && indexed) throw damaged(path, "bit fields with " + std::to_string(depth) + " bits per pixel");
    if (!fields && !rle && compression != kRgb) throw damaged(path, "compression " + std::to_string(compression));

    // Bit fields: in the header from its version 2 on, otherwise right after it.
    uint32_t masks[4] = {0, 0, 0, 0};
    size_t masks_after = 0;
    if (info_size >= 52) {
        // A 52-byte header has no alpha mask, so masks[3] stays 0. The masks are taken whatever
        // the compression is, but count only when `fields` is set.
        for (int i = 0; i < (info_size >= 56 ? 4 : 3); ++i) masks[i] = get32(info + 40 + 4 * i);
    } else if (fields) {
        uint8_t extra[16];
        masks_after = compression == kAlphaBitFields ? 16 : 12;
        // These 12 or 16 bytes lie outside info_size; masks_after carries them into header_end, so
        // that the gap before the pixels comes out right.
        read_exact(in, extra, masks_after);
        for (size_t i = 0; i < masks_after / 4; ++i) masks[i] = get32(extra + 4 * i);
    }
    const auto masks_are = [&](uint32_t r, uint32_t g, uint32_t b) {
        return masks[0] == r && masks[1] == g && masks[2] == b;
    };

    RowKind kind = RowKind::Bgr;
    bool alpha = false;
    if (depth == 16) {
        kind = RowKind::Word555;
        if (fields) {
            if (masks_are(0x7C00, 0x03E0, 0x001F) && masks[3] == 0) {
                kind = RowKind::Word555;
            } else if (masks_are(0xF800, 0x07E0, 0x001F) && masks[3] == 0) {
                kind = RowKind::Word565;
            } else {
                throw unsupported(path, "16-bit BMP files of other bit fields than 5-5-5 and 5-6-5");
            }
        }
    } else if (depth == 24) {
        if (fields) throw damaged(path, "bit fields with 24 bits per pixel");
    } else if (depth == 32) {
        // Without bit fields the fourth byte is reserved: kept, but not taken for alpha.
        kind = RowKind::Bgra;
        if (fields) {
            // Read as a little-endian word, mask 0x000000FF is the first byte, so these masks
            // describe bytes in b, g, r order, which is what RowKind::Bgra takes. The fourth mask
            // may be absent or cover the whole last byte.
            if (!masks_are(0x00FF0000, 0x0000FF00, 0x000000FF) || (masks[3] != 0 && masks[3] != 0xFF000000)) {
                throw unsupported(path, "32-bit BMP files of other bit fields than 8-8-8 in b, g, r order");
            }
            alpha = masks[3] == 0xFF000000;
        }
    }

    if (width < 0) throw damaged(path, "negative width");
    // The negation of INT32_MIN is 2^31, which would not fit the int32_t that `rows` is turned
    // into below.
    if (height == INT32_MIN) throw damaged(path, "height");
    const bool top_down = height < 0;
    if (top_down && rle) throw damaged(path, "run-length coded rows stored top-down");
    const int64_t rows = top_down ? -int64_t{height} : height;
    const std::string problem = size_problem(width, rows, options.max_pixels);
    if (!problem.empty()) throw Failure(kExitFile, path + ": " + problem);

    // The palette: b, g, r and a spare byte an entry, as many as the header says are used
    // (all 2^depth when it says 0).
    std::vector<uint8_t> palette;
    if (indexed) {
        const uint32_t most = 1u << depth;
        // More than the depth can index: the rest lies before the pixels and is skipped.
        const uint32_t count = colours_used == 0 || colours_used > most ? most : colours_used;
        palette.resize(size_t(count) * 4);
        read_exact(in, palette.data(), palette.size());
    }

    // The whole of the pixels must be there before any memory is taken for them (the last
    // row without its padding, which some writers leave off). A pipe's size is not known.
    const uint64_t stride = stride_of(width, depth);
    // The last row without padding: 3 pixels of 4 bits are 12 bits, so 2 bytes, where the stride
    // is 4.
    const uint64_t row_bytes = (uint64_t(width) * depth + 7) / 8;
    // With a 40-byte header and 256 palette entries this is 14 + 40 + 0 + 1024 = 1078.
    const uint64_t header_end = kFileHeader + info_size + masks_after + palette.size();
    if (offset < header_end) throw damaged(path, "pixels inside the header");
    // The length of run-length data cannot be told from the picture's size, so there just the two
    // bytes of the end code are asked for.
    const uint64_t end = rle ? offset + 2 : offset + stride * uint64_t(rows - 1) + row_bytes;
    const uint64_t size = in.known_size();
    if (size != 0 && size < end) throw damaged(path, "cut short");
    // Reads the gap away in pieces instead of seeking, which a pipe could not do. The check above
    // keeps offset from being below header_end, so `skip` cannot wrap.
    for (uint64_t skip = offset - header_end; skip > 0;) {
        uint8_t gap[256];
        const size_t n = skip < sizeof gap ? size_t(skip) : sizeof gap;
        read_exact(in, gap, n);
        skip -= n;
    }

    if (!indexed) {
        Picture picture = blank_picture(options.bits ? options.bits : depth, width, int32_t(rows), alpha);
        picture.top_down = top_down;
        picture.rgb565 = kind == RowKind::Word565;
        std::vector<uint8_t> line(stride);
        for (int64_t i = 0; i < rows; ++i) {
            read_exact(in, line.data(), i + 1 < rows ? stride : row_bytes);
            // In a bottom-up file of 10 rows, the first one stored is row 9 of the picture.
            store_row(picture, int32_t(top_down ? i : rows - 1 - i), kind, line.data());
        }
        return picture;
    }

    // Colours by palette: into 24 bits unless asked otherwise; grey when every colour is.
    Picture picture = blank_picture(options.bits ? options.bits : 24, width, int32_t(rows), false);
    picture.top_down = top_down;
    const size_t colours = palette.size() / 4;
    // One palette entry with differing b, g and r makes the picture not grey, even if no pixel
    // uses it.
    picture.grey = true;
    for (size_t c = 0; c < colours; ++c) {
        const uint8_t* p = &palette[4 * c];
        picture.grey = picture.grey && p[0] == p[1] && p[1] == p[2];
    }
    std::vector<uint8_t> line(size_t(width) * 3);
    const auto colour_row = [&](int64_t y, const auto& index_of) {
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t index = index_of(x);
            // A palette may be shorter than the depth allows: with 16 entries at 8 bits, index 16
            // would make the copy below read past the palette's end.
            if (index >= colours) throw damaged(path, "colour " + std::to_string(index) + " beyond the palette");
            std::memcpy(&line[size_t(x) * 3], &palette[4 * size_t(index)], 3);
        }
        store_row(picture, int32_t(y), RowKind::Bgr, line.data());
    };
    if (rle) {
        // The codes can move about in the picture, so all indices are decoded before any row is
        // coloured. decode_rle has already put the top row first.
        Bytes indices(size_t(width) * size_t(rows));
        decode_rle(in, compression, width, rows, indices.data());
        for (int64_t y = 0; y < rows; ++y) {
            const uint8_t* row = indices.data() + size_t(y) * size_t(width);
            colour_row(y, [&](int32_t x) { return uint32_t(row[x]); });
        }
        return picture;
    }
    std::vector<uint8_t> stored(stride);
    for (int64_t i = 0; i < rows; ++i) {
        read_exact(in, stored.data(), i + 1 < rows ? stride : row_bytes);
        colour_row(top_down ? i : rows - 1 - i, [&](int32_t x) {
            // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 gives bit 12: byte 1,
            // shifted by 8 - 4 - 4 = 0 and masked with 15, its low half.
            const uint64_t bit = uint64_t(x) * depth;
            return uint32_t(stored[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
        });
    }
    return picture;
}

// Leaves flushing to the caller: a row that fwrite has taken may still be in the stream's buffer
// when this returns.
void write_bmp(FILE* file, const Picture& picture, const std::string& path) {
    const int bits = picture.bits;
    const bool fields565 = bits == 16 && picture.rgb565;
    const bool with_alpha = bits == 32 && picture.alpha;
    const uint32_t info_size = with_alpha ? 108 : 40;
    // 5-6-5 keeps the 40-byte header and puts its three masks after it, so its pixels start at 14
    // + 40 + 12 = 66.
    const uint32_t offset = uint32_t(kFileHeader) + info_size + (fields565 ? 12 : 0);
    const uint64_t stride = stride_of(picture.width, bits);
    const uint64_t total = offset + stride * uint64_t(picture.height);
    // The header's file size field has 32 bits, so a larger total could not be stored; this is
    // refused before anything is written.
    if (total > UINT32_MAX) {
        throw Failure(kExitFile, path + ": cannot write: " + std::to_string(picture.width) + " x " +
                                     std::to_string(picture.height) + " pixels is too large for a BMP file");
    }

    std::vector<uint8_t> header(offset, 0);
    header[0] = 'B';
    header[1] = 'M';
    put32(&header[2], uint32_t(total));
    put32(&header[10], offset);
    uint8_t* info = &header[kFileHeader];
    put32(info, info_size);
    put32(info + 4, uint32_t(picture.width));
    put32(info + 8, uint32_t(picture.top_down ? -picture.height : picture.height));
    put16(info + 12, 1);
    put16(info + 14, uint32_t(bits));
    // With alpha, bit fields are needed to name the fourth byte; under kRgb, read_bmp would treat
    // that byte as reserved and leave alpha false.
    put32(info + 16, fields565 || with_alpha ? kBitFields : kRgb);
    put32(info + 20, uint32_t(stride * uint64_t(picture.height)));
    put32(info + 24, 2835);  // 72 dots per inch
    put32(info + 28, 2835);
    if (fields565) {
        put32(info + 40, 0xF800);
        put32(info + 44, 0x07E0);
        put32(info + 48, 0x001F);
    }
    if (with_alpha) {
        put32(info + 40, 0x00FF0000);
        put32(info + 44, 0x0000FF00);
        put32(info + 48, 0x000000FF);
        put32(info + 52, 0xFF000000);
        put32(info + 56, 0x73524742);  // colour space 'sRGB'
    }

    const RowKind kind = bits == 16   ? (fields565 ? RowKind::Word565 : RowKind::Word555)
                         : bits == 24 ? RowKind::Bgr
                                      : RowKind::Bgra;
    std::vector<uint8_t> line(stride, 0);  // the padding stays 0
    bool ok = std::fwrite(header.data(), 1, header.size(), file) == header.size();
    for (int32_t i = 0; ok && i < picture.height; ++i) {
        // Mirrors the row order of read_bmp: a bottom-up file gets the picture's last row first.
        load_row(picture, picture.top_down ? i : picture.height - 1 - i, kind, line.data());
        ok = std::fwrite(line.data(), 1, line.size(), file) == line.size();
    }
    if (!ok) throw Failure(kExitFile, path + ": cannot write: " + std::strerror(errno));
}

}  // namespace qktool
