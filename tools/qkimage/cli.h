// The command line: parsing, one operation on a picture, and the batch over several files.
#pragma once

#include <string>
#include <vector>

#include "exports/operations.h"
#include "image.h"

namespace qktool {

// The operations are the library's list (exports/operations.h).
using qk::find_operation;
using qk::Operation;
using qk::operations;
using qk::Parameter;
using qk::Type;
using qk::Value;

// The parameters of `op` from their texts; a Failure (usage) names the one that is wrong.
std::vector<Value> parse_parameters(const Operation& op, const std::vector<std::string>& texts);

// The bits per pixel a picture is converted to when --format is not given: 24, or 32 when
// it has alpha.
int default_bits(const Image& image);

// Converts the picture to the buffer format (`bits`, or the default when 0), calls the
// export with the picture as source and a destination of the result's size, which starts
// as a copy of the source so that pixels the operation leaves alone keep their value, and
// converts the result back.
Image apply(const Operation& op, const std::vector<Value>& values, const Image& input, int bits);

// The whole program; returns the exit code. Messages go to standard error, one line each.
int run(const std::vector<std::string>& args);

}  // namespace qktool
