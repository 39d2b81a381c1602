// Replacing OUTPUT as users expect of a tool that rewrites a file: whole or not at all,
// through symlinks, with the old file's mode, refusing what the user may not write, and
// no temporary left behind, not even one of a run killed before.
#include <sys/file.h>
#include <sys/stat.h>

#include "image_io.h"
#include "tool_support.h"

namespace {

using namespace tooltest;

mode_t mode_of(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// The names that are temporaries of the tool's.
std::vector<std::string> temporaries(const ScratchDir& dir) {
    std::vector<std::string> found;
    for (const auto& name : dir.names())
        if (is_temporary(name)) found.push_back(name);
    return found;
}

class ToolReplace : public ::testing::Test {
protected:
    void SetUp() override {
        qktool::write_png(dir / "in.png", picture);
        write_file(dir / "out.png", "the old output");
        expected = qktool::read_image(dir / "in.png");
        for (size_t i = 0; i < expected.rgba.size(); ++i) {
            if (i % 4 != 3) expected.rgba[i] = uint8_t(~expected.rgba[i]);
        }
    }

    Result run(std::vector<std::string> args, Launch how = {}) {
        if (how.cwd.empty()) how.cwd = dir.path().string();
        return run_tool(args, how);
    }
    // Whether `path` holds the result of `not` on in.png.
    ::testing::AssertionResult holds_result(const std::string& path) {
        try {
            return same_picture(expected, qktool::read_image(path));
        } catch (const qktool::Failure& f) {
            return ::testing::AssertionFailure() << f.what();
        }
    }

    ScratchDir dir;
    qktool::Image picture = random_image(5, 4, false, 21);
    qktool::Image expected;
};

TEST_F(ToolReplace, KeepsTheMode) {
    // A private file stays private; set-id bits are not given to the new contents.
    for (const auto& [before, after] : std::vector<std::pair<mode_t, mode_t>>{
             {0600, 0600}, {0640, 0640}, {0604, 0604}, {0755, 0755}, {06755, 0755}}) {
        SCOPED_TRACE(before);
        write_file(dir / "out.png", "old");
        ASSERT_EQ(chmod((dir / "out.png").c_str(), before), 0);
        const Result r = run({"not", "in.png", "out.png"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(mode_of(dir / "out.png"), after);
        EXPECT_TRUE(holds_result(dir / "out.png"));
    }
    // A new file gets the mode the user's umask gives new files.
    Launch strict;
    strict.umask = 027;
    ASSERT_EQ(run({"not", "in.png", "new.png"}, strict).status, 0);
    EXPECT_EQ(mode_of(dir / "new.png"), 0640u);
}

TEST_F(ToolReplace, WritesThroughSymlinks) {
    fs::create_directory(dir / "sub");
    write_file(dir / "sub/target.png", "old");
    ASSERT_EQ(chmod((dir / "sub/target.png").c_str(), 0600), 0);
    fs::create_symlink("sub/hop.png", dir / "link.png");  // a chain, each relative to its folder
    fs::create_symlink("target.png", dir / "sub/hop.png");
    fs::create_symlink("sub/later.png", dir / "dangling.png");  // its target does not exist yet

    for (const char* link : {"link.png", "dangling.png"}) {
        const Result r = run({"not", "in.png", link});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::is_symlink(dir / link)) << link;
    }
    EXPECT_EQ(fs::read_symlink(dir / "link.png"), "sub/hop.png");
    EXPECT_TRUE(holds_result(dir / "sub/target.png"));
    EXPECT_EQ(mode_of(dir / "sub/target.png"), 0600u);
    EXPECT_TRUE(holds_result(dir / "sub/later.png"));
    EXPECT_TRUE(temporaries(dir).empty());
}

TEST_F(ToolReplace, HardLinksKeepTheOldPicture) {
    fs::create_hard_link(dir / "out.png", dir / "other-name.png");
    const Result r = run({"not", "in.png", "out.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(holds_result(dir / "out.png"));
    EXPECT_EQ(read_file(dir / "other-name.png"), "the old output");
    // As --help says.
    EXPECT_NE(run({"--help"}).out.find("other hard links to the old one keep the old picture"), std::string::npos);
}

// Run as a user who is not root (root may write any file).
TEST_F(ToolReplace, RefusesWhatTheUserMayNotWrite) {
    Launch user;
    user.as_user = true;
    fs::create_directory(dir / "res");
    give_to_user(dir / "res");
    for (const char* name : {"out.png", "res/in.png"}) {
        write_file(dir / name, "write-protected");
        give_to_user(dir / name);
        ASSERT_EQ(chmod((dir / name).c_str(), 0444), 0);
    }

    const Result refused = run({"not", "in.png", "out.png"}, user);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "qkimage: out.png: not replaced: you may not write it (--force replaces it)\n");
    EXPECT_EQ(read_file(dir / "out.png"), "write-protected");
    const Result batch = run({"--out-dir", "res", "not", "in.png"}, user);
    EXPECT_EQ(batch.status, 1);
    EXPECT_NE(batch.err.find("res/in.png: not replaced"), std::string::npos) << batch.err;
    EXPECT_EQ(read_file(dir / "res/in.png"), "write-protected");

    const Result forced = run({"--force", "not", "in.png", "out.png"}, user);
    ASSERT_EQ(forced.status, 0) << forced.err;
    EXPECT_TRUE(holds_result(dir / "out.png"));
    EXPECT_EQ(mode_of(dir / "out.png"), 0444u);
    EXPECT_TRUE(temporaries(dir).empty());
}

TEST_F(ToolReplace, RootKeepsTheOwner) {
    if (!switches_user()) GTEST_SKIP() << "only root can give a file to another user";
    give_to_user(dir / "out.png");
    ASSERT_EQ(chmod((dir / "out.png").c_str(), 0600), 0);
    ASSERT_EQ(run({"not", "in.png", "out.png"}).status, 0);
    struct stat st {};
    ASSERT_EQ(stat((dir / "out.png").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kThrowawayUser);  // still the user's own, and still private
    EXPECT_EQ(st.st_gid, kThrowawayUser);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A write that fails half-way (here: past the file size the system allows) leaves the
// old file as it was and no temporary.
TEST_F(ToolReplace, WholeOrNotAtAll) {
    qktool::write_png(dir / "big.png", random_image(200, 200, false, 5));
    Launch small;
    small.file_size = 4096;
    small.ignored = {SIGXFSZ};  // the write fails instead of the signal ending the program
    const Result r = run({"not", "big.png", "out.png"}, small);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "qkimage: out.png: cannot write: File too large\n");
    EXPECT_EQ(read_file(dir / "out.png"), "the old output");
    EXPECT_TRUE(temporaries(dir).empty());
}

// Temporaries a killed run left behind go on the next run that writes the same file; one
// that a live run holds, and those of other files, stay.
TEST_F(ToolReplace, StaleTemporariesAreRemoved) {
    fs::create_directory(dir / "res");
    const std::vector<std::string> stale = {".out.png.qkimage-AbC123", "res/.in.png.qkimage-x9Y8z7"};
    const std::vector<std::string> kept = {".other.png.qkimage-AbC123", ".out.png.qkimage-toolong",
                                           "out.png.qkimage-AbC123", ".out.png.qkimage-Live42"};
    for (const auto& name : stale) write_file(dir / name, "left by a killed run");
    for (const auto& name : kept) write_file(dir / name, "not stale");
    const int live = open((dir / ".out.png.qkimage-Live42").c_str(), O_RDONLY);
    ASSERT_GE(live, 0);
    ASSERT_EQ(flock(live, LOCK_EX), 0);

    ASSERT_EQ(run({"not", "in.png", "out.png"}).status, 0);
    ASSERT_EQ(run({"--out-dir", "res", "not", "in.png"}).status, 0);
    close(live);
    for (const auto& name : stale) EXPECT_FALSE(fs::exists(dir / name)) << name;
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(dir / name)) << name;
}

}  // namespace
