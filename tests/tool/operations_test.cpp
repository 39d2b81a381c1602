// Each operation through the tool gives the pixels of the library called directly on the
// same picture, in every pixel format the tool offers.
#include <cstring>
#include <functional>

#include "image_io.h"
#include "cli.h"
#include "qkimage.h"
#include "support.h"
#include "tool_support.h"

namespace {

using namespace tooltest;

// The direct call, written out here so that a wrong argument order in the tool shows.
// Per-channel values differ so that swapped channels show too.
struct Case {
    const char* word;
    const char* parameters;
    std::function<int32_t(const BufferInfo*, const BufferInfo*)> call;
    int32_t new_width = 0, new_height = 0;  // scaling only
};

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"izgib", "90 -45 360", [](auto s, auto d) { return qk_image_izgib(s, 90.f, -45.f, 360.f, d); }},
        {"lintform", "0.5 0.25 0.125 1 -1 0.5 0 2 0.75",
         [](auto s, auto d) { return qk_image_lintform(s, 0.5f, 0.25f, 0.125f, 1.f, -1.f, 0.5f, 0.f, 2.f, 0.75f, d); }},
        {"monochrome", "0.299 0.587 0.114",
         [](auto s, auto d) { return qk_image_monochrome(s, 0.299f, 0.587f, 0.114f, d); }},
        {"multiply", "1.5 0.5 2.25", [](auto s, auto d) { return qk_image_multiply(s, 1.5f, 0.5f, 2.25f, d); }},
        {"not", "", [](auto s, auto d) { return qk_image_not(s, d); }},
        {"porog", "100 -3 200", [](auto s, auto d) { return qk_image_porog(s, 100, -3, 200, d); }},
        {"quadrat", "", [](auto s, auto d) { return qk_image_quadrat(s, d); }},
        {"quadrat2", "", [](auto s, auto d) { return qk_image_quadrat2(s, d); }},
        {"reduce", "10 64 3", [](auto s, auto d) { return qk_image_reduce(s, 10, 64, 3, d); }},
        {"scale", "5 4 11 3 0", [](auto s, auto d) { return qk_image_scale(s, 5, 4, 11, 3, d, 0); }, 11, 3},
        {"shl_add", "1 0 2 -100 7 30", [](auto s, auto d) { return qk_image_shl_add(s, 1, 0, 2, -100, 7, 30, d); }},
        {"shr_add", "1 3 0 64 -20 100", [](auto s, auto d) { return qk_image_shr_add(s, 1, 3, 0, 64, -20, 100, d); }},
        {"shr_multiply", "6 5 1 64 -3 2",
         [](auto s, auto d) { return qk_image_shr_multiply(s, 6, 5, 1, 64, -3, 2, d); }},
        {"vpadina", "90 180 45.5", [](auto s, auto d) { return qk_image_vpadina(s, 90.f, 180.f, 45.5f, d); }},
        {"vystup", "180 -90 360", [](auto s, auto d) { return qk_image_vystup(s, 180.f, -90.f, 360.f, d); }},
        {"zamena", "200 40 90 0 255 128 150.5",
         [](auto s, auto d) { return qk_image_zamena(s, 200, 40, 90, 0, 255, 128, 150.5f, d); }},
    };
    return all;
}

// The picture as the library's buffer, converted here independently of the tool:
// 16 bits keeps each channel's top 5 bits, 24 is b, g, r, 32 adds alpha.
std::vector<uint8_t> pack(const qktool::Image& image, int bits) {
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x) {
            const uint8_t* p = image.at(x, y);
            if (bits == 16) {
                const unsigned w = unsigned(p[0] >> 3) << 11 | unsigned(p[1] >> 3) << 6 | unsigned(p[2] >> 3);
                out.push_back(uint8_t(w));
                out.push_back(uint8_t(w >> 8));
            } else {
                out.insert(out.end(), {p[2], p[1], p[0]});
                if (bits == 32) out.push_back(p[3]);
            }
        }
    return out;
}

// Colours from the buffer; alpha stays 255 (the caller sets it).
qktool::Image unpack(const std::vector<uint8_t>& bytes, int32_t width, int32_t height, int bits, bool alpha) {
    qktool::Image image = qktool::make_image(width, height, alpha);
    const size_t bpp = size_t(bits / 8);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* p = bytes.data() + (size_t(y) * size_t(width) + size_t(x)) * bpp;
            uint8_t* q = image.at(x, y);
            if (bits == 16) {
                const unsigned w = p[0] | unsigned(p[1]) << 8;
                const unsigned f[3] = {w >> 11, (w >> 6) & 31, w & 31};
                for (int c = 0; c < 3; ++c) q[c] = uint8_t(f[c] << 3 | f[c] >> 2);
            } else {
                q[0] = p[2], q[1] = p[1], q[2] = p[0];
            }
        }
    return image;
}

// A record of the buffer in a garbage-filled block, as a host might hand it over.
qktest::Record record(std::vector<uint8_t>& bytes, int32_t width, int32_t height, int bits) {
    qktest::Record r;
    r.set(width * (bits / 8), bytes.data(), width, height, bits,
          bits == 16   ? QK_FORMAT_555
          : bits == 24 ? QK_FORMAT_24
                       : QK_FORMAT_32);
    return r;
}

// The library's result on the picture in a buffer of `bits`, the destination starting as
// a copy of the source (or of the new size, for scaling).
std::vector<uint8_t> library_result(const Case& c, const qktool::Image& input, int bits) {
    std::vector<uint8_t> source = pack(input, bits);
    const int32_t width = c.new_width ? c.new_width : input.width;
    const int32_t height = c.new_height ? c.new_height : input.height;
    std::vector<uint8_t> target =
        c.new_width ? std::vector<uint8_t>(size_t(width) * size_t(height) * size_t(bits / 8)) : source;
    const qktest::Record s = record(source, input.width, input.height, bits);
    const qktest::Record d = record(target, width, height, bits);
    EXPECT_EQ(c.call(s.info(), d.info()), 0);
    return target;
}

// What the tool should make: the library's colours; alpha as it came in (scaling moves it
// with its pixels, as it moves 32-bit pixels), or with `library` the result's byte 3.
qktool::Image expected_result(const Case& c, const qktool::Image& input, int bits, bool library) {
    qktool::Image expected = unpack(library_result(c, input, bits), c.new_width ? c.new_width : input.width,
                                    c.new_height ? c.new_height : input.height, bits, input.alpha);
    if (!input.alpha) return expected;
    const std::vector<uint8_t> with_alpha = library || c.new_width ? library_result(c, input, 32) : pack(input, 32);
    for (size_t i = 0; i < expected.rgba.size() / 4; ++i) expected.rgba[4 * i + 3] = with_alpha[4 * i + 3];
    return expected;
}

struct FormatChoice {
    const char* flag;  // --format value, or "" for the default
    bool alpha;        // whether the input picture has alpha
    int bits;          // what the tool should convert to
    bool library;      // --alpha library
};

constexpr FormatChoice kFormats[] = {
    {"", false, 24, false},  {"", true, 32, false},    {"16", false, 16, false}, {"16", true, 16, false},
    {"24", true, 24, false}, {"32", false, 32, false}, {"", true, 32, true},     {"32", false, 32, true},
};

TEST(ToolOperations, SamePixelsAsTheLibraryInEveryFormat) {
    ScratchDir dir;
    for (const FormatChoice& f : kFormats) {
        const qktool::Image input = random_image(9, 7, f.alpha, uint32_t(f.bits + f.alpha));
        const std::string in = dir / "in.png";
        qktool::write_png(in, input);
        for (const Case& c : cases()) {
            SCOPED_TRACE(std::string(c.word) + " --format '" + f.flag + "' alpha " + std::to_string(f.alpha) +
                         (f.library ? " --alpha library" : ""));
            std::vector<std::string> args;
            if (*f.flag) args.insert(args.end(), {"--format", f.flag});
            if (f.library) args.insert(args.end(), {"--alpha", "library"});
            args.push_back(c.word);
            for (const auto& p : split_words(c.parameters)) args.push_back(p);
            const std::string out = dir / (std::string(c.word) + ".png");
            args.insert(args.end(), {in, out});
            const Result r = run_tool(args);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            EXPECT_TRUE(same_picture(expected_result(c, input, f.bits, f.library), qktool::read_image(out)));
        }
    }
}

// An opaque picture stays opaque, a transparent one keeps its alpha: not inverts colours only.
TEST(ToolOperations, AlphaKeptByDefault) {
    ScratchDir dir;
    qktool::Image picture = qktool::make_image(2, 1, true);
    const uint8_t pixels[8] = {10, 20, 30, 255, 40, 50, 60, 7};
    std::copy(pixels, pixels + 8, picture.rgba.begin());
    qktool::write_png(dir / "in.png", picture);
    const Result r = run_tool({"not", dir / "in.png", dir / "out.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    const qktool::Image got = qktool::read_image(dir / "out.png");
    EXPECT_EQ(got.rgba, (std::vector<uint8_t>{245, 235, 225, 255, 215, 205, 195, 7}));
    const Result library = run_tool({"--alpha", "library", "not", dir / "in.png", dir / "lib.png"});
    ASSERT_EQ(library.status, 0) << library.err;
    EXPECT_EQ(qktool::read_image(dir / "lib.png").rgba, (std::vector<uint8_t>{245, 235, 225, 0, 215, 205, 195, 248}));
}

// A 16-bit BMP reaches every operation as Format 1 words, its 5-5-5 fields moved into
// Format 1's places and back, 5-6-5 words as they are.
TEST(ToolOperations, SixteenBitBmpIsFormatOne) {
    ScratchDir dir;
    const int32_t side = 64;  // 4096 words, a spread of all
    std::vector<uint8_t> words(size_t(side * side) * 2);
    std::mt19937 rng(17);
    for (auto& b : words) b = uint8_t(rng());
    const auto header = [&](bool five65) {
        std::string h(five65 ? 66 : 54, '\0');
        const auto put32 = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i) h[at + size_t(i)] = char(v >> (8 * i));
        };
        h[0] = 'B', h[1] = 'M';
        put32(10, uint32_t(h.size()));
        put32(14, 40);
        put32(18, uint32_t(side));
        put32(22, uint32_t(-side));  // top-down: rows in the order of the words
        h[26] = 1, h[28] = 16;
        if (five65) put32(30, 3), put32(54, 0xF800), put32(58, 0x07E0), put32(62, 0x001F);
        return h;
    };
    const auto to_format1 = [](unsigned w, bool five65) {
        return five65 ? w : ((w >> 10) & 31) << 11 | ((w >> 5) & 31) << 6 | (w >> 15) << 5 | (w & 31);
    };
    const auto from_format1 = [](unsigned w, bool five65) {
        return five65 ? w : ((w >> 11) & 31) << 10 | ((w >> 6) & 31) << 5 | ((w >> 5) & 1) << 15 | (w & 31);
    };
    for (const bool five65 : {false, true}) {
        write_file(dir / "in.bmp", header(five65) + std::string(words.begin(), words.end()));
        for (const Case& c : cases()) {
            if (c.new_width) continue;  // scaling changes the size; its copying is covered above
            SCOPED_TRACE(std::string(c.word) + (five65 ? " 5-6-5" : " 5-5-5"));
            std::vector<std::string> args{c.word};
            for (const auto& p : split_words(c.parameters)) args.push_back(p);
            args.insert(args.end(), {dir / "in.bmp", dir / "out.bmp"});
            const Result done = run_tool(args);
            ASSERT_EQ(done.status, 0) << done.err;

            std::vector<uint8_t> buffer(words.size());
            for (size_t i = 0; i < words.size() / 2; ++i) {
                const unsigned f = to_format1(words[2 * i] | unsigned(words[2 * i + 1]) << 8, five65);
                buffer[2 * i] = uint8_t(f), buffer[2 * i + 1] = uint8_t(f >> 8);
            }
            std::vector<uint8_t> target = buffer;
            const qktest::Record s = record(buffer, side, side, 16), d = record(target, side, side, 16);
            ASSERT_EQ(c.call(s.info(), d.info()), 0);
            std::string expected = header(five65);
            for (size_t i = 0; i < target.size() / 2; ++i) {
                const unsigned w = from_format1(target[2 * i] | unsigned(target[2 * i + 1]) << 8, five65);
                expected += char(w), expected += char(w >> 8);
            }
            const std::string got = read_file(dir / "out.bmp");
            ASSERT_EQ(got.size(), expected.size());
            EXPECT_EQ(got.substr(54 + (five65 ? 12 : 0)), expected.substr(expected.size() - target.size()));
        }
    }
}

// --threads gives the pictures of one thread, on a picture large enough to go in bands
// (scaling into a picture of the same size).
TEST(ToolOperations, ThreadsGiveThePicturesOfOneThread) {
    ScratchDir dir;
    const std::string in = dir / "in.png";
    qktool::write_png(in, random_image(720, 400, false, 5));
    for (const Case& c : cases()) {
        const std::string parameters = std::string(c.word) == "scale" ? "0 0 0 0 0" : c.parameters;
        std::string first;
        for (const char* threads : {"1", "8", "auto"}) {
            SCOPED_TRACE(std::string(c.word) + " --threads " + threads);
            std::vector<std::string> args{"--threads", threads, c.word};
            for (const auto& p : split_words(parameters)) args.push_back(p);
            const std::string out = dir / (std::string(c.word) + "-" + threads + ".png");
            args.insert(args.end(), {in, out});
            const Result r = run_tool(args);
            ASSERT_EQ(r.status, 0) << r.err;
            if (first.empty()) first = read_file(out);
            else EXPECT_TRUE(read_file(out) == first) << "another picture than with one thread";
        }
    }
}

// Every operation of this build has a row above, so none joins the tool untested.
TEST(ToolOperations, EveryOperationOfTheBuildIsCovered) {
    for (const auto& op : qktool::operations()) {
        bool found = false;
        for (const Case& c : cases()) found = found || std::string(c.word) == op.word;
        EXPECT_TRUE(found) << op.word << " has no case in ToolOperations";
    }
    EXPECT_EQ(qktool::operations().size(), cases().size());
}

TEST(ToolOperations, HelpNamesTheParametersInOrder) {
    for (const auto& op : qktool::operations()) {
        const Result r = run_tool({op.word, "--help"});
        EXPECT_EQ(r.status, 0);
        size_t at = 0;
        for (const auto& p : op.parameters) {
            const size_t found = r.out.find(std::string("  ") + p.name + " ", at);
            EXPECT_NE(found, std::string::npos) << op.word << " --help lacks " << p.name << " in order:\n" << r.out;
            if (found != std::string::npos) at = found;
        }
    }
    const Result all = run_tool({"--help"});
    EXPECT_EQ(all.status, 0);
    for (const auto& op : qktool::operations()) {
        EXPECT_NE(all.out.find(std::string("  ") + op.english + " "), std::string::npos) << op.english;
        EXPECT_NE(all.out.find(std::string(" ") + op.word + " "), std::string::npos) << op.word;
    }
}

}  // namespace
