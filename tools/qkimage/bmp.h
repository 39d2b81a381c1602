// BMP files: the library's hosts keep their pictures this way, rows bottom-up, 16-bit
// pixels as 5-5-5 words. Read: 1, 2, 4 and 8 bits by palette, plain or (4 and 8 bits)
// run-length coded, into 24 bits; 16 bits (5-5-5, and 5-5-5 or 5-6-5 by bit fields), 24
// and 32 bits (by bit fields only the plain byte order, with or without an alpha byte),
// any of the usual info headers, rows either way up. Written: the picture's buffer depth, rows
// stored the way the file it came from stored them (bottom-up otherwise); 16 bits as 5-5-5
// unless it came as 5-6-5; 32 bits with alpha under a header that names the alpha byte.
#pragma once

#include <cstdio>
#include <string>

#include "image_io.h"
#include "input.h"
#include "pixels.h"

namespace qktool {

// `in` is at the file's start; its path names it in messages. Pixels that run-length
// codes skip take the palette's first colour.
Picture read_bmp(Input& in, const ReadOptions& options);

// Throws a Failure naming `path` when the stream cannot take it.
void write_bmp(FILE* file, const Picture& picture, const std::string& path);

}  // namespace qktool
