// Signals, sent to the tool as a real child process while it writes its output: SIGINT,
// SIGTERM and SIGHUP end it with OUTPUT as it was and no temporary left; a signal that its
// parent set to be ignored (nohup, a background job) does not stop it.
#include <chrono>
#include <thread>

#include "image_io.h"
#include "tool_support.h"

namespace {

using namespace tooltest;

class ToolSignals : public ::testing::Test {
protected:
    void SetUp() override {
        // Noise, so that reading and writing take a while.
        qktool::write_png(dir / "big.png", random_image(1500, 1500, false, 3));
        write_file(dir / "out.png", "the old output");
    }

    // Starts `not big.png out.png`, waits until its temporary is there, sends `sig`.
    Result interrupt(int sig, std::vector<int> ignored) {
        Launch how;
        how.cwd = dir.path().string();
        how.ignored = std::move(ignored);
        Child child({"not", "big.png", "out.png"}, how);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool seen = false;
        while (!seen && child.running() && std::chrono::steady_clock::now() < deadline) {
            for (const auto& name : dir.names()) seen = seen || is_temporary(name, "out.png");
            if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        EXPECT_TRUE(seen) << "no hidden temporary .out.png.qkimage-XXXXXX appeared";
        kill(child.pid(), sig);
        return child.wait();
    }

    ScratchDir dir;
};

TEST_F(ToolSignals, StoppedWithNothingLeftBehind) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        const Result r = interrupt(sig, {});
        EXPECT_EQ(r.signal, sig) << "status " << r.status << ": " << r.err;
        EXPECT_EQ(read_file(dir / "out.png"), "the old output");
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"big.png", "out.png"}));
    }
}

TEST_F(ToolSignals, IgnoredSignalsStayIgnored) {
    const qktool::Image input = qktool::read_image(dir / "big.png");
    for (int sig : {SIGHUP, SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        write_file(dir / "out.png", "the old output");
        const Result r = interrupt(sig, {sig});
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 0) << r.err;
        const qktool::Image got = qktool::read_image(dir / "out.png");
        ASSERT_EQ(got.width, input.width);
        EXPECT_EQ(got.rgba[0], uint8_t(~input.rgba[0]));
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"big.png", "out.png"}));
    }
}

}  // namespace

namespace {

using namespace tooltest;

// A write past the file size limit fails like any other write: the signal it raises is
// ignored, the message names the file, and nothing is left behind.
TEST(ToolFileSizeLimit, WritePastTheLimitFailsCleanly) {
    ScratchDir dir;
    qktool::write_png(dir / "big.png", random_image(300, 300, false, 9));
    write_file(dir / "out.bmp", "the old output");
    Launch how;
    how.cwd = dir.path().string();
    how.file_size = 64 * 1024;  // the BMP is 270 KB
    const Result r = run_tool({"invert", "big.png", "out.bmp"}, how);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "qkimage: out.bmp: cannot write: File too large\n");
    EXPECT_EQ(read_file(dir / "out.bmp"), "the old output");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"big.png", "out.bmp"}));
}

}  // namespace

namespace {

using namespace tooltest;

// Stopped while several files of a batch are written at once: every temporary goes.
TEST(ToolSignalsWithJobs, EveryTemporaryRemoved) {
    ScratchDir dir;
    qktool::write_png(dir / "big.png", random_image(1500, 1500, false, 3));
    std::vector<std::string> args = {"--jobs", "4", "--out-dir", "res", "not"};
    for (int i = 0; i < 4; ++i) {
        fs::copy_file(dir / "big.png", dir / ("in" + std::to_string(i) + ".png"));
        args.push_back("in" + std::to_string(i) + ".png");
    }
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        fs::remove_all(dir / "res");
        Launch how;
        how.cwd = dir.path().string();
        Child child(args, how);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        size_t seen = 0;
        while (seen < 2 && child.running() && std::chrono::steady_clock::now() < deadline) {
            seen = 0;
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(dir.path() / "res", ec))
                seen += is_temporary(e.path().filename().string());
            if (seen < 2) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        EXPECT_GE(seen, 2u) << "no two temporaries at once";
        kill(child.pid(), sig);
        const Result r = child.wait();
        EXPECT_EQ(r.signal, sig) << r.status << ": " << r.err;
        for (const auto& e : fs::directory_iterator(dir.path() / "res")) {
            EXPECT_FALSE(is_temporary(e.path().filename().string())) << e.path();
        }
    }
}

}  // namespace
