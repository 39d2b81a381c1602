// Running the qkimage tool as a user does, in scratch folders, and making its inputs.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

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

// A folder of its own for each test, removed afterwards.
class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = (fs::temp_directory_path() / "qkimage-tool-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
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
    std::string out, err;
};

// Runs the tool with `args`, from `cwd` when given.
inline Result run_tool(const std::vector<std::string>& args, const std::string& cwd = "") {
    ScratchDir capture;
    const std::string out_path = capture / "stdout", err_path = capture / "stderr";
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int none = open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || none < 0) _exit(125);
        dup2(none, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        std::vector<char*> argv;
        static char name[] = QK_TOOL_PATH;
        argv.push_back(name);
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(QK_TOOL_PATH, argv.data());
        _exit(127);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    Result r;
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    r.out = read_file(out_path);
    r.err = read_file(err_path);
    return r;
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
                    return ::testing::AssertionFailure()
                           << "pixel (" << x << ", " << y << ") channel " << "RGBA"[c] << ": "
                           << int(actual.at(x, y)[c]) << ", expected " << int(expected.at(x, y)[c]);
                }
            }
    return ::testing::AssertionSuccess();
}

}  // namespace tooltest
