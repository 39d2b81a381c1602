// Parameters from the command line: whole text only, range checked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qktool {

// Each returns nothing and sets `why` ("is not an integer", "does not fit in a 32-bit
// integer", ...) when the text is not such a number.
std::optional<int32_t> parse_int32(const std::string& text, std::string& why);
std::optional<int64_t> parse_int64(const std::string& text, std::string& why);
// Decimal or hexadecimal floating-point text, rounded once, to the nearest 32-bit float.
// Every text that rounds to a finite float is taken (3.4028235e38, the usual printed
// form of the largest, included), and so are inf, -inf, infinity and nan in any case, which
// the library's functions take like any float; texts that round beyond the range are
// refused.
std::optional<float> parse_float(const std::string& text, std::string& why);

}  // namespace qktool
