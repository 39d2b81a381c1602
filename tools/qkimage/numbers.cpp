#include "numbers.h"

#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>

namespace qktool {

std::optional<int32_t> parse_int32(const std::string& text, std::string& why) {
    size_t i = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    bool digits = i < text.size();
    for (size_t k = i; k < text.size(); ++k) digits = digits && std::isdigit(static_cast<unsigned char>(text[k]));
    if (!digits) {
        why = "is not an integer";
        return std::nullopt;
    }
    errno = 0;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX) {
        why = "does not fit in a 32-bit integer";
        return std::nullopt;
    }
    return static_cast<int32_t>(value);
}

std::optional<float> parse_float(const std::string& text, std::string& why) {
    char* end = nullptr;
    const bool starts_well = !text.empty() && !std::isspace(static_cast<unsigned char>(text[0]));
    errno = 0;
    const double value = starts_well ? std::strtod(text.c_str(), &end) : 0.0;
    if (!starts_well || end != text.c_str() + text.size()) {
        why = "is not a number";
        return std::nullopt;
    }
    if (std::isnan(value) || std::isinf(value)) {
        why = "is not a finite number";
        return std::nullopt;
    }
    if (std::fabs(value) > double(FLT_MAX)) {
        why = "does not fit in a 32-bit float";
        return std::nullopt;
    }
    const float rounded = static_cast<float>(value);
    return rounded;
}

}  // namespace qktool
