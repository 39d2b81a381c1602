// The command line: parsing, one operation on a picture, and the batch over several files.
#pragma once

#include <string>
#include <vector>

#include "exports/operations.h"
#include "pixels.h"

namespace qktool {

// The operations are the library's list (exports/operations.h).
using qk::find_operation;
using qk::Operation;
using qk::operations;
using qk::Parameter;
using qk::Type;
using qk::Value;

// What becomes of the picture's alpha. Keep: it comes out as it went in (scaling moves it
// with its pixels); the library's byte 3, which belongs to no channel, is the tool's
// business. Library: a 32-bit buffer hands it to the library as byte 3, and the result's
// byte 3 is the result's alpha (qk_image_not inverts it).
enum class AlphaMode { Keep, Library };

// The parameters of `op` from their texts; a Failure (usage) names the one that is wrong,
// after the operation as the command named it (`name`, by default its word).
std::vector<Value> parse_parameters(const Operation& op, const std::vector<std::string>& texts,
                                    const std::string& name = {});

// Calls the export on the picture. Operations that keep each pixel in its place work in
// place (the same pixels as a destination that starts as a copy of the source); scaling
// writes a new picture of the result's size, which starts black and transparent, refused
// (a usage Failure) when larger than `max_pixels`.
Picture apply(const Operation& op, const std::vector<Value>& values, Picture picture, AlphaMode alpha,
              int64_t max_pixels = kDefaultMaxPixels);

// The whole program; returns the exit code. Messages go to standard error, one line each.
int run(const std::vector<std::string>& args);

}  // namespace qktool
