// The files people have: every format through pipes, TIFF and WebP both ways, grey kept
// grey, 16-bit samples and JPEG warnings said once, a progressive JPEG's memory limited.
#include <png.h>
#include <stdio.h>
#include <jpeglib.h>
#include <tiffio.h>

#include <cstring>

#include "image_io.h"
#include "jpeg_support.h"
#include "tool_support.h"

namespace {

using namespace tooltest;

// 16-bit samples, grey or RGB, each sample v * 257 + low (so the low byte is not the high).
void write_png16(const std::string& path, int32_t width, int32_t height, bool grey) {
    FILE* f = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 16,
                 grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const size_t samples = size_t(width) * (grey ? 1 : 3);
    std::vector<uint8_t> row(samples * 2);
    for (int32_t y = 0; y < height; ++y) {
        for (size_t i = 0; i < samples; ++i) row[2 * i] = uint8_t(i * 9 + size_t(y)), row[2 * i + 1] = 0x7F;
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

void write_tiff16(const std::string& path, int32_t width, int32_t height) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(height));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(16));
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    std::vector<uint16_t> row(size_t(width) * 3);
    for (int32_t y = 0; y < height; ++y) {
        for (size_t i = 0; i < row.size(); ++i) row[i] = uint16_t((i * 40 + size_t(y)) * 257 % 65536);
        TIFFWriteScanline(t, row.data(), uint32_t(y), 0);
    }
    TIFFClose(t);
}

class ToolFormats : public ::testing::Test {
protected:
    void SetUp() override {
        qktool::write_png(dir / "rgb.png", random_image(9, 5, false, 1));
        qktool::write_png(dir / "alpha.png", random_image(7, 6, true, 2));
        write_file(dir / "photo.jpg", encode_jpeg(random_image(16, 8, false, 3), 90));
        write_file(dir / "progressive.jpg", encode_jpeg(random_image(16, 8, false, 4), 90, 3, true));
        for (const char* kind : {"bmp", "tiff", "webp"}) {
            run({"invert", "rgb.png", std::string("rgb.") + kind});
            run({"invert", "alpha.png", std::string("alpha.") + kind});
        }
    }
    Result run(const std::vector<std::string>& args, const std::string& stdin_data = "", bool stdout_pipe = false) {
        Launch how;
        how.cwd = dir.path().string();
        how.stdin_data = stdin_data;
        how.stdout_pipe = stdout_pipe;
        const Result r = run_tool(args, how);
        EXPECT_EQ(r.status, 0) << r.err;
        return r;
    }
    ScratchDir dir;
};

// Each format read from a pipe gives what the file gives, and written to a pipe (in the
// input's format, or the one asked for) the file the name would give.
TEST_F(ToolFormats, PipesBothWays) {
    for (const char* name : {"rgb.png", "alpha.png", "photo.jpg", "progressive.jpg", "rgb.bmp", "alpha.bmp", "rgb.tiff",
                             "alpha.tiff", "rgb.webp", "alpha.webp"}) {
        SCOPED_TRACE(name);
        run({"invert", name, "from-file.png"});
        run({"invert", "-", "from-pipe.png"}, read_file(dir / name));
        EXPECT_EQ(read_file(dir / "from-pipe.png"), read_file(dir / "from-file.png"));
        const std::string kind =
            fs::path(name).extension() == ".jpg" ? "bmp" : fs::path(name).extension().string().substr(1);
        run({"invert", name, "named." + kind});
        const Result piped = run({"--output-format", kind, "invert", "-", "-"}, read_file(dir / name), true);
        EXPECT_EQ(piped.out, read_file(dir / ("named." + kind)));
    }
    // Without --output-format the input's own format; a JPEG is not written.
    run({"invert", "rgb.bmp", "named.bmp"});
    EXPECT_EQ(run({"invert", "-", "-"}, read_file(dir / "rgb.bmp"), true).out, read_file(dir / "named.bmp"));
    Launch how;
    how.cwd = dir.path().string();
    how.stdin_data = read_file(dir / "photo.jpg");
    how.stdout_pipe = true;
    const Result jpeg = run_tool({"invert", "-", "-"}, how);
    EXPECT_EQ(jpeg.status, 2);
    EXPECT_NE(jpeg.err.find("give --output-format"), std::string::npos) << jpeg.err;
    // Damage read from a pipe is named as standard input.
    how.stdin_data = read_file(dir / "rgb.bmp").substr(0, 100);
    const Result cut = run_tool({"invert", "-", "out.png"}, how);
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.err, "qkimage: standard input: damaged BMP file (cut short)\n");
}

// TIFF and WebP keep every pixel, alpha included, through the tool and back.
TEST_F(ToolFormats, TiffAndWebpBothWays) {
    for (const char* base : {"rgb", "alpha"}) {
        qktool::Image inverted = qktool::read_image(dir / (std::string(base) + ".png"));
        for (size_t i = 0; i < inverted.rgba.size(); ++i) {
            if (i % 4 != 3) inverted.rgba[i] = uint8_t(255 - inverted.rgba[i]);
        }
        for (const char* kind : {"bmp", "tiff", "webp"}) {
            SCOPED_TRACE(std::string(base) + "." + kind);
            EXPECT_TRUE(same_picture(inverted, qktool::read_image(dir / (std::string(base) + "." + kind))));
        }
    }
    // .tif names and --output-format too.
    run({"not", "rgb.png", "short.tif"});
    EXPECT_EQ(read_file(dir / "short.tif").substr(0, 4), std::string("II*\0", 4));
    run({"--output-format", "webp", "not", "rgb.png", "named-otherwise.png"});
    EXPECT_EQ(read_file(dir / "named-otherwise.png").substr(8, 4), "WEBP");
    write_file(dir / "cut.webp", read_file(dir / "rgb.webp").substr(0, 30));
    Launch how;
    how.cwd = dir.path().string();
    const Result r = run_tool({"not", "cut.webp", "out.png"}, how);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cut.webp: damaged WebP file"), std::string::npos) << r.err;
}

// A grey file comes out grey where every result pixel is grey, in PNG and TIFF; a
// result that is no longer grey comes out in colour.
TEST_F(ToolFormats, GreyStaysGrey) {
    qktool::Image grey = random_image(10, 4, false, 5);
    for (size_t i = 0; i < grey.rgba.size(); i += 4) grey.rgba[i + 1] = grey.rgba[i + 2] = grey.rgba[i];
    write_file(dir / "grey.jpg", encode_jpeg(grey, 90, 1));
    run({"reduce", "64", "64", "64", "grey.jpg", "grey.png"});  // an RGB file of grey pixels
    const auto colour_type = [&](const std::string& name) { return int(uint8_t(read_file(dir / name)[25])); };
    EXPECT_EQ(colour_type("grey.png"), 0);  // from a grey JPEG
    run({"invert", "grey.png", "inverted.png"});
    EXPECT_EQ(colour_type("inverted.png"), 0);
    EXPECT_TRUE(same_picture(qktool::read_image(dir / "inverted.png"), [&] {
        qktool::Image img = qktool::read_image(dir / "grey.png");
        for (size_t i = 0; i < img.rgba.size(); ++i) img.rgba[i] = i % 4 == 3 ? 255 : uint8_t(255 - img.rgba[i]);
        return img;
    }()));
    run({"multiply", "1", "0.5", "1", "grey.png", "tinted.png"});
    EXPECT_EQ(colour_type("tinted.png"), 2);
    run({"invert", "grey.png", "grey.tiff"});
    TIFF* t = TIFFOpen((dir / "grey.tiff").c_str(), "r");
    ASSERT_NE(t, nullptr);
    uint16_t samples = 0;
    TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFClose(t);
    EXPECT_EQ(samples, 1);
    // A colour file of grey pixels stays as it was written: RGB.
    qktool::write_png(dir / "rgb-grey.png", qktool::read_image(dir / "grey.png"));
    run({"invert", "rgb-grey.png", "still-rgb.png"});
    EXPECT_EQ(colour_type("still-rgb.png"), 2);
}

// 16-bit samples are reduced to their top 8 bits, and the tool says so once a file.
TEST_F(ToolFormats, SixteenBitsSaidOnce) {
    write_png16(dir / "deep.png", 6, 3, false);
    write_png16(dir / "deep-grey.png", 6, 3, true);
    write_tiff16(dir / "deep.tiff", 5, 2);
    for (const char* name : {"deep.png", "deep-grey.png", "deep.tiff"}) {
        const Result r = run({"invert", name, "out.png"});
        EXPECT_EQ(r.err, std::string("qkimage: ") + name + ": 16-bit samples reduced to 8 bits a channel\n");
    }
    const qktool::Image png = qktool::read_image(dir / "deep.png");
    EXPECT_EQ(png.at(1, 2)[0], uint8_t(3 * 9 + 2));  // the high byte of red at (1, 2)
    const qktool::Image tiff = qktool::read_image(dir / "deep.tiff");
    EXPECT_EQ(tiff.at(1, 1)[2], uint8_t(((5 * 40 + 1) * 257 % 65536) >> 8));
}

// Rows stored from the bottom come out the right way up, by either of the TIFF readers.
TEST_F(ToolFormats, TiffStoredBottomUp) {
    for (const int depth : {8, 16}) {
        SCOPED_TRACE(depth);
        const std::string path = dir / "up.tiff";
        TIFF* t = TIFFOpen(path.c_str(), "w");
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(1));
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(3));
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(depth));
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISBLACK));
        TIFFSetField(t, TIFFTAG_ORIENTATION, uint16_t(ORIENTATION_BOTLEFT));
        for (uint32_t y = 0; y < 3; ++y) {
            const uint8_t byte = uint8_t(10 + 100 * y);  // stored first: the bottom row
            const uint16_t word = uint16_t(byte * 257);
            TIFFWriteScanline(
                t, depth == 8 ? const_cast<uint8_t*>(&byte) : reinterpret_cast<uint8_t*>(const_cast<uint16_t*>(&word)),
                y, 0);
        }
        TIFFClose(t);
        const qktool::Image got = qktool::read_image(path);
        EXPECT_EQ(got.at(0, 0)[0], 210);
        EXPECT_EQ(got.at(0, 2)[0], 10);
    }
}

// A JPEG warning that loses no pixels is said and the picture kept; damage is refused.
TEST_F(ToolFormats, JpegWarningsAndErrors) {
    std::string odd = read_file(dir / "photo.jpg");
    const size_t jfif = odd.find(std::string("JFIF\0", 5));
    ASSERT_NE(jfif, std::string::npos);
    odd[jfif + 5] = 3;  // revision 3.01
    write_file(dir / "odd.jpg", odd);
    const Result r = run({"invert", "odd.jpg", "out.png"});
    EXPECT_EQ(r.err, "qkimage: odd.jpg: JPEG warning, the picture kept: unknown JFIF revision number 3.01\n");
    run({"invert", "photo.jpg", "plain.png"});
    EXPECT_EQ(read_file(dir / "out.png"), read_file(dir / "plain.png"));

    const std::string whole = read_file(dir / "progressive.jpg");
    write_file(dir / "cut.jpg", whole.substr(0, whole.size() * 2 / 3));
    Launch how;
    how.cwd = dir.path().string();
    const Result cut = run_tool({"invert", "cut.jpg", "cut.png"}, how);
    EXPECT_EQ(cut.status, 1);
    EXPECT_NE(cut.err.find("cut.jpg: damaged JPEG file (Premature end of JPEG file)"), std::string::npos) << cut.err;
}

// A progressive JPEG's coefficients (6 bytes a pixel at 4:4:4, 2 pixels' worth of a 24-bit
// buffer) count against the limit; a baseline one of the same size does not need them.
TEST_F(ToolFormats, ProgressiveJpegMemoryCounts) {
    const qktool::Image picture = random_image(64, 64, false, 6);
    write_file(dir / "p.jpg", encode_jpeg(picture, 90, 3, true));
    write_file(dir / "b.jpg", encode_jpeg(picture, 90));
    Launch how;
    how.cwd = dir.path().string();
    // 64 x 64 = 4096 pixels; at 4:2:0 the coefficients of 64 x 64 luma and two 32 x 32
    // chroma blocks are 64 * 64 * 2 * 1.5 = 12288 bytes, 4096 pixels of 24 bits.
    EXPECT_EQ(run_tool({"--max-pixels", "4096", "invert", "b.jpg", "b.png"}, how).status, 0);
    EXPECT_EQ(run_tool({"--max-pixels", "8192", "invert", "p.jpg", "p.png"}, how).status, 0);
    const Result r = run_tool({"--max-pixels", "8191", "invert", "p.jpg", "p.png"}, how);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "qkimage: p.jpg: 64 x 64 pixels of a progressive JPEG file, whose decoding takes the memory of 4096 "
              "pixels more, are beyond the limit of 8191 pixels (--max-pixels N sets it)\n");
}

}  // namespace

namespace {

using namespace tooltest;

// Every prefix and bytes flipped anywhere: a clean Failure of one line, or a picture whose
// buffer is as large as its size says; never a crash (this suite also runs under
// AddressSanitizer). Sizes may change: a flipped header is still a header.
void expect_any_damage_refused_cleanly(const std::string& good) {
    ScratchDir dir;
    const auto read = [&](const std::string& bytes) {
        write_file(dir / "f", bytes);
        return qktool::read_picture(dir / "f");
    };
    for (size_t cut = 0; cut < good.size(); cut += cut < 256 ? 1 : 61) {
        try {
            const qktool::Picture p = read(good.substr(0, cut));
            ADD_FAILURE() << "cut at " << cut << " of " << good.size() << " read as " << p.width << " x " << p.height;
        } catch (const qktool::Failure& f) {
            EXPECT_EQ(std::string(f.what()).find('\n'), std::string::npos);
        }
    }
    std::mt19937 rng(13);
    for (int trial = 0; trial < 300; ++trial) {
        std::string bad = good;
        const int flips = 1 + int(rng() % 4);
        for (int i = 0; i < flips; ++i)
            bad[rng() % (trial % 2 ? std::min<size_t>(bad.size(), 200) : bad.size())] = char(rng());
        try {
            const qktool::Picture p = read(bad);
            EXPECT_EQ(p.pixels.size(), size_t(p.width) * size_t(p.height) * size_t(p.bits / 8));
        } catch (const qktool::Failure& f) {
            EXPECT_EQ(f.exit_code(), qktool::kExitFile);
            EXPECT_EQ(std::string(f.what()).find('\n'), std::string::npos) << f.what();
        }
    }
}

TEST(ToolFormatsDamaged, TiffAndWebpAreRefusedCleanly) {
    ScratchDir dir;
    qktool::write_png(dir / "rgb.png", random_image(23, 9, false, 21));
    qktool::write_png(dir / "alpha.png", random_image(13, 17, true, 22));
    for (const char* made : {"rgb.tiff", "alpha.tiff", "rgb.webp", "alpha.webp"}) {
        SCOPED_TRACE(made);
        const std::string source = std::string(made).find("rgb") == 0 ? "rgb.png" : "alpha.png";
        ASSERT_EQ(run_tool({"invert", source, made}, dir.path().string()).status, 0);
        expect_any_damage_refused_cleanly(read_file(dir / made));
    }
    // A 16-bit TIFF goes through libtiff's RGBA reader.
    write_tiff16(dir / "deep.tiff", 11, 7);
    expect_any_damage_refused_cleanly(read_file(dir / "deep.tiff"));
}

}  // namespace
