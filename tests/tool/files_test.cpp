// Reading pictures: the PNG kinds and JPEG as the tool sees them, and damaged files of
// every length refused cleanly (this suite also runs under AddressSanitizer).
#include <png.h>
#include <stdio.h>
#include <jpeglib.h>
#include <zlib.h>

#include <cstring>

#include "image_io.h"
#include "tool_support.h"

namespace {

using namespace tooltest;

// A PNG written with libpng's own settings: colour type, depth, interlacing, palette.
std::string encode_png(int width, int height, int colour, int depth, bool interlaced,
                       const std::vector<uint8_t>& samples, const std::vector<png_color>& palette = {},
                       const std::vector<png_byte>& transparency = {}) {
    ScratchDir dir;
    const std::string path = dir / "p.png";
    FILE* f = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), depth, colour,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), int(palette.size()));
    if (!transparency.empty()) png_set_tRNS(png, info, transparency.data(), int(transparency.size()), nullptr);
    png_write_info(png, info);
    const size_t row = png_get_rowbytes(png, info);
    std::vector<png_bytep> rows;
    std::vector<uint8_t> copy = samples;
    for (int y = 0; y < height; ++y) rows.push_back(copy.data() + size_t(y) * row);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return read_file(path);
}

// RGB, or with `cmyk` the RGBA bytes taken as C, M, Y, K.
std::string encode_jpeg(const qktool::Image& image, int quality, bool cmyk = false) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = JDIMENSION(image.width);
    c.image_height = JDIMENSION(image.height);
    const int components = cmyk ? 4 : 3;
    c.input_components = components;
    c.in_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> line(size_t(image.width) * size_t(components));
    while (c.next_scanline < c.image_height) {
        for (int32_t x = 0; x < image.width; ++x) std::memcpy(&line[size_t(x) * size_t(components)], image.at(x, int32_t(c.next_scanline)),
                                                              size_t(components));
        JSAMPROW row = line.data();
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    std::string bytes(reinterpret_cast<char*>(mem), size);
    jpeg_destroy_compress(&c);
    std::free(mem);
    return bytes;
}

qktool::Image read_bytes(const std::string& bytes) {
    ScratchDir dir;
    write_file(dir / "f", bytes);
    return qktool::read_image(dir / "f");
}

TEST(ToolFiles, PngKindsReadAsStoredSamples) {
    // Grey 8-bit, 3 x 1: repeated into R, G, B, opaque.
    qktool::Image grey = read_bytes(encode_png(3, 1, PNG_COLOR_TYPE_GRAY, 8, false, {0, 0x80, 0xFF}));
    EXPECT_FALSE(grey.alpha);
    EXPECT_EQ(std::vector<uint8_t>(grey.rgba.begin(), grey.rgba.end()),
              (std::vector<uint8_t>{0, 0, 0, 255, 0x80, 0x80, 0x80, 255, 0xFF, 0xFF, 0xFF, 255}));

    // 16-bit RGB: scaled to 8 bits, rounded.
    qktool::Image deep = read_bytes(encode_png(1, 1, PNG_COLOR_TYPE_RGB, 16, false, {0xFF, 0xFF, 0x12, 0x80, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(deep.rgba.begin(), deep.rgba.end()), (std::vector<uint8_t>{255, 0x12, 0, 255}));

    // Palette with a transparent entry: alpha comes from tRNS.
    qktool::Image indexed = read_bytes(encode_png(2, 1, PNG_COLOR_TYPE_PALETTE, 8, false, {0, 1},
                                                  {{10, 20, 30}, {40, 50, 60}}, {0}));
    EXPECT_TRUE(indexed.alpha);
    EXPECT_EQ(std::vector<uint8_t>(indexed.rgba.begin(), indexed.rgba.end()),
              (std::vector<uint8_t>{10, 20, 30, 0, 40, 50, 60, 255}));

    // Interlaced RGBA reads like the plain one.
    const qktool::Image picture = random_image(13, 9, true);
    const std::vector<uint8_t> samples(picture.rgba.begin(), picture.rgba.end());
    EXPECT_TRUE(same_picture(picture, read_bytes(encode_png(13, 9, PNG_COLOR_TYPE_RGBA, 8, true, samples))));
}

TEST(ToolFiles, WrittenPngReadsBackExactly) {
    ScratchDir dir;
    for (const bool alpha : {false, true}) {
        const qktool::Image picture = random_image(17, 5, alpha, 3);
        qktool::write_png(dir / "p.png", picture);
        EXPECT_TRUE(same_picture(picture, qktool::read_image(dir / "p.png")));
    }
    EXPECT_EQ(dir.names(), std::vector<std::string>{"p.png"});  // no temporary file left
}

TEST(ToolFiles, JpegIsRead) {
    qktool::Image flat = qktool::make_image(16, 8, false);
    for (size_t i = 0; i < flat.rgba.size(); i += 4) flat.rgba[i] = 200, flat.rgba[i + 1] = 40, flat.rgba[i + 2] = 90;
    const qktool::Image got = read_bytes(encode_jpeg(flat, 100));
    ASSERT_EQ(got.width, 16);
    ASSERT_EQ(got.height, 8);
    EXPECT_FALSE(got.alpha);
    // Lossy, so near the colour; a flat picture at full quality comes back within a step or two.
    EXPECT_NEAR(got.at(5, 5)[0], 200, 3);
    EXPECT_NEAR(got.at(5, 5)[1], 40, 3);
    EXPECT_NEAR(got.at(5, 5)[2], 90, 3);
    EXPECT_EQ(got.at(5, 5)[3], 255);

    try {
        read_bytes(encode_jpeg(flat, 90, true));
        ADD_FAILURE() << "CMYK accepted";
    } catch (const qktool::Failure& f) {
        EXPECT_NE(std::string(f.what()).find("CMYK JPEG files are not supported"), std::string::npos) << f.what();
    }
}

// Every prefix of a file, and files with bytes flipped, give a clean Failure (or, where
// only an ancillary part was hit, a picture of the right size), never a crash.
void expect_refused_cleanly(const std::string& good, int32_t width, int32_t height, bool whole_prefixes) {
    for (size_t cut = 0; cut < good.size(); ++cut) {
        if (!whole_prefixes && cut % 7 != 0 && cut + 16 < good.size()) continue;
        EXPECT_THROW(read_bytes(good.substr(0, cut)), qktool::Failure) << "cut at " << cut << " of " << good.size();
    }
    std::mt19937 rng(5);
    for (int trial = 0; trial < 300; ++trial) {
        std::string bad = good;
        const int flips = 1 + int(rng() % 4);
        for (int i = 0; i < flips; ++i) bad[rng() % bad.size()] = char(rng());
        try {
            const qktool::Image got = read_bytes(bad);
            EXPECT_EQ(got.width, width);
            EXPECT_EQ(got.height, height);
            EXPECT_EQ(got.rgba.size(), size_t(width) * size_t(height) * 4);
        } catch (const qktool::Failure& f) {
            EXPECT_EQ(f.exit_code(), qktool::kExitFile);
            EXPECT_EQ(std::string(f.what()).find('\n'), std::string::npos);
        }
    }
}

TEST(ToolFiles, DamagedPngIsRefusedCleanly) {
    const qktool::Image picture = random_image(21, 11, true, 9);
    const std::vector<uint8_t> samples(picture.rgba.begin(), picture.rgba.end());
    expect_refused_cleanly(encode_png(21, 11, PNG_COLOR_TYPE_RGBA, 8, false, samples), 21, 11, true);
    expect_refused_cleanly(encode_png(21, 11, PNG_COLOR_TYPE_RGBA, 8, true, samples), 21, 11, true);
}

TEST(ToolFiles, DamagedJpegIsRefusedCleanly) {
    expect_refused_cleanly(encode_jpeg(random_image(40, 24, false, 4), 90), 40, 24, false);
}

TEST(ToolFiles, HugeDeclaredSizeIsRefusedBeforeAllocating) {
    // A valid header that claims 1000000 x 1000000 pixels.
    std::string png = encode_png(1, 1, PNG_COLOR_TYPE_GRAY, 8, false, {0});
    const auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) png[at + size_t(i)] = char(v >> (24 - 8 * i));
    };
    put32(16, 1000000);
    put32(20, 1000000);
    put32(29, uint32_t(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(png.data() + 12), 17)));
    try {
        read_bytes(png);
        ADD_FAILURE() << "accepted";
    } catch (const qktool::Failure& f) {
        EXPECT_NE(std::string(f.what()).find("1000000 x 1000000 pixels is too large"), std::string::npos) << f.what();
    }
}

}  // namespace
