// Reading PNG, JPEG and BMP files and writing PNG and BMP files. Every failure is a
// Failure whose message names the file.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "image.h"
#include "pixels.h"

namespace qktool {

enum class FileKind { Png, Bmp };

// The kind an output is written as, from its name's extension (.png or .bmp, any case).
std::optional<FileKind> kind_from_name(const std::string& path);

struct ReadOptions {
    int bits = 0;  // the buffer format; 0: the file's own (below)
    int64_t max_pixels = kDefaultMaxPixels;
};

// A picture decoded row by row straight into a buffer of `options.bits`, or by default:
// 24 bits, or 32 with alpha, for PNG and JPEG; a BMP file's own depth (16, 24 or 32).
// PNG of any colour type and depth (16-bit samples scaled to 8 bits, no gamma applied),
// baseline or progressive JPEG, and BMP files of 16 bits (5-5-5, or 5-6-5 by bit fields),
// 24 and 32 bits, stored either way up. The size is checked against the limit from the
// header, before any pixel memory is taken. Damaged files are refused, not patched up.
Picture read_picture(const std::string& path, const ReadOptions& options = {});

// The picture's file, to an open stream; `path` names it in messages.
void encode_picture(FILE* file, const Picture& picture, FileKind kind, const std::string& path);

// Writes the file whole or not at all (output_file.h).
void write_picture(const std::string& path, const Picture& picture, FileKind kind, bool force = false);

// The same through RGBA pictures, for the demo and the tests: any file read into 32 bits,
// and an 8-bit RGB PNG, or RGBA when image.alpha.
Image read_image(const std::string& path);
void write_png(const std::string& path, const Image& image);

}  // namespace qktool
