// BMP files: every layout read into the buffer the library gets, written back bit for bit
// by the tool, and damaged files refused cleanly (this suite also runs under
// AddressSanitizer).
#include <array>
#include <cstring>

#include "image_io.h"
#include "tool_support.h"

namespace {

using namespace tooltest;

// ---- BMP files made here, field by field ----------------------------------------------

struct Layout {
    // Goes into SCOPED_TRACE, so that a failure inside a loop over layouts names the one at work.
    const char* name;
    // Divided by 8 for the bytes of a pixel, so it has to be a whole number of bytes: 16, 24 or 32
    // here.
    int bits;
    uint32_t compression;  // 0 plain, 3 bit fields, 6 bit fields with alpha
    uint32_t info_size;    // 40, 52, 56, 108 or 124 bytes
    // Entries left out are zero. A green mask of 0x07E0 is how expected_buffer and the reading
    // test tell 5-6-5 from 5-5-5, whose masks may be absent altogether.
    uint32_t masks[4];     // r, g, b, a where the header or the compression has room for them
    bool alpha;            // what byte 3 of a 32-bit pixel is to the reader
};

// What the tool writes, in each depth: a plain 40-byte header, 5-6-5 under bit fields
// after it, and 32 bits with alpha under a 108-byte header that names the alpha byte.
const Layout k555 = {"5-5-5", 16, 0, 40, {}, false};
const Layout k565 = {"5-6-5 by bit fields", 16, 3, 40, {0xF800, 0x07E0, 0x001F}, false};
const Layout k24 = {"24-bit", 24, 0, 40, {}, false};
const Layout k32 = {"32-bit, reserved byte", 32, 0, 40, {}, false};
const Layout k32Alpha = {
    "32-bit with alpha, 108-byte header", 32, 3, 108, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}, true};

// And what other writers make.
const Layout kMoreLayouts[] = {
    {"5-5-5 by bit fields", 16, 3, 40, {0x7C00, 0x03E0, 0x001F}, false},
    {"5-6-5 in a 56-byte header", 16, 3, 56, {0xF800, 0x07E0, 0x001F, 0}, false},
    {"5-5-5, 124-byte header", 16, 0, 124, {}, false},
    {"24-bit, 124-byte header", 24, 0, 124, {}, false},
    {"32-bit by bit fields, no alpha, 52-byte header", 32, 3, 52, {0x00FF0000, 0x0000FF00, 0x000000FF}, false},
    {"32-bit, alpha by bit fields after a 40-byte header",
     32,
     6,
     40,
     {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
     true},
    {"32-bit with alpha, 124-byte header", 32, 3, 124, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}, true},
};

// BMP fields are little-endian whatever the host: 54 goes out as 36 00 00 00 in hex. It overwrites
// bytes that exist already and checks no bounds, so at + 4 must not pass the end of the string.
void put32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char(v >> (8 * i));
}
// Only the low 16 bits of v are kept.
void put16(std::string& s, size_t at, uint32_t v) {
    s[at] = char(v);
    s[at + 1] = char(v >> 8);
}

// BMP rows take a multiple of 4 bytes. Five pixels of 24 bits are 120 bits: (120 + 31) / 32 = 4
// words, so 16 bytes, of which 15 are pixels.
size_t stride_of(int32_t width, int bits) { return (size_t(width) * size_t(bits) + 31) / 32 * 4; }

// `pixels` holds the rows top to bottom without padding; each row's padding is `pad`.
std::string make_bmp(const Layout& l, int32_t width, int32_t height, bool top_down, const std::vector<uint8_t>& pixels,
                     char pad = 0) {
    // Only a 40-byte header has its masks behind it, three of them (12 bytes) or four (16); longer
    // headers hold them inside. For k565 the pixels therefore start at 14 + 40 + 12 = 66.
    const size_t masks_after = l.info_size == 40 ? (l.compression == 3 ? 12 : l.compression == 6 ? 16 : 0) : 0;
    const size_t offset = 14 + l.info_size + masks_after;
    const size_t stride = stride_of(width, l.bits), row = size_t(width) * size_t(l.bits / 8);
    // Zero-filled, so every header field not set below reads as 0.
    std::string f(offset, '\0');
    f[0] = 'B', f[1] = 'M';
    put32(f, 2, uint32_t(offset + stride * size_t(height)));
    put32(f, 10, uint32_t(offset));
    put32(f, 14, l.info_size);
    put32(f, 18, uint32_t(width));
    // A negative height is how BMP marks rows stored top to bottom; the conversion keeps its two's
    // complement bits.
    put32(f, 22, uint32_t(top_down ? -height : height));
    put16(f, 26, 1);
    put16(f, 28, uint32_t(l.bits));
    put32(f, 30, l.compression);
    put32(f, 34, uint32_t(stride * size_t(height)));
    // The horizontal and vertical resolution. They matter here because RoundTripsBitForBit
    // compares whole files, headers included.
    put32(f, 38, 2835);
    put32(f, 42, 2835);
    // The masks follow the first 40 bytes of the header, inside it or after it.
    const int count = l.info_size >= 56 ? 4 : l.info_size == 52 ? 3 : int(masks_after / 4);
    // Red lands at 54, green at 58, blue at 62 and alpha at 66. A plain 40-byte header has a count
    // of 0, since its pixels begin at 54 already; a 124-byte header without masks gets four zeros.
    for (int i = 0; i < count; ++i) put32(f, 54 + size_t(4 * i), l.masks[i]);
    // The colour space field exists only from the 108-byte header on; in a shorter one byte 70
    // would be pixels or lie past the end.
    if (l.info_size >= 108 && l.alpha) put32(f, 70, 0x73524742);  // 'sRGB'
    // i counts rows as the file stores them, y as the picture shows them. Bottom-up with a height
    // of 3, the rows go out as 2, 1, 0.
    for (int32_t i = 0; i < height; ++i) {
        const int32_t y = top_down ? i : height - 1 - i;
        f.append(reinterpret_cast<const char*>(pixels.data()) + size_t(y) * row, row);
        // Completes the row to its stride. Files compared with the tool's output use the default
        // pad, so they expect zero bytes here.
        f.append(stride - row, pad);
    }
    return f;
}

// The seed fixes the bytes: a failing case fails again with the same pixels, and equal arguments
// give equal files.
std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out(n);
    for (auto& b : out) b = uint8_t(rng());
    return out;
}

// The i-th 16-bit word, low byte first as in the file, on any host.
unsigned word_at(const std::vector<uint8_t>& bytes, size_t i) { return bytes[2 * i] | unsigned(bytes[2 * i + 1]) << 8; }

// The buffer the library is to get from the file's pixels: 5-5-5 words with their fields
// moved to Format 1's places (r 11-15, g 6-10, spare bit 15 to bit 5, b 0-4); everything
// else as stored.
std::vector<uint8_t> expected_buffer(const Layout& l, const std::vector<uint8_t>& pixels) {
    // Words of 5-6-5 and pixels of 24 and 32 bits pass unchanged. Only 5-5-5 goes on, whether its
    // green mask is 0x03E0 or left at zero.
    if (l.bits != 16 || l.masks[1] == 0x07E0) return pixels;
    std::vector<uint8_t> out(pixels.size());
    for (size_t i = 0; i < pixels.size() / 2; ++i) {
        const unsigned w = word_at(pixels, i);
        // Worked through: 0x4210 has 16 in each field and gives 0x8000 | 0x0400 | 0x10 = 0x8410;
        // 0x8000 has only the spare bit and gives 0x0020. No bit is lost, which is what lets a
        // file come back exactly after two inversions.
        const unsigned r = (w >> 10) & 31, g = (w >> 5) & 31, b = w & 31, spare = w >> 15;
        const unsigned f = r << 11 | g << 6 | spare << 5 | b;
        out[2 * i] = uint8_t(f), out[2 * i + 1] = uint8_t(f >> 8);
    }
    return out;
}

// Goes through a real file because the reader takes a path. A qktool::Failure passes on to the
// caller, which the damage tests rely on. The directory object is gone on return, so the picture
// must not need the file any more.
qktool::Picture read_bytes(const std::string& bytes, const qktool::ReadOptions& options = {}) {
    ScratchDir dir;
    write_file(dir / "f.bmp", bytes);
    return qktool::read_picture(dir / "f.bmp", options);
}

// ---- reading ---------------------------------------------------------------------------

TEST(ToolBmp, EveryLayoutReadsIntoTheLibrarysBuffer) {
    std::vector<Layout> layouts = {k555, k565, k24, k32, k32Alpha};
    layouts.insert(layouts.end(), std::begin(kMoreLayouts), std::end(kMoreLayouts));
    for (const Layout& l : layouts)
        for (const bool top_down : {false, true})
            for (const int32_t width : {1, 2, 3, 4, 7}) {  // every padding of every depth
                SCOPED_TRACE(std::string(l.name) + (top_down ? ", top-down" : ", bottom-up") + ", width " +
                             std::to_string(width));
                // Three rows are enough to show rows stored in the wrong order.
                const int32_t height = 3;
                const auto pixels = random_bytes(size_t(width * height * (l.bits / 8)), uint32_t(width + l.bits));
                // Padding of 0xA5 instead of zero makes padding bytes visible if they slip into
                // the pixels.
                const qktool::Picture p = read_bytes(make_bmp(l, width, height, top_down, pixels, char(0xA5)));
                ASSERT_EQ(p.bits, l.bits);
                ASSERT_EQ(p.width, width);
                ASSERT_EQ(p.height, height);
                EXPECT_EQ(p.alpha, l.alpha);
                EXPECT_EQ(p.top_down, top_down);
                EXPECT_EQ(p.rgb565, l.bits == 16 && l.masks[1] == 0x07E0);
                // The buffer is compared whole: rows from top to bottom without padding, for
                // bottom-up files as well. top_down only records how the file had them.
                const std::vector<uint8_t> got(p.pixels.data(), p.pixels.data() + p.pixels.size());
                EXPECT_EQ(got, expected_buffer(l, pixels));
            }
}

TEST(ToolBmp, OtherDepthsOnRequest) {
    // 5-5-5 and 5-6-5 words widened by bit replication; bytes cut to their top 5 bits.
    const std::vector<uint8_t> words = {0xFF, 0x7F, 0x00, 0x80, 0x10, 0x42};  // 0x7FFF, 0x8000, 0x4210
    qktool::ReadOptions to24;
    to24.bits = 24;
    // The spare bit has no place in 24 bits, so 0x8000 becomes black. A field of 16 widens to 16
    // << 3 | 16 >> 2 = 132, which is 0x84.
    const qktool::Picture wide = read_bytes(make_bmp(k555, 3, 1, false, words), to24);
    EXPECT_EQ(std::vector<uint8_t>(wide.pixels.data(), wide.pixels.data() + 9),
              (std::vector<uint8_t>{255, 255, 255, 0, 0, 0, 0x84, 0x84, 0x84}));
    const std::vector<uint8_t> green565 = {0xE0, 0x07, 0x20, 0x00};  // all of green, its lowest step
    const qktool::Picture g = read_bytes(make_bmp(k565, 2, 1, false, green565), to24);
    // Pixels are in b, g, r order, so green is the second byte. Its 6 bits widen by repeating the
    // top two: 63 gives 255, and 1 gives 1 << 2 | 1 >> 4 = 4.
    EXPECT_EQ(std::vector<uint8_t>(g.pixels.data(), g.pixels.data() + 6), (std::vector<uint8_t>{0, 255, 0, 0, 4, 0}));

    qktool::ReadOptions to16;
    to16.bits = 16;
    // Bytes b, g, r: 0x08 >> 3 = 1, 0xF7 >> 3 = 30, 0x80 >> 3 = 16. The spare bit 5 stays clear.
    const qktool::Picture narrow = read_bytes(make_bmp(k24, 1, 1, false, {0x08, 0xF7, 0x80}), to16);
    EXPECT_EQ(word_at(std::vector<uint8_t>(narrow.pixels.data(), narrow.pixels.data() + 2), 0),
              16u << 11 | 30u << 6 | 1u);
}

// ---- through the tool, bit for bit ------------------------------------------------------

// `not` twice gives back the very file, in every layout the tool writes; once, every bit
// of every pixel is inverted but the fourth byte, which stays unless the library is to
// have it.
TEST(ToolBmp, RoundTripsBitForBit) {
    ScratchDir dir;
    for (const Layout* l : {&k555, &k565, &k24, &k32, &k32Alpha})
        for (const bool top_down : {false, true})
            for (const int32_t width : {3, 6}) {
                SCOPED_TRACE(std::string(l->name) + (top_down ? ", top-down" : "") + ", width " +
                             std::to_string(width));
                const int32_t height = 5;
                const auto pixels = random_bytes(size_t(width * height * (l->bits / 8)), uint32_t(width * l->bits));
                const std::string original = make_bmp(*l, width, height, top_down, pixels);
                write_file(dir / "in.bmp", original);
                for (const bool library : {false, true}) {
                    if (library && l->bits != 32) continue;
                    std::vector<std::string> flags;
                    if (library) flags = {"--alpha", "library"};
                    const auto run = [&](const std::string& in, const std::string& out) {
                        std::vector<std::string> args = flags;
                        args.insert(args.end(), {"not", dir / in, dir / out});
                        const Result r = run_tool(args);
                        ASSERT_EQ(r.status, 0) << r.err;
                    };
                    run("in.bmp", "once.bmp");
                    run("once.bmp", "twice.bmp");
                    EXPECT_EQ(read_file(dir / "twice.bmp"), original);

                    std::vector<uint8_t> inverted = pixels;
                    for (size_t i = 0; i < inverted.size(); ++i) {
                        const bool fourth = l->bits == 32 && i % 4 == 3;
                        if (!fourth || library) inverted[i] = uint8_t(~inverted[i]);
                    }
                    EXPECT_EQ(read_file(dir / "once.bmp"), make_bmp(*l, width, height, top_down, inverted));
                }
            }
}

// Every 16-bit word, in each 16-bit layout: the library's complement of each, all 16 bits.
TEST(ToolBmp, EverySixteenBitWordInverted) {
    ScratchDir dir;
    std::vector<uint8_t> all(65536 * 2), inverted(65536 * 2);
    for (unsigned w = 0; w < 65536; ++w) {
        all[2 * w] = uint8_t(w), all[2 * w + 1] = uint8_t(w >> 8);
        // The complement is taken on the whole word and then split, so 0x1234 becomes 0xEDCB,
        // stored as CB ED.
        inverted[2 * w] = uint8_t(~w), inverted[2 * w + 1] = uint8_t(~w >> 8);
    }
    for (const Layout* l : {&k555, &k565}) {
        SCOPED_TRACE(l->name);
        // 256 x 256 pixels hold each of the 65536 words once, and a row of 512 bytes needs no
        // padding.
        write_file(dir / "all.bmp", make_bmp(*l, 256, 256, false, all));
        const Result r = run_tool({"not", dir / "all.bmp", dir / "out.bmp"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(dir / "out.bmp"), make_bmp(*l, 256, 256, false, inverted));
    }
}

TEST(ToolBmp, OutputFormatFollowsTheExtension) {
    ScratchDir dir;
    const qktool::Image picture = random_image(7, 4, true, 8);
    qktool::write_png(dir / "in.png", picture);
    for (const auto& [name, bmp] : std::vector<std::pair<std::string, bool>>{
             {"out.bmp", true}, {"OUT.BMP", true}, {"out.png", false}, {"Out.Png", false}}) {
        const Result r = run_tool({"quadrat", dir / "in.png", dir / name});
        ASSERT_EQ(r.status, 0) << r.err;
        // A BMP file begins with "BM". Each file is checked right after it is written, so names
        // that differ only in case may share one file where the file system ignores case.
        EXPECT_EQ(read_file(dir / name).substr(0, 2) == "BM", bmp) << name;
    }
    // The same picture either way, alpha included (32 bits with alpha).
    EXPECT_TRUE(same_picture(qktool::read_image(dir / "out.png"), qktool::read_image(dir / "out.bmp")));
    EXPECT_TRUE(qktool::read_image(dir / "out.bmp").alpha);
}

// ---- damaged files ------------------------------------------------------------------

std::string good_bmp(const Layout& l = k24, int32_t width = 5, int32_t height = 3) {
    // Bottom-up with zero padding. The default arguments give 54 bytes of header and 3 rows of 16
    // bytes, 102 in all.
    return make_bmp(l, width, height, false, random_bytes(size_t(width * height * (l.bits / 8)), 3));
}

TEST(ToolBmp, BadHeadersNameTheProblem) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    };
    const auto with = [](std::string f, size_t at, uint32_t v, bool wide = true) {
        if (wide) put32(f, at, v);
        else put16(f, at, v);
        return f;
    };
    const std::string good = good_bmp();
    const std::string fields16 = good_bmp(k565);
    const std::string alpha32 = good_bmp(k32Alpha);
    const size_t stride = stride_of(5, 24);
    const char* k16Fields = "16-bit BMP files of other bit fields than 5-5-5 and 5-6-5 are not supported";
    const std::vector<Case> cases = {
        {"12-byte header", with(good, 14, 12), "OS/2 BMP files are not supported"},
        {"20-byte header", with(good, 14, 20), "damaged BMP file (info header of 20 bytes)"},
        {"two planes", with(good, 26, 2, false), "damaged BMP file (2 planes)"},
        {"palette cut short", with(good, 28, 8, false), "damaged BMP file (cut short)"},
        {"7 bits", with(good, 28, 7, false), "damaged BMP file (7 bits per pixel)"},
        {"run-length on 24 bits", with(good, 30, 1),
         "damaged BMP file (run-length coding of 8 bits with 24 bits per pixel)"},
        {"JPEG inside", with(good, 30, 4), "BMP files holding JPEG or PNG data are not supported"},
        {"compression 9", with(good, 30, 9), "damaged BMP file (compression 9)"},
        {"bit fields on 24 bits", with(good, 30, 3), "damaged BMP file (bit fields with 24 bits per pixel)"},
        {"4-4-4", with(with(with(fields16, 54, 0x0F00), 58, 0x00F0), 62, 0x000F), k16Fields},
        {"alpha in 16 bits", with(with(with(fields16, 14, 56), 30, 3), 66, 0x8000), k16Fields},
        {"r, g, b the other way", with(with(alpha32, 54, 0xFF), 62, 0x00FF0000),
         "32-bit BMP files of other bit fields than 8-8-8 in b, g, r order are not supported"},
        {"no width", with(good, 18, 0), "has no pixels"},
        {"no height", with(good, 22, 0), "has no pixels"},
        {"negative width", with(good, 18, uint32_t(-5)), "damaged BMP file (negative width)"},
        {"height of -2^31", with(good, 22, 0x80000000u), "damaged BMP file (height)"},
        {"pixels inside the header", with(good, 10, 20), "damaged BMP file (pixels inside the header)"},
        {"pixels past the end", with(good, 10, 5000), "damaged BMP file (cut short)"},
        {"last row cut", good.substr(0, good.size() - stride + 2), "damaged BMP file (cut short)"},
        {"header cut", good.substr(0, 30), "damaged BMP file (cut short)"},
        {"bit fields cut", fields16.substr(0, 60), "damaged BMP file (cut short)"},
        {"too wide", with(good, 18, 2000000), "2000000 x 3 pixels is too large (at most 1000000 a side)"},
        {"too many pixels", with(with(good, 18, 20000), 22, 20000),
         "20000 x 20000 pixels is more than the limit of 268435456 pixels (--max-pixels N sets it)"},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / "bad.bmp", c.bytes);
        const Result r = run_tool({"not", dir / "bad.bmp", dir / "out.png"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "qkimage: " + (dir / "bad.bmp") + ": " + c.message + "\n");
        EXPECT_FALSE(fs::exists(dir / "out.png"));
    }
    // The last row's padding left off is no damage.
    EXPECT_EQ(read_bytes(good.substr(0, good.size() - (stride - 15))).height, 3);
}

// Every prefix, and bytes flipped anywhere: a clean Failure or a picture whose buffer is
// as large as its size says, never a crash. Sizes and depths may change: nothing in a BMP
// file guards them.
TEST(ToolBmp, DamagedFilesAreRefusedCleanly) {
    for (const Layout* l : {&k555, &k565, &k24, &k32Alpha}) {
        SCOPED_TRACE(l->name);
        const std::string good = good_bmp(*l, 7, 5);
        // The file's length without the padding of the last stored row, 3 bytes for 7 pixels of 24
        // bits (21 of 24). Any shorter prefix lacks at least one byte of a pixel or header and
        // must throw; one of this length or more may be read.
        const size_t unpadded = good.size() - (stride_of(7, l->bits) - size_t(7 * l->bits / 8));
        for (size_t cut = 0; cut < unpadded; ++cut) {
            EXPECT_THROW(read_bytes(good.substr(0, cut)), qktool::Failure) << "cut at " << cut;
        }
        std::mt19937 rng(11);
        for (int trial = 0; trial < 400; ++trial) {
            std::string bad = good;
            const int flips = 1 + int(rng() % 4);
            // Odd trials change only the first 80 bytes, where the header lies, and even ones any
            // byte. The index stays in range because the smallest file here, k555, has 54 + 5 * 16
            // = 134 bytes.
            for (int i = 0; i < flips; ++i) bad[rng() % (trial % 2 ? 80 : bad.size())] = char(rng());
            try {
                const qktool::Picture p = read_bytes(bad);
                EXPECT_EQ(p.pixels.size(), size_t(p.width) * size_t(p.height) * size_t(p.bits / 8));
            } catch (const qktool::Failure& f) {
                // Only a qktool::Failure is caught; any other exception escapes and fails the
                // test.
                EXPECT_EQ(f.exit_code(), qktool::kExitFile);
                // The message has to fit on one line, as the tool prints it behind the file's
                // path.
                EXPECT_EQ(std::string(f.what()).find('\n'), std::string::npos);
            }
        }
    }
}

// The header's fields set to extreme and random values, alone and together.
TEST(ToolBmp, HeaderFieldsOfAnyValue) {
    struct Field {
        size_t at;
        int width;  // 2 or 4 bytes
    };
    const Field fields[] = {{2, 4},  {10, 4}, {14, 4}, {18, 4}, {22, 4}, {26, 2}, {28, 2},
                            {30, 4}, {34, 4}, {46, 4}, {54, 4}, {58, 4}, {62, 4}, {66, 4}};
    const uint32_t specials[] = {0,          1,          2,       3,       6,      12,         16,         24,
                                 32,         40,         52,      56,      108,    124,        0x7C00,     0x03E0,
                                 0x001F,     0xF800,     0x07E0,  0xFF,    0xFF00, 0x00FF0000, 0xFF000000, 0x7FFFFFFF,
                                 0x80000000, 0xFFFFFFFF, 1000000, 1000001, 16385,  65535};
    std::mt19937 rng(29);
    ScratchDir dir;
    qktool::ReadOptions options;
    options.max_pixels = 1 << 20;  // whatever the fields say, reading stays small
    for (const Layout* l : {&k555, &k565, &k24, &k32Alpha}) {
        const std::string good = good_bmp(*l, 9, 4);
        for (int trial = 0; trial < 1500; ++trial) {
            std::string bad = good;
            const int changes = 1 + int(rng() % 3);
            for (int i = 0; i < changes; ++i) {
                const Field& f = fields[rng() % std::size(fields)];
                const uint32_t v = rng() % 3 ? specials[rng() % std::size(specials)] : uint32_t(rng());
                if (f.at + size_t(f.width) > bad.size()) continue;
                if (f.width == 4) put32(bad, f.at, v);
                else put16(bad, f.at, v);
            }
            if (rng() % 4 == 0) bad.resize(rng() % bad.size());
            write_file(dir / "f.bmp", bad);
            try {
                const qktool::Picture p = qktool::read_picture(dir / "f.bmp", options);
                EXPECT_EQ(p.pixels.size(), size_t(p.width) * size_t(p.height) * size_t(p.bits / 8));
                EXPECT_LE(int64_t{p.width} * p.height, options.max_pixels);
            } catch (const qktool::Failure& f) {
                EXPECT_EQ(std::string(f.what()).find('\n'), std::string::npos);
            }
        }
    }
}

}  // namespace

namespace {

using namespace tooltest;

// ---- palette files -------------------------------------------------------------------

using Colour = std::array<uint8_t, 3>;  // b, g, r

// A 40-byte header, the palette (as many entries as given, each with its spare byte), then
// `data` as stored: rows bottom-up, or run-length codes.
std::string make_indexed_bmp(int32_t width, int32_t height, int bits, uint32_t compression,
                             const std::vector<Colour>& palette, const std::string& data) {
    const size_t offset = 14 + 40 + palette.size() * 4;
    std::string f(14 + 40, '\0');
    f[0] = 'B', f[1] = 'M';
    put32(f, 2, uint32_t(offset + data.size()));
    put32(f, 10, uint32_t(offset));
    put32(f, 14, 40);
    put32(f, 18, uint32_t(width));
    put32(f, 22, uint32_t(height));
    put16(f, 26, 1);
    put16(f, 28, uint32_t(bits));
    put32(f, 30, compression);
    put32(f, 34, uint32_t(data.size()));
    put32(f, 46, uint32_t(palette.size()));
    for (const auto& c : palette) f += std::string{char(c[0]), char(c[1]), char(c[2]), '\0'};
    return f + data;
}

// Indices (rows top to bottom), packed `bits` to a byte from the top bit, rows bottom-up.
std::string pack_rows(const std::vector<uint8_t>& indices, int32_t width, int32_t height, int bits) {
    std::string out;
    for (int32_t y = height - 1; y >= 0; --y) {
        std::string row(stride_of(width, bits), '\0');
        for (int32_t x = 0; x < width; ++x) {
            const size_t bit = size_t(x) * size_t(bits);
            row[bit / 8] =
                char(uint8_t(row[bit / 8]) | indices[size_t(y) * size_t(width) + size_t(x)] << (8 - bits - bit % 8));
        }
        out += row;
    }
    return out;
}

// Each pixel of the picture read into 24 bits is its index's colour.
::testing::AssertionResult coloured_by(const qktool::Picture& p, const std::vector<Colour>& palette,
                                       const std::vector<uint8_t>& indices) {
    for (int32_t y = 0; y < p.height; ++y)
        for (int32_t x = 0; x < p.width; ++x) {
            const Colour& c = palette[indices[size_t(y) * size_t(p.width) + size_t(x)]];
            if (std::memcmp(p.row(y) + 3 * x, c.data(), 3) != 0)
                return ::testing::AssertionFailure() << "pixel " << x << ", " << y;
        }
    return ::testing::AssertionSuccess();
}

std::vector<Colour> some_colours(size_t n) {
    std::vector<Colour> out;
    for (size_t i = 0; i < n; ++i) out.push_back({uint8_t(i * 37 + 1), uint8_t(255 - i * 11), uint8_t(i * 101)});
    return out;
}

TEST(ToolBmpPalette, EveryDepthByItsColours) {
    for (int bits : {1, 2, 4, 8}) {
        SCOPED_TRACE(std::to_string(bits) + " bits");
        const int32_t width = 13, height = 3;  // rows that end inside a byte
        const auto palette = some_colours(size_t(1) << bits);
        std::vector<uint8_t> indices;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) indices.push_back(uint8_t((x * 7 + y * 3) % int(palette.size())));
        const qktool::Picture p =
            read_bytes(make_indexed_bmp(width, height, bits, 0, palette, pack_rows(indices, width, height, bits)));
        EXPECT_EQ(p.bits, 24);
        EXPECT_FALSE(p.grey);
        EXPECT_TRUE(coloured_by(p, palette, indices));
    }
}

TEST(ToolBmpPalette, RunLengthCodes) {
    const auto palette = some_colours(16);
    // Bottom row first: runs, an end of row, a row of a run and of pixels as they are (an
    // odd count, padded), the end of the picture.
    const std::string rle8 =
        std::string("\x04\x00\x02\x05\x00\x00", 6) + std::string("\x03\x01\x00\x03\x02\x03\x04\x00\x00\x01", 10);
    const qktool::Picture p8 = read_bytes(make_indexed_bmp(6, 2, 8, 1, palette, rle8));
    EXPECT_TRUE(coloured_by(p8, palette, {1, 1, 1, 2, 3, 4, 0, 0, 0, 0, 5, 5}));
    // Nibbles alternate within a run; a move right skips two pixels, which keep colour 0.
    const std::string rle4 =
        std::string("\x05\x12\x00\x00", 4) + std::string("\x00\x02\x02\x00\x00\x03\x34\x50\x00\x01", 10);
    const qktool::Picture p4 = read_bytes(make_indexed_bmp(5, 2, 4, 2, palette, rle4));
    EXPECT_TRUE(coloured_by(p4, palette, {0, 0, 3, 4, 5, 1, 2, 1, 2, 1}));

    ScratchDir dir;
    const std::pair<std::string, std::string> bad[] = {
        {make_indexed_bmp(6, 2, 8, 1, palette, std::string("\x07\x01\x00\x01", 4)),
         "run-length codes beyond the picture"},
        {make_indexed_bmp(6, 2, 8, 1, palette, std::string("\x02\x01\x00\x02\x00\x05\x00\x01", 8)),
         "run-length move beyond the picture"},
        {make_indexed_bmp(6, 2, 8, 1, palette, std::string("\x02\x01\x00", 3)), "cut short"},
        {make_indexed_bmp(6, 2, 8, 1, some_colours(3), std::string("\x02\x07\x00\x01", 4)),
         "colour 7 beyond the palette"},
        {make_indexed_bmp(6, 2, 8, 2, palette, std::string("\x00\x01", 2)),
         "run-length coding of 4 bits with 8 bits per pixel"},
    };
    for (const auto& [bytes, message] : bad) {
        write_file(dir / "bad.bmp", bytes);
        const Result r = run_tool({"invert", dir / "bad.bmp", dir / "out.png"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "qkimage: " + (dir / "bad.bmp") + ": damaged BMP file (" + message + ")\n");
    }
}

// Every prefix and bytes flipped anywhere, of plain and run-length coded palette files: a
// clean Failure, or a picture whose buffer is as large as its size says.
TEST(ToolBmpPalette, DamagedFilesAreRefusedCleanly) {
    const auto palette = some_colours(16);
    std::vector<uint8_t> indices;
    for (int i = 0; i < 9 * 5; ++i) indices.push_back(uint8_t(i % 16));
    const std::string rle8 =
        std::string("\x04\x00\x02\x05\x00\x00", 6) + std::string("\x03\x01\x00\x03\x02\x03\x04\x00\x00\x01", 10);
    const std::string rle4 =
        std::string("\x05\x12\x00\x00", 4) + std::string("\x00\x02\x02\x00\x00\x03\x34\x50\x00\x01", 10);
    // The plain file's last row may lose its 3 bytes of padding, as other writers leave it.
    for (const auto& [good, padding] :
         {std::pair{make_indexed_bmp(9, 5, 4, 0, palette, pack_rows(indices, 9, 5, 4)), size_t(3)},
          std::pair{make_indexed_bmp(6, 2, 8, 1, palette, rle8), size_t(0)},
          std::pair{make_indexed_bmp(5, 2, 4, 2, palette, rle4), size_t(0)}}) {
        for (size_t cut = 0; cut < good.size() - padding; ++cut) {
            EXPECT_THROW(read_bytes(good.substr(0, cut)), qktool::Failure) << "cut at " << cut;
        }
        std::mt19937 rng(17);
        for (int trial = 0; trial < 400; ++trial) {
            std::string bad = good;
            const int flips = 1 + int(rng() % 4);
            for (int i = 0; i < flips; ++i) bad[rng() % bad.size()] = char(rng());
            try {
                const qktool::Picture p = read_bytes(bad);
                EXPECT_EQ(p.pixels.size(), size_t(p.width) * size_t(p.height) * size_t(p.bits / 8));
            } catch (const qktool::Failure& f) {
                EXPECT_EQ(f.exit_code(), qktool::kExitFile);
                EXPECT_EQ(std::string(f.what()).find('\n'), std::string::npos);
            }
        }
    }
}

// A grey palette gives a grey picture, written grey while its pixels stay grey.
TEST(ToolBmpPalette, GreyPaletteStaysGrey) {
    std::vector<Colour> greys;
    for (int i = 0; i < 256; ++i) greys.push_back({uint8_t(i), uint8_t(i), uint8_t(i)});
    std::vector<uint8_t> indices;
    for (int i = 0; i < 8 * 4; ++i) indices.push_back(uint8_t(i * 8));
    const std::string bmp = make_indexed_bmp(8, 4, 8, 0, greys, pack_rows(indices, 8, 4, 8));
    EXPECT_TRUE(read_bytes(bmp).grey);
    ScratchDir dir;
    write_file(dir / "grey.bmp", bmp);
    ASSERT_EQ(run_tool({"invert", dir / "grey.bmp", dir / "out.png"}).status, 0);
    EXPECT_EQ(read_file(dir / "out.png")[25], '\0');  // colour type 0: grey
    const qktool::Image got = qktool::read_image(dir / "out.png");
    EXPECT_EQ(got.at(3, 0)[0], 255 - 24);
}

}  // namespace
