// Reading pictures: the PNG kinds and JPEG as the tool sees them, and damaged files of
// every length refused cleanly (this suite also runs under AddressSanitizer).
#include <png.h>
#include <stdio.h>
#include <jpeglib.h>
#include <zlib.h>

#include <cstring>

#include "image_io.h"
#include "jpeg_support.h"
#include "tool_support.h"

namespace {

using namespace tooltest;

// A PNG written with libpng's own settings: colour type, depth, interlacing, palette.
std::string encode_png(int width, int height, int colour, int depth, bool interlaced,
                       const std::vector<uint8_t>& samples, const std::vector<png_color>& palette = {},
                       const std::vector<png_byte>& transparency = {}) {
    // The writer is given a stdio stream, so the picture passes through a scratch file and is read
    // back as bytes.
    ScratchDir dir;
    const std::string path = dir / "p.png";
    FILE* f = std::fopen(path.c_str(), "wb");
    // No error handlers and no setjmp: an error inside libpng ends the test program, so callers
    // must pass settings and samples that agree.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), depth, colour,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Palette and transparency have to be set before png_write_info, which writes them out ahead
    // of the pixels.
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), int(palette.size()));
    if (!transparency.empty()) png_set_tRNS(png, info, transparency.data(), int(transparency.size()), nullptr);
    png_write_info(png, info);
    // The row length follows from colour type and depth: one pixel of 16-bit RGB takes 6 bytes.
    // The samples must hold height times this many bytes, packed without padding.
    const size_t row = png_get_rowbytes(png, info);
    std::vector<png_bytep> rows;
    // libpng takes pointers to writable rows, so it gets a copy and the caller's const samples
    // stay out of reach.
    std::vector<uint8_t> copy = samples;
    for (int y = 0; y < height; ++y) rows.push_back(copy.data() + size_t(y) * row);
    // This call does the passes of an interlaced file itself, so the rows are given whole and in
    // plain order in both cases.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes the stream; reading the file before that could return it without its end.
    std::fclose(f);
    return read_file(path);
}

// The file name has no extension, so the kind of picture has to be recognised from its contents.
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
    qktool::Image indexed =
        read_bytes(encode_png(2, 1, PNG_COLOR_TYPE_PALETTE, 8, false, {0, 1}, {{10, 20, 30}, {40, 50, 60}}, {0}));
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
    // The second round writes over the first round's file, so replacing an existing picture is
    // covered too.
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
        read_bytes(encode_jpeg(flat, 90, 4));
        ADD_FAILURE() << "CMYK accepted";
    } catch (const qktool::Failure& f) {
        EXPECT_NE(std::string(f.what()).find("CMYK JPEG files are not supported"), std::string::npos) << f.what();
    }
}

// Every prefix of a file, and files with bytes flipped, give a clean Failure (or, where
// only an ancillary part was hit, a picture of the right size), never a crash.
void expect_refused_cleanly(const std::string& good, int32_t width, int32_t height, bool whole_prefixes) {
    // Starts with the empty file and stops one byte short of the whole, which is valid and must
    // not be expected to throw.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        // Without whole_prefixes just every seventh cut is tried, plus all of the last 16, where a
        // file is nearly complete. For 1000 bytes that means each cut from 984 on.
        if (!whole_prefixes && cut % 7 != 0 && cut + 16 < good.size()) continue;
        EXPECT_THROW(read_bytes(good.substr(0, cut)), qktool::Failure) << "cut at " << cut << " of " << good.size();
    }
    // The fixed seed gives the same damage on every run, so a failure can be repeated.
    std::mt19937 rng(5);
    for (int trial = 0; trial < 300; ++trial) {
        std::string bad = good;
        const int flips = 1 + int(rng() % 4);
        // A random byte may equal the one it replaces, so a trial can leave the file intact. That
        // is one more reason to accept a correctly sized picture as well as a Failure.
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
    // Every single cut is tried for both PNG layouts, the interlaced one following with the same
    // pixels.
    expect_refused_cleanly(encode_png(21, 11, PNG_COLOR_TYPE_RGBA, 8, false, samples), 21, 11, true);
    expect_refused_cleanly(encode_png(21, 11, PNG_COLOR_TYPE_RGBA, 8, true, samples), 21, 11, true);
}

TEST(ToolFiles, DamagedJpegIsRefusedCleanly) {
    expect_refused_cleanly(encode_jpeg(random_image(40, 24, false, 4), 90), 40, 24, false);
}

// A PNG whose header claims 1000000 x 1000000 pixels; a JPEG header claiming 30000 x 30000,
// cut off after it (a few hundred bytes).
std::string png_claiming(uint32_t width, uint32_t height) {
    // Starts from a real one-pixel file and changes the claimed size alone, so the pixel data is
    // far too short for it.
    std::string png = encode_png(1, 1, PNG_COLOR_TYPE_GRAY, 8, false, {0});
    const auto put32 = [&](size_t at, uint32_t v) {
        // PNG stores numbers with the high byte first: 1000000 is 0x000F4240 and becomes 00 0F 42
        // 40.
        for (int i = 0; i < 4; ++i) png[at + size_t(i)] = char(v >> (24 - 8 * i));
    };
    // The signature takes 8 bytes, the chunk's length 4 and its type 4, so the width starts at 16
    // and the height at 20.
    put32(16, width);
    put32(20, height);
    // The checksum covers the 4 bytes of type and 13 of data from offset 12, and is stored right
    // after them at 29. Left stale, it would have the file refused as damaged before its size
    // mattered.
    put32(29, uint32_t(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(png.data() + 12), 17)));
    return png;
}

std::string jpeg_header_claiming(uint16_t width, uint16_t height) {
    std::string jpeg = encode_jpeg(random_image(16, 16, false), 80);
    const size_t frame = jpeg.find("\xFF\xC0");
    const size_t scan = jpeg.find("\xFF\xDA");
    if (frame == std::string::npos || scan == std::string::npos) throw std::runtime_error("no frame or scan");
    // After the marker come 2 bytes of length and 1 of precision, then the height and after it the
    // width, high byte first: 30000 is 0x7530 and becomes 75 30.
    jpeg[frame + 5] = char(height >> 8), jpeg[frame + 6] = char(height);
    jpeg[frame + 7] = char(width >> 8), jpeg[frame + 8] = char(width);
    // The stored length counts its own two bytes but not the marker, so the cut at scan + 2 +
    // length falls right after the scan header, with no compressed data left.
    const size_t scan_header = (uint8_t(jpeg[scan + 2]) << 8) | uint8_t(jpeg[scan + 3]);
    return jpeg.substr(0, scan + 2 + scan_header);
}

TEST(ToolFiles, SizeIsCheckedAgainstTheLimitFromTheHeader) {
    // Passes when reading fails with a message containing the given text, so each call shows which
    // limit refused the file and not merely that something did.
    const auto refused = [](const std::string& bytes, const std::string& message, int64_t limit) {
        qktool::ReadOptions options;
        options.max_pixels = limit;
        try {
            ScratchDir dir;
            write_file(dir / "f", bytes);
            qktool::read_picture(dir / "f", options);
            ADD_FAILURE() << "accepted: " << message;
        } catch (const qktool::Failure& f) {
            EXPECT_NE(std::string(f.what()).find(message), std::string::npos) << f.what();
        }
    };
    refused(png_claiming(1000000, 1000000),
            "1000000 x 1000000 pixels is more than the limit of 268435456 pixels (--max-pixels N sets it)",
            qktool::kDefaultMaxPixels);
    // The pixel limit is raised to 2 to the power 40, far above these 1000001 pixels, so the side
    // limit is the one that has to refuse.
    refused(png_claiming(1000001, 1), "1000001 x 1 pixels is too large (at most 1000000 a side)", int64_t{1} << 40);
    refused(jpeg_header_claiming(30000, 30000), "30000 x 30000 pixels is more than the limit of 268435456 pixels",
            qktool::kDefaultMaxPixels);
    // The limit is the number of pixels: 6 x 4 needs 24.
    const qktool::Image picture = random_image(6, 4, false);
    ScratchDir dir;
    qktool::write_png(dir / "p.png", picture);
    // The same file is refused at 23 and read at 24 below, which shows that the limit itself is
    // still allowed.
    refused(read_file(dir / "p.png"), "6 x 4 pixels is more than the limit of 23 pixels", 23);
    qktool::ReadOptions exactly;
    exactly.max_pixels = 24;
    EXPECT_EQ(qktool::read_picture(dir / "p.png", exactly).width, 6);
}

// The tool, held to 512 MiB of address space, refuses the header before it takes memory,
// and with the limit raised runs out of memory cleanly.
TEST(ToolFiles, NothingAllocatedBeforeTheCheck) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
#else
    ScratchDir dir;
    write_file(dir / "header.jpg", jpeg_header_claiming(30000, 30000));
    Launch held;
    // 512 shifted left by 20 is 536870912 bytes. The 900000000 pixels claimed by the header would
    // not fit in that even at one byte each.
    held.address_space = uint64_t{512} << 20;
    const Result r = run_tool({"not", dir / "header.jpg", dir / "out.png"}, held);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("header.jpg: 30000 x 30000 pixels is more than the limit"), std::string::npos) << r.err;
    // 900000000 pixels pass the raised limit of 1000000000, so this run gets as far as the
    // allocation, which must end as an ordinary one-line error with status 1.
    const Result raised = run_tool({"--max-pixels", "1000000000", "not", dir / "header.jpg", dir / "out.png"}, held);
    EXPECT_EQ(raised.status, 1);
    EXPECT_EQ(raised.err, "qkimage: " + (dir / "header.jpg") + ": out of memory\n");
    // Checked after both runs, so neither may leave an output or a temporary file.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"header.jpg"});
#endif
}

// Decoded straight into buffers of every depth: an interlaced file gives what the plain
// one gives, alpha plane included, though its passes go through the buffer's own format.
TEST(ToolFiles, InterlacedPngIntoEveryDepth) {
    for (const bool alpha : {false, true}) {
        const qktool::Image picture = random_image(13, 9, alpha, 6);
        const std::vector<uint8_t> samples = [&] {
            std::vector<uint8_t> out;
            for (size_t i = 0; i < picture.rgba.size(); ++i)
                if (alpha || i % 4 != 3) out.push_back(picture.rgba[i]);
            return out;
        }();
        const int colour = alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB;
        ScratchDir dir;
        write_file(dir / "plain.png", encode_png(13, 9, colour, 8, false, samples));
        write_file(dir / "interlaced.png", encode_png(13, 9, colour, 8, true, samples));
        for (const int bits : {16, 24, 32}) {
            SCOPED_TRACE(std::to_string(bits) + (alpha ? " with alpha" : ""));
            qktool::ReadOptions options;
            options.bits = bits;
            const qktool::Picture plain = qktool::read_picture(dir / "plain.png", options);
            const qktool::Picture interlaced = qktool::read_picture(dir / "interlaced.png", options);
            ASSERT_EQ(interlaced.bits, bits);
            ASSERT_EQ(interlaced.alpha, alpha);
            const auto bytes = [](const qktool::Bytes& b) {
                return std::vector<uint8_t>(b.data(), b.data() + b.size());
            };
            EXPECT_EQ(bytes(interlaced.pixels), bytes(plain.pixels));
            EXPECT_EQ(bytes(interlaced.alpha_plane), bytes(plain.alpha_plane));
            EXPECT_TRUE(same_picture(qktool::to_image(plain), qktool::to_image(interlaced)));
            if (bits == 24) {
                EXPECT_EQ(plain.pixels.data()[0], picture.rgba[2]);  // b, g, r
            }
        }
    }
}

}  // namespace

namespace {

using namespace tooltest;

// Grey PNG files, by colour type or by a palette of greys only, are marked grey; a palette
// with one colour is not.
TEST(ToolFiles, GreyPngKinds) {
    const std::vector<png_color> greys = {{0, 0, 0}, {90, 90, 90}, {255, 255, 255}};
    std::vector<png_color> tinted = greys;
    tinted[1].blue = 91;
    const std::vector<uint8_t> indices = {0, 1, 2, 1, 0, 2};
    const std::pair<std::string, bool> cases[] = {
        {encode_png(3, 2, PNG_COLOR_TYPE_GRAY, 8, false, {1, 2, 3, 4, 5, 6}), true},
        {encode_png(3, 2, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, {1, 9, 2, 9, 3, 9, 4, 9, 5, 9, 6, 9}), true},
        {encode_png(3, 2, PNG_COLOR_TYPE_PALETTE, 8, false, indices, greys), true},
        {encode_png(3, 2, PNG_COLOR_TYPE_PALETTE, 8, false, indices, tinted), false},
        {encode_png(3, 2, PNG_COLOR_TYPE_RGB, 8, false, std::vector<uint8_t>(18, 7)), false},
    };
    ScratchDir dir;
    for (const auto& [bytes, grey] : cases) {
        write_file(dir / "in.png", bytes);
        EXPECT_EQ(qktool::read_picture(dir / "in.png").grey, grey);
    }
}

}  // namespace
