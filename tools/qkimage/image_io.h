// Reading PNG, JPEG, BMP, TIFF and WebP files and writing PNG, BMP, TIFF and WebP files.
// Every failure is a Failure whose message names the file. The file named - is standard
// input or output.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "image.h"
#include "pixels.h"

namespace qktool {

enum class FileKind { Png, Bmp, Tiff, Webp };

// The kind an output is written as, from its name's extension (.png, .bmp, .tif, .tiff or
// .webp, any case), and from a word of --output-format (png, bmp, tiff, tif, webp).
std::optional<FileKind> kind_from_name(const std::string& path);
std::optional<FileKind> kind_from_word(const std::string& word);
const char* extension_of(FileKind kind);  // ".png", ...

// The name standard input and output go by in messages.
inline constexpr const char* kStandardName = "standard input";
inline bool is_standard(const std::string& path) { return path == "-"; }

struct ReadOptions {
    int bits = 0;  // the buffer format; 0: the file's own (below)
    int64_t max_pixels = kDefaultMaxPixels;
    // Says what the file had that the picture lost or that the decoder passed over, one
    // line without the program's name; standard error when not given.
    std::function<void(const std::string&)> warn;
    // Where given, gets the kind of the file read; nothing for a JPEG, which is not written.
    std::optional<FileKind>* kind = nullptr;
};

// A picture decoded row by row straight into a buffer of `options.bits`, or by default:
// 24 bits, or 32 with alpha, for PNG, JPEG, TIFF, WebP and palette BMP files; a 16-, 24- or
// 32-bit BMP file's own depth. The file is read front to back, so pipes work.
// - PNG of any colour type and depth (16-bit samples reduced to 8 bits with a warning,
//   no gamma applied);
// - baseline or progressive JPEG; its warnings are passed on and the picture kept, but
//   data found damaged or cut short is refused;
// - BMP files of 1, 2, 4 and 8 bits by palette (RLE4 and RLE8 too), 16 bits (5-5-5, or
//   5-6-5 by bit fields), 24 and 32 bits, stored either way up;
// - TIFF: 8-bit grey or RGB, with or without alpha, in strips, by its samples as stored;
//   anything else libtiff turns into 8-bit RGBA (16-bit samples reduced with a warning,
//   alpha then associated); the first picture only;
// - WebP, lossy or lossless, not animated.
// A file of grey samples, or of a palette of greys only, gives a picture marked grey. The size is checked against the
// limit from the header, before any pixel memory is taken; a progressive JPEG's
// coefficients, which its decoder keeps for the whole picture, count against the limit as
// the pixels of this buffer they would fill. Damaged files are refused, not patched up.
Picture read_picture(const std::string& path, const ReadOptions& options = {});

struct WriteOptions {
    int png_level = -1;  // zlib's level, 0-9; -1 libpng's default
};

// The picture's file, to an open stream; `path` names it in messages. A picture read
// from a grey file is written grey where each of its pixels is grey and the kind has grey
// (PNG, TIFF). WebP is written lossless, so every pixel comes back as it was.
void encode_picture(FILE* file, const Picture& picture, FileKind kind, const std::string& path,
                    const WriteOptions& options = {});

// Writes the file whole or not at all (output_file.h).
void write_picture(const std::string& path, const Picture& picture, FileKind kind, bool force = false);

// The same through RGBA pictures, for the demo and the tests: any file read into 32 bits,
// and an 8-bit RGB PNG, or RGBA when image.alpha.
Image read_image(const std::string& path);
void write_png(const std::string& path, const Image& image);

}  // namespace qktool
