// Reading PNG and JPEG files and writing PNG files. Every failure is a Failure whose
// message names the file.
#pragma once

#include <string>

#include "image.h"

namespace qktool {

// PNG of any colour type and depth (16-bit samples are scaled to 8 bits, no gamma is
// applied) or baseline/progressive JPEG. Damaged files are refused, not patched up.
Image read_image(const std::string& path);

// Writes an 8-bit RGB PNG, or RGBA when image.alpha. The file appears complete or not at
// all: the data goes to a temporary file beside it, which is then renamed over `path`.
void write_png(const std::string& path, const Image& image);

}  // namespace qktool
