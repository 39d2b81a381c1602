// The demo writes a complete gallery: every page reference exists and is a picture, every
// operation of the build is in it, and each caption's command makes the same picture.
#include <pty.h>

#include "image_io.h"
#include "cli.h"
#include "tool_support.h"

namespace {

using namespace tooltest;

// The text between each `open` and the next `close`.
std::vector<std::string> between(const std::string& text, const std::string& open, const std::string& close) {
    // Pieces come back in the order they stand in the text, and an empty list means that no
    // complete pair was found.
    std::vector<std::string> out;
    for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at)) {
        at += open.size();
        const size_t end = text.find(close, at);
        // An `open` with no `close` after it ends the scan, and its unfinished text is not
        // returned.
        if (end == std::string::npos) break;
        out.push_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

// Turns the four HTML entities back into characters. `&amp;` must come last: `&amp;lt;` then ends
// as the text `&lt;`, whereas replacing it first would make a new `&lt;` and then `<`. Each
// replacement shortens the string, so the inner loop ends.
std::string unescape(std::string s) {
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}}) {
        for (size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, from.size(), to);
    }
    return s;
}

// Checks one finished gallery folder inside `dir`; `original` is the file name under which the
// page must show the source picture. A failed ASSERT returns from this helper only, so the calling
// test would carry on with whatever follows.
void check_gallery(const ScratchDir& dir, const std::string& gallery, const std::string& original) {
    const std::string page = read_file(dir / (gallery + "/index.html"));
    ASSERT_FALSE(page.empty());
    auto refs = between(page, "src=\"", "\"");
    // Link targets join the image sources in one list, so a link on the page to anything but a
    // readable picture fails the check below.
    for (const auto& ref : between(page, "href=\"", "\"")) refs.push_back(ref);
    // Without this, a page with no references would pass the loop below without checking anything.
    ASSERT_FALSE(refs.empty());
    for (const auto& ref : refs) {
        // References are relative to the page, hence the gallery prefix, and they are unescaped
        // because they were cut from raw HTML.
        EXPECT_NO_THROW(qktool::read_image(dir / (gallery + "/" + unescape(ref)))) << ref;
    }
    // The expected entries come from the tool's own table, so a new operation is checked here
    // without a change to the test.
    for (const auto& op : qktool::operations()) {
        EXPECT_NE(std::find(refs.begin(), refs.end(), std::string(op.word) + ".png"), refs.end()) << op.word;
        // Both names: the English one (the manual's and the Python package's) and the word.
        EXPECT_NE(page.find(std::string("<strong>") + op.english + "</strong> ("), std::string::npos) << op.english;
        EXPECT_NE(page.find(std::string("qk_image_") + op.word + ")"), std::string::npos) << op.word;
    }
    EXPECT_NE(std::find(refs.begin(), refs.end(), original), refs.end());

    // Each caption, run in the gallery folder into a new file, makes the same picture.
    const auto commands = between(page, "<code>", "</code>");
    EXPECT_EQ(commands.size(), qktool::operations().size());
    for (const auto& command : commands) {
        SCOPED_TRACE(command);
        auto words = split_words(unescape(command));
        // The shortest command has four words: program, operation, input and output. The lines
        // below rely on the first and the last of them.
        ASSERT_GE(words.size(), 4u);
        ASSERT_EQ(words.front(), "qkimage");
        const std::string made = words.back();
        // The output is renamed, for instance `not.png` to `again-not.png`, so that the gallery's
        // own file survives for the comparison. The prefix goes before the whole word, so the
        // output must be a plain file name without a folder.
        words.back() = "again-" + made;
        // The program name is dropped because `run_tool` takes only the arguments. Running in the
        // gallery folder lets the caption's relative names resolve.
        const Result r = run_tool(std::vector<std::string>(words.begin() + 1, words.end()), dir / gallery);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(same_picture(qktool::read_image(dir / (gallery + "/" + made)),
                                 qktool::read_image(dir / (gallery + "/again-" + made))));
    }
}

TEST(ToolDemo, WritesACompleteGalleryOfTheTestCard) {
    ScratchDir dir;
    const Result r = run_tool({"demo", "gallery"}, dir.path().string());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("gallery/index.html"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
    check_gallery(dir, "gallery", "testcard.png");
}

// The README's picture is what the tool makes today.
TEST(ToolDemo, ReadmePictureIsTheContactSheet) {
    ScratchDir dir;
    const Result r = run_tool({"demo", "gallery"}, dir.path().string());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(same_picture(qktool::read_image(dir / "gallery/contact-sheet.png"),
                             qktool::read_image(QK_SOURCE_DIR "/docs/gallery.png")))
        << "docs/gallery.png is stale: run `cmake --build --preset linux --target regenerate`";
}

TEST(ToolDemo, UsesTheGivenPictureAndFormat) {
    ScratchDir dir;
    qktool::write_png(dir / "mine.png", random_image(30, 20, true));
    const Result r = run_tool({"demo", "--input", "mine.png", "--format", "16", "out"}, dir.path().string());
    ASSERT_EQ(r.status, 0) << r.err;
    // The given picture must appear in the gallery as `original.png` with the same content,
    // whatever its own file was called.
    EXPECT_TRUE(same_picture(qktool::read_image(dir / "mine.png"), qktool::read_image(dir / "out/original.png")));
    check_gallery(dir, "out", "original.png");
}

TEST(ToolDemo, DefaultFolderAndBadInput) {
    ScratchDir dir;
    // This must run with a folder name not used before, since the check is that the failed run
    // does not create it.
    const Result missing = run_tool({"demo", "fresh", "--input", "nothing.png"}, dir.path().string());
    EXPECT_EQ(missing.status, 1);
    EXPECT_FALSE(fs::exists(dir / "fresh")) << "a bad --input left a folder behind";
    const Result r = run_tool({"demo"}, dir.path().string());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / "qkimage-demo/index.html"));
    // The default folder now exists from the run before, and a missing input must still fail, with
    // exactly this message.
    const Result bad = run_tool({"demo", "--input", "nothing.png"}, dir.path().string());
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "qkimage: nothing.png: No such file or directory\n");
}

// Several inputs into one folder: each result as the single command makes it, and a bad
// input is reported by name without stopping the others.
TEST(ToolBatch, EachInputIntoTheFolder) {
    ScratchDir dir;
    qktool::write_png(dir / "a.png", random_image(5, 3, false, 1));
    qktool::write_png(dir / "b.png", random_image(4, 6, true, 2));
    // The bad file is passed between the two good ones, so a result for `b.png` proves that the
    // batch went on after the failure.
    write_file(dir / "c.png", "garbage");
    const Result r = run_tool({"--out-dir", "res", "not", "a.png", "c.png", "b.png"}, dir.path().string());
    // One failed input makes the whole run return 1, even though the other two succeed.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "qkimage: c.png: is not a PNG, JPEG, BMP, TIFF or WebP file\n");
    for (const char* name : {"a", "b"}) {
        const Result one =
            run_tool({"not", std::string(name) + ".png", std::string(name) + "-single.png"}, dir.path().string());
        ASSERT_EQ(one.status, 0) << one.err;
        EXPECT_TRUE(same_picture(qktool::read_image(dir / (std::string(name) + "-single.png")),
                                 qktool::read_image(dir / ("res/" + std::string(name) + ".png"))));
    }
    EXPECT_FALSE(fs::exists(dir / "res/c.png"));
}

}  // namespace

namespace {

using namespace tooltest;

// With --progress on a terminal, the batch reports progress on one line that it rewrites;
// without it, or not on a terminal, it says nothing.
std::string on_a_terminal(const ScratchDir& dir, const std::vector<std::string>& args, int& status) {
    // Runs the tool in a child process whose input, output and errors are all a new
    // pseudo-terminal, and returns everything it printed. `status` receives the raw wait status,
    // to be read with the `WIFEXITED` family.
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid < 0) throw std::runtime_error("forkpty failed");
    if (pid == 0) {
        // The child leaves with `_exit`, so it does not run the test program's exit handlers or
        // flush its copied output buffers.
        if (chdir(dir.path().c_str()) != 0) _exit(126);
        static char name[] = QK_TOOL_PATH;
        std::vector<char*> argv{name};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(QK_TOOL_PATH, argv.data());
        // Reached only if `execv` fails, as a successful call does not return.
        _exit(127);
    }
    std::string screen;
    char buf[256];
    // Output is drained before waiting, since a child blocked on a full terminal buffer would
    // never exit. On Linux the read fails once the child's side is closed, so a negative result is
    // the normal end here.
    for (ssize_t n; (n = read(terminal, buf, sizeof buf)) > 0;) screen.append(buf, size_t(n));
    close(terminal);
    waitpid(pid, &status, 0);
    return screen;
}

TEST(ToolBatch, ProgressLineOnATerminal) {
    ScratchDir dir;
    qktool::write_png(dir / "a.png", random_image(3, 3, false, 1));
    qktool::write_png(dir / "b.png", random_image(3, 3, false, 2));
    int status = 0;
    const std::string screen = on_a_terminal(dir, {"--progress", "--out-dir", "res", "not", "a.png", "b.png"}, status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << screen;
    // `\r` goes back to the start of the line and `\033[K` erases to its end, so each report
    // replaces the one before.
    EXPECT_NE(screen.find("\r\033[Kqkimage not: 1/2 a.png"), std::string::npos) << screen;
    EXPECT_NE(screen.find("qkimage not: 2/2 b.png"), std::string::npos) << screen;
    EXPECT_NE(screen.find("qkimage not: 2 files into res"), std::string::npos) << screen;
    // A single newline shows that the progress reports and the closing summary share one line.
    EXPECT_EQ(std::count(screen.begin(), screen.end(), '\n'), 1) << screen;

    // The terminal carries both output streams, so an empty screen means that neither was written
    // to.
    EXPECT_EQ(on_a_terminal(dir, {"--out-dir", "res", "not", "a.png", "b.png"}, status), "");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const Result piped = run_tool({"--progress", "--out-dir", "res", "not", "a.png", "b.png"}, dir.path().string());
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");
}

}  // namespace
