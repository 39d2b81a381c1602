// A picture file read front to back only, never rewound, so that a pipe reads as a file
// does: the bytes peeked at to tell the format are handed out again before the rest.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qktool {

class Input {
public:
    // `path` names the file in messages ("standard input" for -).
    Input(FILE* file, std::string path) : file_(file), path_(std::move(path)) {}

    const std::string& path() const { return path_; }
    // The first `n` bytes (fewer when the file is shorter), still to be read.
    const std::vector<uint8_t>& peek(size_t n);
    // Up to `n` bytes; fewer only at the end of the file or on a read error, which
    // `error()` then holds (an errno). Never throws: it runs under the codecs' callbacks.
    size_t read(void* out, size_t n) noexcept;
    int error() const { return error_; }
    // The size of a regular file from where reading started; 0 when unknown (a pipe).
    uint64_t known_size() const;
    // Everything that is left, refused (false, nothing kept) beyond `limit` bytes.
    bool read_all(std::vector<uint8_t>& out, uint64_t limit);

private:
    FILE* file_;
    std::string path_;
    std::vector<uint8_t> head_;
    size_t head_used_ = 0;
    int error_ = 0;
};

}  // namespace qktool
