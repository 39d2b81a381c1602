// Parameters from the command line: whole text only, range checked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qktool {

// Each returns nothing and sets `why` ("is not an integer", "does not fit in a 32-bit
// integer", ...) when the text is not such a number.
std::optional<int32_t> parse_int32(const std::string& text, std::string& why);
// Decimal or hexadecimal floating-point text, rounded to the nearest 32-bit float;
// infinities, NaN and values beyond the 32-bit float range are refused.
std::optional<float> parse_float(const std::string& text, std::string& why);

}  // namespace qktool
