// Bad input: one line naming the file or argument, the right exit code, and OUTPUT left
// exactly as it was, with no temporary file beside it.
#include <sys/stat.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "cli.h"
#include "image_io.h"
#include "tool_support.h"

namespace {

using namespace tooltest;

// The first operation with a parameter of the type.
const qktool::Operation* with_parameter(qktool::Type type) {
    // Both loops bind by reference because the address of op is returned; a copy would be gone by
    // the time the caller used it.
    for (const auto& op : qktool::operations())
        for (const auto& p : op.parameters)
            if (p.type == type) return &op;
    // Null when no operation takes such a parameter, so the caller has to check before it uses the
    // result.
    return nullptr;
}

struct ErrorCase {
    std::string name;
    std::vector<std::string> args;  // "IN" and "OUT" stand for the files of the fixture
    // 1 where a file is at fault, 2 where the command line is.
    int status;
    std::string message;  // part of the one line
};

class ToolErrors : public ::testing::Test {
protected:
    void SetUp() override {
        // 6 x 4 is 24 pixels, one more than the limit of 23 in the "picture over the limit" case;
        // change the size and that case's message changes too.
        const qktool::Image picture = random_image(6, 4, false);
        qktool::write_png(dir / "in.png", picture);
        const std::string png = read_file(dir / "in.png");
        write_file(dir / "truncated.png", png.substr(0, png.size() / 2));
        // An IEND chunk has no data: 4 bytes of length, 4 of type and 4 of CRC make the 12 cut off
        // here. The pixel data before it stays whole, so only the absent end can be the reason to
        // refuse.
        write_file(dir / "no-end.png", png.substr(0, png.size() - 12));  // IEND missing
        std::string flipped = png;
        // Counted from the end, IEND takes 12 bytes and the CRC of the chunk before it 4 more, so
        // byte 20 from the end lies in that chunk's last four data bytes. XOR with a nonzero value
        // is sure to change it, and the CRC no longer matches.
        flipped[png.size() - 20] = char(flipped[png.size() - 20] ^ 0x55);  // inside the pixel data
        write_file(dir / "corrupt.png", flipped);
        write_file(dir / "empty.png", "");
        write_file(dir / "text.png", "not a picture\n");
        // The length 11 is given because the literal holds zero bytes, at the first of which a
        // plain C string would end. The segment length 0x0010 promises 16 bytes, of which 7 are
        // there.
        write_file(dir / "header-only.jpg", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\0", 11));
        fs::create_directory(dir / "folder.png");
        // Opening a pipe for writing normally waits for a reader, and there is none here, so the
        // tool has to find out what the output is without such an open.
        mkfifo((dir / "pipe.png").c_str(), 0644);
        // A relative target is resolved from the folder the link is in, so both links work
        // wherever the scratch folder lies.
        fs::create_symlink("pipe.png", dir / "to-pipe.png");
        fs::create_symlink("loop.png", dir / "loop.png");
        // The output exists before each run, so a tool that truncates, replaces or deletes it on
        // failure is caught.
        write_file(dir / "out.png", kPrecious);
    }

    // Runs the tool once on a case and checks status, message and folder. The checks are EXPECTs,
    // so one failure does not hide the others, and the trace names the case.
    void expect_error(const ErrorCase& c) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args;
        // Only an argument that is exactly IN or OUT is replaced, by its full path. Other names,
        // such as folder.png, go through as they are and are found because the tool runs in the
        // scratch folder.
        for (const auto& a : c.args) args.push_back(a == "IN" ? dir / "in.png" : a == "OUT" ? dir / "out.png" : a);
        const auto before = dir.names();
        const Result r = run_tool(args, dir.path().string());
        EXPECT_EQ(r.status, c.status) << r.err;
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(r.err.rfind("qkimage: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // One newline in all, and the next check wants it at the end: together they mean a single,
        // finished line.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.back(), '\n');
        EXPECT_EQ(read_file(dir / "out.png"), kPrecious);
        // Names are compared as well as the content of out.png, so a temporary file or a result
        // under another name, such as out.jpg, shows up too.
        EXPECT_EQ(dir.names(), before) << "files appeared or vanished";
    }

    static constexpr const char* kPrecious = "the old output, which must survive";
    ScratchDir dir;
};

TEST_F(ToolErrors, BadFilesNameTheFile) {
    const ErrorCase cases[] = {
        {"missing", {"not", "missing.png", "OUT"}, 1, "missing.png: No such file or directory"},
        {"directory", {"not", "folder.png", "OUT"}, 1, "folder.png: is a directory"},
        {"empty", {"not", "empty.png", "OUT"}, 1, "empty.png: is empty"},
        {"not a picture", {"not", "text.png", "OUT"}, 1, "text.png: is not a PNG, JPEG, BMP, TIFF or WebP file"},
        {"truncated PNG", {"not", "truncated.png", "OUT"}, 1, "truncated.png: damaged PNG file"},
        {"PNG without its end", {"not", "no-end.png", "OUT"}, 1, "no-end.png: damaged PNG file"},
        {"corrupt PNG", {"not", "corrupt.png", "OUT"}, 1, "corrupt.png: damaged PNG file"},
        {"JPEG cut after its header", {"not", "header-only.jpg", "OUT"}, 1, "header-only.jpg: damaged JPEG file"},
        {"output folder missing", {"not", "IN", "no/such/folder/out.png"}, 1, "no/such/folder/out.png: cannot write"},
        {"output is a folder", {"not", "IN", "folder.png"}, 1, "folder.png: cannot write: is a folder"},
        // Renaming over a pipe or a device would replace it, not write to it.
        {"output is a pipe", {"not", "IN", "pipe.png"}, 1, "pipe.png: cannot write: not a regular file"},
        {"output links to a pipe", {"not", "IN", "to-pipe.png"}, 1, "to-pipe.png: cannot write: not a regular file"},
        {"output links to itself",
         {"not", "IN", "loop.png"},
         1,
         "loop.png: cannot write: Too many levels of symbolic links"},
        {"picture over the limit",
         {"--max-pixels", "23", "not", "IN", "OUT"},
         1,
         "in.png: 6 x 4 pixels is more than the limit of 23 pixels (--max-pixels N sets it)"},
    };
    for (const auto& c : cases) expect_error(c);
}

TEST_F(ToolErrors, BadCommandLinesNameTheArgument) {
    // A vector, since further cases are built below from the tool's own table of operations.
    std::vector<ErrorCase> cases = {
        {"unknown operation", {"frobnicate", "IN", "OUT"}, 2, "unknown operation 'frobnicate'"},
        {"too few arguments", {"not", "IN"}, 2, "not takes no parameters, then INPUT OUTPUT; got 1 argument"},
        {"too many arguments", {"not", "7", "IN", "OUT"}, 2, "not takes no parameters, then INPUT OUTPUT; got 3"},
        {"format not offered", {"--format", "15", "not", "IN", "OUT"}, 2, "--format must be 16, 24 or 32, not '15'"},
        {"format not a number", {"--format=wide", "not", "IN", "OUT"}, 2, "not 'wide'"},
        {"format without value", {"not", "IN", "OUT", "--format"}, 2, "--format needs a value"},
        {"threads zero",
         {"--threads", "0", "not", "IN", "OUT"},
         2,
         "--threads must be a count from 1 to 64 or auto, not '0'"},
        {"threads beyond 64", {"--threads=65", "not", "IN", "OUT"}, 2, "not '65'"},
        {"threads not a count", {"--threads", "all", "not", "IN", "OUT"}, 2, "not 'all'"},
        {"threads without value", {"not", "IN", "OUT", "--threads"}, 2, "--threads needs a value"},
        {"unknown option",
         {"--colour", "not", "IN", "OUT"},
         2,
         "unknown option --colour (qkimage --help lists the options)"},
        {"output not PNG",
         {"not", "IN", "out.jpg"},
         2,
         "OUTPUT out.jpg: results are written as PNG, BMP, TIFF or WebP; name it .png, .bmp, "
         ".tiff or .webp, or give --output-format"},
        {"empty out-dir", {"--out-dir", "", "not", "IN"}, 2, "--out-dir: the folder name is empty"},
        {"alpha unknown", {"--alpha", "drop", "not", "IN", "OUT"}, 2, "--alpha must be keep or library, not 'drop'"},
        {"alpha to the library without byte 3",
         {"--alpha=library", "--format", "24", "not", "IN", "OUT"},
         2,
         "--alpha library hands alpha over as byte 3, which only --format 32 has"},
        {"max-pixels not a number",
         {"--max-pixels", "lots", "not", "IN", "OUT"},
         2,
         "--max-pixels must be a whole number of pixels, 1 or more, not 'lots'"},
        {"max-pixels 0", {"--max-pixels=0", "not", "IN", "OUT"}, 2, "not '0'"},
        {"force with a value", {"--force=yes", "not", "IN", "OUT"}, 2, "--force takes no value"},
        {"progress in demo", {"demo", "--progress"}, 2, "--progress is for operations on files, not demo"},
        {"demo into an empty name", {"demo", ""}, 2, "demo: DIR is empty"},
        {"demo with too many folders", {"demo", "a", "b"}, 2, "demo takes one DIR"},
        {"input option outside demo", {"--input", "IN", "not", "IN", "OUT"}, 2, "--input is for demo only"},
        {"two inputs, one result name", {"--out-dir", "res", "not", "IN", "in.jpg"}, 2, "would both write"},
    };
    for (const auto& op : qktool::operations()) {
        if (op.parameters.empty()) continue;
        const std::string n = std::to_string(op.parameters.size());
        // The operation gets its two files but none of its parameters. The expected text stops at
        // "parameter" so that it fits both "1 parameter" and "3 parameters".
        cases.push_back({std::string(op.word) + " short of a parameter",
                         {op.word, "IN", "OUT"},
                         2,
                         std::string(op.word) + " takes " + n + " parameter"});
        // One operation is enough; the first that has parameters is taken.
        break;
    }
    // A bad number in the first parameter of each kind, the others fine.
    const auto bad_numbers = [&](qktool::Type type, const std::vector<std::pair<std::string, std::string>>& texts) {
        const auto* op = with_parameter(type);
        // A failed ASSERT leaves only this lambda, not the test. Past it, a parameter of the type
        // is known to exist, which is what ends the search for its index below.
        ASSERT_NE(op, nullptr);
        std::vector<std::string> args{op->word};
        size_t bad = 0;
        while (op->parameters[bad].type != type) ++bad;
        // "1" is valid as an integer and as a float, so it can fill the other places whatever
        // their type.
        for (size_t i = 0; i < op->parameters.size(); ++i) args.push_back("1");
        args.insert(args.end(), {"IN", "OUT"});
        const std::string name = std::string(op->word) + ": " + op->parameters[bad].name;
        for (const auto& [text, why] : texts) {
            // The operation's word is args[0], so parameter 0 is args[1]. The case takes a copy of
            // args, which leaves this place free to be overwritten by the next text.
            args[1 + bad] = text;
            cases.push_back({"number " + text, args, 2, name + " '" + text + "' " + why});
        }
    };
    // 2147483648 is one more than the largest 32-bit integer, and the 20-digit number is beyond 64
    // bits too, so overflow has to be noticed even when parsing into a wider type. The empty text
    // must not pass as 0.
    bad_numbers(qktool::Type::Int32, {{"12x", "is not an integer"},
                                      {"1.5", "is not an integer"},
                                      {"", "is not an integer"},
                                      {"2147483648", "does not fit in a 32-bit integer"},
                                      {"-99999999999999999999", "does not fit"}});
    // strtof would read "infin" as inf with a rest, and takes "nan(1)" whole, so neither its
    // success nor the end of the text is enough to go by. 0x1p128 is 2^128, just past the largest
    // float, 2^128 - 2^104.
    bad_numbers(qktool::Type::Float32, {{"half", "is not a number"},
                                        {"1,5", "is not a number"},
                                        {"nan(1)", "is not a number"},
                                        {"infin", "is not a number"},
                                        {"1e39", "does not fit in a 32-bit float (write inf for an infinity)"},
                                        {"1e40", "does not fit in a 32-bit float"},
                                        {"3.4028236e38", "does not fit in a 32-bit float"},
                                        {"0x1p128", "does not fit in a 32-bit float"}});
    // 100000 x 100000 is 10^10 pixels with each side within 1000000, so only the pixel limit
    // applies. The status is 2 because the size comes from the arguments, not from a file.
    cases.push_back({"result too large",
                     {"scale", "0", "0", "100000", "100000", "0", "IN", "OUT"},
                     2,
                     "scale: a result of 100000 x 100000 pixels is more than the limit of 268435456 pixels "
                     "(--max-pixels N sets it)"});
    // The reverse: 2000000 pixels are well within the pixel limit, so only the limit on a side can
    // refuse this.
    cases.push_back({"result too wide",
                     {"scale", "0", "0", "2000000", "1", "0", "IN", "OUT"},
                     2,
                     "scale: a result of 2000000 x 1 pixels is too large (at most 1000000 a side)"});
    for (const auto& c : cases) expect_error(c);
}

// The parser on its own, with a made-up operation of one parameter of each type.
TEST(ToolParameters, ParsesWholeTextInRange) {
    qktool::Operation op{};
    op.word = "test";
    op.parameters = {{"Count", qktool::Type::Int32, "count", ""}, {"Factor", qktool::Type::Float32, "factor", ""}};
    // The lowest integer has no positive counterpart in 32 bits, so reading the digits and then
    // negating would overflow. 0x1p-3 is 2^-3, or 0.125: floats may be hexadecimal, while 0x10 as
    // an integer is refused below.
    const auto values = qktool::parse_parameters(op, {"-2147483648", "0x1p-3"});
    EXPECT_EQ(values[0].i, INT32_MIN);
    EXPECT_EQ(values[1].f, 0.125f);
    // Every text that rounds to a finite float, rounded once: the largest float's usual
    // printed form, a text just below the midpoint above it (by way of a double it would
    // round to the midpoint, then to infinity), and texts that round to 0 or a denormal.
    const std::pair<std::string, float> fine[] = {
        {"3.4028234e38", 3.4028234e38f},
        {"3.4028235e38", FLT_MAX},
        {"-3.4028235e38", -FLT_MAX},
        {"340282356779733661637539395458142568447.9", FLT_MAX},
        {"1.4e-45", 0x1p-149f},
        {"1e-50", 0.0f},
        {"0.1", 0.1f},
    };
    for (const auto& [text, value] : fine) {
        // Compared exactly, since being one float off is the error looked for. 1e-50 has to give
        // 0, so underflow must be told apart from overflow, which is refused. "+7" also shows that
        // an integer may have a plus sign.
        EXPECT_EQ(qktool::parse_parameters(op, {"+7", text})[1].f, value) << text;
    }
    // The infinities and NaN spelt out, any case, as the library's functions take them.
    constexpr float inf = std::numeric_limits<float>::infinity();
    for (const auto& [text, value] : std::vector<std::pair<std::string, float>>{
             {"inf", inf}, {"-inf", -inf}, {"+INF", inf}, {"Infinity", inf}, {"-infinity", -inf}}) {
        EXPECT_EQ(qktool::parse_parameters(op, {"1", text})[1].f, value) << text;
    }
    // NaN is unequal to itself, so it cannot go in the table above and needs isnan.
    for (const std::string text : {"nan", "NaN", "NAN"}) {
        EXPECT_TRUE(std::isnan(qktool::parse_parameters(op, {"1", text})[1].f)) << text;
    }
    // Each pair has one bad text beside a valid "1". The C conversion functions skip leading
    // spaces, so " 1" needs a check of its own, and "-nan" is refused although "-inf" is accepted.
    for (const auto& bad : std::vector<std::vector<std::string>>{{" 1", "1"},
                                                                 {"1", " 1"},
                                                                 {"1", "1 "},
                                                                 {"-", "1"},
                                                                 {"1", "-nan"},
                                                                 {"1", "nan(0x1)"},
                                                                 {"1", "-1e39"},
                                                                 {"0x10", "1"},
                                                                 // the midpoint itself rounds to even: infinity
                                                                 {"1", "340282356779733661637539395458142568448"}}) {
        EXPECT_THROW(qktool::parse_parameters(op, bad), qktool::Failure) << bad[0] << " / " << bad[1];
    }
}

TEST(ToolErrorsAsUser, UnreadableInput) {
    ScratchDir dir;
    qktool::write_png(dir / "in.png", random_image(2, 2, false));
    // Must follow the writing of the file: mode 0 takes away reading and writing, from the owner
    // too.
    chmod((dir / "in.png").c_str(), 0);
    Launch as_user;
    // Permission bits do not stop root, so under a root test run the tool would read the file and
    // the case would prove nothing.
    as_user.as_user = true;
    const Result r = run_tool({"not", dir / "in.png", dir / "out.png"}, as_user);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("in.png: Permission denied"), std::string::npos) << r.err;
    // No output existed beforehand here, so the failed run must not have created one.
    EXPECT_FALSE(fs::exists(dir / "out.png"));
}

}  // namespace
