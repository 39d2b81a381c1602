// Running the qkimage tool as a user does, in scratch folders, and making its inputs.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "image.h"

namespace tooltest {

namespace fs = std::filesystem;

// A uid and gid of nobody's, for running the tool as a user who is not root.
inline constexpr uid_t kThrowawayUser = 4242;

// The user the tool runs as with `as_user`: give it the files it is to own.
inline bool switches_user() { return geteuid() == 0; }
inline void give_to_user(const std::string& path) {
    if (switches_user() && lchown(path.c_str(), kThrowawayUser, kThrowawayUser) != 0) {
        throw std::runtime_error("lchown " + path + " failed");
    }
}

// A folder of its own for each test, removed afterwards.
class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = (fs::temp_directory_path() / "qkimage-tool-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
        give_to_user(path_.string());  // so that a tool run as the throwaway user may work in it
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    const fs::path& path() const { return path_; }
    // The names in the folder, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(path_)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    fs::path path_;
};

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

struct Result {
    int status = -1;  // exit code, or -1 when the tool did not exit normally
    int signal = 0;   // the signal that ended it, if one did
    std::string out, err;
};

// How the tool is started.
struct Launch {
    std::string cwd;             // runs there when given
    bool as_user = false;        // as kThrowawayUser when the test runs as root, else as the test
    std::vector<int> ignored;    // signals set to be ignored, as nohup does
    uint64_t address_space = 0;  // a limit of the address space, when given
    uint64_t file_size = 0;      // a limit of the size of files written, when given
    mode_t umask = 022;
    std::string stdin_data;    // fed to standard input through a pipe, when given
    bool stdout_pipe = false;  // standard output a pipe (copied to the captured output)
};

// The tool as the throwaway user can run it: the build's own where that user can reach
// it, else a copy with the library beside it, in a folder anyone may read (a checkout in
// root's home is out of other users' reach).
class ToolForUser {
public:
    static const ToolForUser& get() {
        static const ToolForUser tool;
        return tool;
    }
    std::string path = QK_TOOL_PATH;
    std::string library_path;  // for LD_LIBRARY_PATH, when a copy

private:
    ToolForUser() {
        const pid_t pid = fork();
        if (pid == 0) {
            const int none = open("/dev/null", O_RDWR);
            dup2(none, 1);
            dup2(none, 2);
            if (setgroups(0, nullptr) != 0 || setgid(kThrowawayUser) != 0 || setuid(kThrowawayUser) != 0) _exit(123);
            static char name[] = QK_TOOL_PATH, help[] = "--help";
            char* argv[] = {name, help, nullptr};
            execv(QK_TOOL_PATH, argv);
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
        std::string folder = (fs::temp_directory_path() / "qkimage-tool-copy-XXXXXX").string();
        if (!mkdtemp(folder.data())) throw std::runtime_error("mkdtemp failed");
        copy_ = folder;
        const fs::path built = QK_TOOL_PATH;
        // The library under the name the tool asks the loader for (its SONAME).
        for (const auto& name : {built.filename(), fs::path(QK_LIBRARY_SONAME)}) {
            fs::copy_file(built.parent_path() / name, copy_ / name);
        }
        fs::permissions(copy_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
        path = (copy_ / built.filename()).string();
        library_path = copy_.string();
    }
    ~ToolForUser() {
        std::error_code ec;
        if (!copy_.empty()) fs::remove_all(copy_, ec);
    }
    fs::path copy_;
};

// A started tool, its output captured in files.
class Child {
public:
    Child(const std::vector<std::string>& args, const Launch& how) {
        const bool switching = how.as_user && switches_user();
        const std::string tool = switching ? ToolForUser::get().path : QK_TOOL_PATH;
        const std::string library_path = switching ? ToolForUser::get().library_path : "";
        out_path_ = capture_ / "stdout";
        err_path_ = capture_ / "stderr";
        pid_ = fork();
        if (pid_ != 0) return;
        const int out = open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const int err = open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const int none = open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || none < 0) _exit(125);
        dup2(none, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (!how.stdin_data.empty()) {
            int feed[2];
            if (pipe(feed) != 0) _exit(122);
            if (fork() == 0) {  // the writer, which a tool that stops reading ends with SIGPIPE
                close(feed[0]);
                for (size_t at = 0; at < how.stdin_data.size();) {
                    const ssize_t n = write(feed[1], how.stdin_data.data() + at, how.stdin_data.size() - at);
                    if (n <= 0) _exit(0);
                    at += size_t(n);
                }
                _exit(0);
            }
            close(feed[1]);
            dup2(feed[0], 0);
            close(feed[0]);
        }
        if (how.stdout_pipe) {
            // This process copies the pipe into the capture and ends as the tool did.
            int drain[2];
            if (pipe(drain) != 0) _exit(122);
            const pid_t tool_pid = fork();
            if (tool_pid != 0) {
                close(drain[1]);
                char buf[65536];
                for (ssize_t n; (n = read(drain[0], buf, sizeof buf)) > 0;) {
                    if (write(1, buf, size_t(n)) != n) _exit(121);
                }
                int st = 0;
                waitpid(tool_pid, &st, 0);
                _exit(WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st));
            }
            close(drain[0]);
            dup2(drain[1], 1);
            close(drain[1]);
        }
        for (int sig : how.ignored) signal(sig, SIG_IGN);
        for (const auto& [resource, value] :
             {std::pair{RLIMIT_AS, how.address_space}, std::pair{RLIMIT_FSIZE, how.file_size}}) {
            const rlimit limit{value, value};
            if (value && setrlimit(resource, &limit) != 0) _exit(124);
        }
        ::umask(how.umask);
        if (switching) {
            if (!library_path.empty()) setenv("LD_LIBRARY_PATH", library_path.c_str(), 1);
            if (setgroups(0, nullptr) != 0 || setgid(kThrowawayUser) != 0 || setuid(kThrowawayUser) != 0) _exit(123);
        }
        if (!how.cwd.empty() && chdir(how.cwd.c_str()) != 0) _exit(126);
        std::vector<char*> argv;
        static char name[] = QK_TOOL_PATH;
        argv.push_back(name);
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(tool.c_str(), argv.data());
        _exit(127);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (pid_ > 0 && !waited_) {
            kill(pid_, SIGKILL);
            wait();
        }
    }

    pid_t pid() const { return pid_; }
    // Whether it is still running.
    bool running() {
        if (waited_) return false;
        int wstatus = 0;
        const pid_t got = waitpid(pid_, &wstatus, WNOHANG);
        if (got == pid_) {
            waited_ = true;
            status_ = wstatus;
        }
        return !waited_;
    }
    Result wait() {
        if (!waited_) {
            waitpid(pid_, &status_, 0);
            waited_ = true;
        }
        Result r;
        r.status = WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
        r.signal = WIFSIGNALED(status_) ? WTERMSIG(status_) : 0;
        r.out = read_file(out_path_);
        r.err = read_file(err_path_);
        return r;
    }

private:
    ScratchDir capture_;
    std::string out_path_, err_path_;
    pid_t pid_ = -1;
    bool waited_ = false;
    int status_ = 0;
};

// Runs the tool with `args` to its end.
inline Result run_tool(const std::vector<std::string>& args, const Launch& how) { return Child(args, how).wait(); }
inline Result run_tool(const std::vector<std::string>& args, const std::string& cwd = "") {
    Launch how;
    how.cwd = cwd;
    return run_tool(args, how);
}

// Whether `name` is a temporary of the tool's, .NAME.qkimage-XXXXXX, for `output` when given.
inline bool is_temporary(const std::string& name, const std::string& output = "") {
    const std::string tag = ".qkimage-";
    const size_t at = name.size() >= tag.size() + 6 ? name.size() - tag.size() - 6 : std::string::npos;
    if (name.size() < 2 || name[0] != '.' || at == std::string::npos || name.compare(at, tag.size(), tag) != 0)
        return false;
    if (!output.empty() && name.substr(1, at - 1) != output) return false;
    return std::all_of(name.end() - 6, name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

inline std::vector<std::string> split_words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// Pseudo-random pixels; opaque unless `alpha`.
inline qktool::Image random_image(int32_t width, int32_t height, bool alpha, uint32_t seed = 1) {
    qktool::Image image = qktool::make_image(width, height, alpha);
    std::mt19937 rng(seed);
    for (size_t i = 0; i < image.rgba.size(); ++i) {
        image.rgba[i] = (i % 4 == 3 && !alpha) ? 255 : static_cast<uint8_t>(rng());
    }
    return image;
}

// Where two pictures first differ, or success.
inline ::testing::AssertionResult same_picture(const qktool::Image& expected, const qktool::Image& actual) {
    if (expected.width != actual.width || expected.height != actual.height) {
        return ::testing::AssertionFailure() << "size " << actual.width << " x " << actual.height << ", expected "
                                             << expected.width << " x " << expected.height;
    }
    if (expected.alpha != actual.alpha) return ::testing::AssertionFailure() << "alpha " << actual.alpha;
    for (int32_t y = 0; y < expected.height; ++y)
        for (int32_t x = 0; x < expected.width; ++x)
            for (int c = 0; c < 4; ++c) {
                if (expected.at(x, y)[c] != actual.at(x, y)[c]) {
                    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") channel "
                                                         << "RGBA"[c] << ": " << int(actual.at(x, y)[c])
                                                         << ", expected " << int(expected.at(x, y)[c]);
                }
            }
    return ::testing::AssertionSuccess();
}

}  // namespace tooltest
