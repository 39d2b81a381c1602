// `qkimage demo`: every operation on the test card (or the user's picture), as PNG files
// and an index.html gallery, plus a contact sheet of them all in one PNG.
#pragma once

#include <string>

#include "cli.h"

namespace qktool {

struct DemoOptions {
    std::string dir = "qkimage-demo";
    std::string input;  // empty: the built-in test card
    int bits = 0;       // 0: the picture's default
    AlphaMode alpha = AlphaMode::Keep;
    int64_t max_pixels = kDefaultMaxPixels;
    bool force = false;  // replace gallery files the user may not write
};

// Writes the gallery and prints where; a Failure when a file cannot be read or written.
void run_demo(const DemoOptions& options);

}  // namespace qktool
