// A small bitmap font for the labels of the contact sheet.
#pragma once

#include <string>

#include "image.h"

namespace qktool {

inline constexpr int kGlyphWidth = 5;
inline constexpr int kGlyphHeight = 7;

// Draws `text` with its top-left corner at (x, y), each font pixel `scale` pixels wide,
// letters shown in capitals, one blank column between letters. Characters the font
// lacks are drawn as blanks; whatever falls outside the picture is clipped.
void draw_text(Image& image, int32_t x, int32_t y, const std::string& text, int scale, const uint8_t rgb[3]);

int32_t text_width(const std::string& text, int scale);

}  // namespace qktool
