// What the tool's pieces share: a decoded picture and the failure that ends a command.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace qktool {

// Exit codes: 0 done, 1 a file could not be read or written, 2 the command line is wrong.
inline constexpr int kExitFile = 1;
inline constexpr int kExitUsage = 2;

// Largest picture read or made unless --max-pixels says otherwise, in pixels: 2^28, as
// image libraries commonly default to. The limit is checked against a file's header,
// before any pixel memory is taken.
inline constexpr int64_t kDefaultMaxPixels = int64_t{1} << 28;
// Largest side in any case: every row, pitch and index fits the 32-bit fields of a record,
// and scaling stays far below the sizes where its coordinates could round up to the edge.
inline constexpr int32_t kMaxSide = 1000000;

// Why a picture of this size is refused, or empty when it is fine.
std::string size_problem(int64_t width, int64_t height, int64_t max_pixels);

// A picture as 8-bit R, G, B, A, rows top to bottom with no padding, for the test card,
// the demo's thumbnails and the tests. `alpha` says whether the picture has transparency;
// without it every A is 255. Files are read and written as a Picture (pixels.h).
struct Image {
    int32_t width = 0;
    int32_t height = 0;
    bool alpha = false;
    std::vector<uint8_t> rgba;

    uint8_t* at(int32_t x, int32_t y) { return rgba.data() + (size_t(y) * size_t(width) + size_t(x)) * 4; }
    const uint8_t* at(int32_t x, int32_t y) const { return rgba.data() + (size_t(y) * size_t(width) + size_t(x)) * 4; }
};

Image make_image(int32_t width, int32_t height, bool alpha);

// One line for the user (without the program name) and the exit code that goes with it.
class Failure : public std::runtime_error {
public:
    Failure(int exit_code, const std::string& message) : std::runtime_error(message), exit_code_(exit_code) {}
    int exit_code() const { return exit_code_; }

private:
    int exit_code_;
};

}  // namespace qktool
