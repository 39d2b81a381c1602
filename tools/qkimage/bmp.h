// BMP files: the library's hosts keep their pictures this way, rows bottom-up, 16-bit
// pixels as 5-5-5 words. Read: 16 bits (5-5-5, and 5-5-5 or 5-6-5 by bit fields), 24 and
// 32 bits (by bit fields only the plain byte order, with or without an alpha byte), any
// of the usual info headers, rows either way up. Written: the picture's buffer depth, rows
// stored the way the file it came from stored them (bottom-up otherwise); 16 bits as 5-5-5
// unless it came as 5-6-5; 32 bits with alpha under a header that names the alpha byte.
#pragma once

#include <cstdio>
#include <string>

#include "image_io.h"
#include "pixels.h"

namespace qktool {

// `file` is open at its start; `path` names it in messages.
Picture read_bmp(const std::string& path, FILE* file, const ReadOptions& options);

// Throws a Failure naming `path` when the stream cannot take it.
void write_bmp(FILE* file, const Picture& picture, const std::string& path);

}  // namespace qktool
