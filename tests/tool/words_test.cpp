// The command line a user types: operations by their English names, the help and the
// version, and the options of batches and PNG files.
#include "cli.h"
#include "image_io.h"
#include "tool_support.h"

namespace {

using namespace tooltest;

// Each operation by its English name, its hyphenated form and its export word makes the
// same file, and each name's --help is the operation's.
TEST(ToolWords, EnglishNamesAndExportWords) {
    ScratchDir dir;
    // One small picture with varying alpha, from a fixed seed, is the input of every run below, so
    // outputs may differ only through the name used.
    qktool::write_png(dir / "in.png", random_image(6, 4, true, 7));
    for (const auto& op : qktool::operations()) {
        SCOPED_TRACE(op.english);
        std::string hyphenated = op.english;
        std::replace(hyphenated.begin(), hyphenated.end(), '_', '-');
        std::vector<std::string> outputs;
        // The order fixes the indexes compared below: 0 is the export word, 1 the English name, 2
        // the hyphenated form. Where two of these are the same text, the later run writes the same
        // file again; its bytes are collected after each run, so there are still three entries.
        for (const std::string& name : {std::string(op.word), std::string(op.english), hyphenated}) {
            std::vector<std::string> args = {name};
            // The demo text supplies the operation's parameters, which go between its name and the
            // two files.
            const auto params = split_words(op.demo);
            args.insert(args.end(), params.begin(), params.end());
            args.insert(args.end(), {"in.png", name + ".png"});
            const Result r = run_tool(args, dir.path().string());
            ASSERT_EQ(r.status, 0) << r.err;
            outputs.push_back(read_file(dir / (name + ".png")));
            const Result help = run_tool({name, "--help"});
            EXPECT_EQ(help.status, 0);
            // With the English name a_b and the word ab this is "a_b (the export word ab, the
            // function qk_image_ab): "; when the two are equal, the export word part drops out.
            // One side is made a std::string so that text is compared, not pointers.
            const std::string named =
                std::string(op.english) + " (" +
                (op.english == std::string(op.word) ? "" : std::string("the export word ") + op.word + ", ") +
                "the function qk_image_" + op.word + "): ";
            EXPECT_NE(help.out.find(named), std::string::npos) << help.out;
        }
        EXPECT_EQ(outputs[1], outputs[0]);
        EXPECT_EQ(outputs[2], outputs[0]);
    }
    // Messages name the operation as the command did.
    const Result bad = run_tool({"threshold", "1", "x", "1", "in.png", "out.png"}, dir.path().string());
    EXPECT_EQ(bad.err, "qkimage: threshold: GreenThreshold 'x' is not an integer\n");
    // Names are case-sensitive: a capital letter makes the operation unknown, which ends with
    // status 2.
    const Result r = run_tool({"Threshold", "1", "1", "1", "in.png", "out.png"}, dir.path().string());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "qkimage: unknown operation 'Threshold' (qkimage --help lists them)\n");
}

// --help names every option and the environment; --version the version; the scale help
// says what sizes of 0 mean for the files.
TEST(ToolWords, HelpAndVersion) {
    const Result help = run_tool({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* option :
         {"--format", "--alpha", "--output-format", "--png-level", "--max-pixels", "--threads", "--jobs", "--force",
          "--progress", "--out-dir", "--help", "--version", "demo", "QKIMAGE_THREADS", "QKIMAGE_SIMD"}) {
        // The newline and two spaces tie the match to the start of an indented help line, so a
        // mention inside running text does not count.
        EXPECT_NE(help.out.find(std::string("\n  ") + option), std::string::npos) << option;
    }
    const Result version = run_tool({"--version"});
    EXPECT_EQ(version.status, 0);
    // rfind from position 0 can match only at the very start, and the newline after the version
    // rejects anything appended to it.
    EXPECT_EQ(version.out.rfind(std::string("qkimage ") + QK_VERSION_STRING + "\n", 0), 0u) << version.out;
    const Result scale = run_tool({"scale", "--help"});
    EXPECT_NE(scale.out.find(
                  "NewWidth        integer  OUTPUT's width, to which that part is scaled; 0 or less: INPUT's width"),
              std::string::npos)
        << scale.out;
    EXPECT_EQ(scale.out.find("destination"), std::string::npos) << scale.out;
}

// --jobs: the files of a batch at once, each as on its own; a bad one named, the others
// done.
TEST(ToolWords, JobsGiveWhatOneJobGives) {
    ScratchDir dir;
    // The folder name must stay at index 1, because the loop over job counts replaces it there.
    std::vector<std::string> args = {"--out-dir", "one", "multiply", "1.5", "0.5", "inf"};
    for (int i = 0; i < 12; ++i) {
        // The suffixes cycle: in0.bmp, in1.png, in2.webp, in3.bmp and so on, four files of each.
        const std::string name = "in" + std::to_string(i) + (i % 3 == 0 ? ".bmp" : i % 3 == 1 ? ".png" : ".webp");
        if (i % 3 == 2) {
            // The tool itself makes the WebP from tmp.png, which is overwritten each time and is
            // not part of the batch. Files 2 and 8 have alpha, 5 and 11 are opaque.
            qktool::write_png(dir / "tmp.png", random_image(40 + i, 30, i % 2 == 0, uint32_t(i)));
            ASSERT_EQ(run_tool({"not", "tmp.png", name}, dir.path().string()).status, 0);
        } else {
            // For a .bmp name this first puts PNG data under the wrong suffix; the run below then
            // reads and replaces that same file.
            qktool::write_png(dir / name, random_image(40 + i, 30, false, uint32_t(i)));
            if (i % 3 == 0) {
                ASSERT_EQ(run_tool({"not", name, name}, dir.path().string()).status, 0);  // a real BMP
            }
        }
        args.push_back(name);
    }
    write_file(dir / "broken.png", "not a picture");
    args.push_back("broken.png");
    // The run without --jobs is the reference for both messages and files. Its status is 1 because
    // of the broken input alone.
    const Result one = run_tool(args, dir.path().string());
    EXPECT_EQ(one.status, 1);
    for (const std::string jobs : {"4", "auto"}) {
        SCOPED_TRACE(jobs);
        std::vector<std::string> many = args;
        many[1] = "many-" + jobs;
        // Inserting two words at the front moves the folder name from index 1 to 3, which is why
        // many[3] is used below.
        many.insert(many.begin(), {"--jobs", jobs});
        const Result r = run_tool(many, dir.path().string());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, one.err);
        EXPECT_EQ(r.err, "qkimage: broken.png: is not a PNG, JPEG, BMP, TIFF or WebP file\n");
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path() / "one")) names.push_back(e.path().filename().string());
        // Twelve good inputs and twelve files: the broken one left nothing in the folder.
        ASSERT_EQ(names.size(), 12u);
        for (const auto& name : names)
            EXPECT_EQ(read_file(dir / ("one/" + name)), read_file(dir / (many[3] + "/" + name))) << name;
    }
    const Result bad = run_tool({"--jobs", "0", "--out-dir", "x", "not", "in1.png"}, dir.path().string());
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err, "qkimage: --jobs must be a count from 1 to 64 or auto, not '0'\n");
}

// --png-level: the same pixels, in fewer bytes at 9 than at 0; out of range refused.
TEST(ToolWords, PngLevel) {
    ScratchDir dir;
    qktool::Image smooth = qktool::make_image(64, 64, false);
    // The largest value is 63 * 4 = 252, so the gradients never wrap. Such regular data compresses
    // well, which the size comparison below depends on; noise would hardly shrink at any level.
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x) smooth.at(x, y)[0] = uint8_t(x * 4), smooth.at(x, y)[1] = uint8_t(y * 4);
    qktool::write_png(dir / "in.png", smooth);
    for (const char* level : {"0", "9"}) {
        const Result r =
            run_tool({"--png-level", level, "not", "in.png", std::string("l") + level + ".png"}, dir.path().string());
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // Level 9 must come out at less than half the size of level 0.
    EXPECT_LT(read_file(dir / "l9.png").size() * 2, read_file(dir / "l0.png").size());
    EXPECT_TRUE(same_picture(qktool::read_image(dir / "l0.png"), qktool::read_image(dir / "l9.png")));
    const Result bad = run_tool({"--png-level", "10", "not", "in.png", "x.png"}, dir.path().string());
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err, "qkimage: --png-level must be 0 to 9, not '10'\n");
}

}  // namespace
