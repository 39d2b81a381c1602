#include "numbers.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace qktool {

namespace {

// Optional sign, then decimal digits only, as a 64-bit value.
std::optional<int64_t> parse_integer(const std::string& text, int64_t low, int64_t high, const char* range,
                                     std::string& why) {
    size_t i = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    bool digits = i < text.size();
    for (size_t k = i; k < text.size(); ++k) digits = digits && std::isdigit(static_cast<unsigned char>(text[k]));
    if (!digits) {
        why = "is not an integer";
        return std::nullopt;
    }
    errno = 0;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE || value < low || value > high) {
        why = std::string("does not fit in a ") + range;
        return std::nullopt;
    }
    return static_cast<int64_t>(value);
}

}  // namespace

std::optional<int32_t> parse_int32(const std::string& text, std::string& why) {
    const auto v = parse_integer(text, INT32_MIN, INT32_MAX, "32-bit integer", why);
    if (!v) return std::nullopt;
    return static_cast<int32_t>(*v);
}

std::optional<int64_t> parse_int64(const std::string& text, std::string& why) {
    return parse_integer(text, INT64_MIN, INT64_MAX, "64-bit integer", why);
}

namespace {

// inf, -inf, +inf, infinity (signed too) and nan in any case: the values a float parameter
// may take besides finite numbers. strtof also reads "nan(...)" and the like, which are not
// taken.
std::optional<float> spelt_special(const std::string& text) {
    std::string t;
    for (char c : text) t += char(std::tolower(static_cast<unsigned char>(c)));
    const bool negative = !t.empty() && t[0] == '-';
    const std::string body = !t.empty() && (t[0] == '-' || t[0] == '+') ? t.substr(1) : t;
    if (body == "inf" || body == "infinity") {
        return negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    }
    if (t == "nan") return std::numeric_limits<float>::quiet_NaN();
    return std::nullopt;
}

}  // namespace

std::optional<float> parse_float(const std::string& text, std::string& why) {
    if (const auto special = spelt_special(text)) return special;
    char* end = nullptr;
    const bool starts_well = !text.empty() && !std::isspace(static_cast<unsigned char>(text[0]));
    // strtof rounds the decimal once, straight to a float: by way of a double, a text just
    // below the midpoint above the largest float would round up to it, and then to infinity.
    const float value = starts_well ? std::strtof(text.c_str(), &end) : 0.0f;
    if (!starts_well || end != text.c_str() + text.size()) {
        why = "is not a number";
        return std::nullopt;
    }
    if (std::isnan(value)) {
        why = "is not a number";  // nan(...) and the like
        return std::nullopt;
    }
    if (std::isinf(value)) {
        // A number that rounds beyond the largest float (infinities are spelt out above).
        why = "does not fit in a 32-bit float (write inf for an infinity)";
        return std::nullopt;
    }
    return value;
}

}  // namespace qktool
