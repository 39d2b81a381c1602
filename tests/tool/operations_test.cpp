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
        {"shl_add", "1 0 2 -100 7 30",
         [](auto s, auto d) { return qk_image_shl_add(s, 1, 0, 2, -100, 7, 30, d); }},
        {"shr_add", "1 3 0 64 -20 100",
         [](auto s, auto d) { return qk_image_shr_add(s, 1, 3, 0, 64, -20, 100, d); }},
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
                if (alpha) q[3] = p[3];
            }
        }
    return image;
}

// A record of the buffer in a garbage-filled block, as a host might hand it over.
qktest::Record record(std::vector<uint8_t>& bytes, int32_t width, int32_t height, int bits) {
    qktest::Record r;
    r.set(width * (bits / 8), bytes.data(), width, height, bits,
          bits == 16 ? QK_FORMAT_555 : bits == 24 ? QK_FORMAT_24 : QK_FORMAT_32);
    return r;
}

qktool::Image expected_result(const Case& c, const qktool::Image& input, int bits) {
    std::vector<uint8_t> source = pack(input, bits);
    const int32_t width = c.new_width ? c.new_width : input.width;
    const int32_t height = c.new_height ? c.new_height : input.height;
    std::vector<uint8_t> target = c.new_width ? std::vector<uint8_t>(size_t(width) * height * (bits / 8)) : source;
    const qktest::Record s = record(source, input.width, input.height, bits);
    const qktest::Record d = record(target, width, height, bits);
    EXPECT_EQ(c.call(s.info(), d.info()), 0);
    return unpack(target, width, height, bits, input.alpha && bits == 32);
}

struct FormatChoice {
    const char* flag;  // --format value, or "" for the default
    bool alpha;        // whether the input picture has alpha
    int bits;          // what the tool should convert to
};

constexpr FormatChoice kFormats[] = {
    {"", false, 24}, {"", true, 32}, {"16", false, 16}, {"16", true, 16}, {"24", true, 24}, {"32", false, 32},
};

TEST(ToolOperations, SamePixelsAsTheLibraryInEveryFormat) {
    ScratchDir dir;
    for (const FormatChoice& f : kFormats) {
        const qktool::Image input = random_image(9, 7, f.alpha, f.bits + f.alpha);
        const std::string in = dir / "in.png";
        qktool::write_png(in, input);
        for (const Case& c : cases()) {
            SCOPED_TRACE(std::string(c.word) + " --format '" + f.flag + "' alpha " + std::to_string(f.alpha));
            std::vector<std::string> args;
            if (*f.flag) args.insert(args.end(), {"--format", f.flag});
            args.push_back(c.word);
            for (const auto& p : split_words(c.parameters)) args.push_back(p);
            const std::string out = dir / (std::string(c.word) + ".png");
            args.insert(args.end(), {in, out});
            const Result r = run_tool(args);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            EXPECT_TRUE(same_picture(expected_result(c, input, f.bits), qktool::read_image(out)));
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
    for (const auto& op : qktool::operations()) EXPECT_NE(all.out.find(std::string("  ") + op.word + " "), std::string::npos);
}

}  // namespace
