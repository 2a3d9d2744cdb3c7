#include "tarvimedic/util/floattext.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace tarvimedic {
namespace {

// The shortest digits that read back as a magnitude (no sign, no point) and the decimal
// exponent of the first of them: 37.5 gives "375" and 1.
struct ShortestDecimal {
    std::string digits;
    int exponent = 0;
};

ShortestDecimal shortestDecimal(double magnitude) {
    std::array<char, 64> buffer{};
    const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude,
                                   std::chars_format::scientific)
                         .ptr;
    const std::string_view text(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
    const std::size_t e = text.find('e'); // "3.75e+01"
    ShortestDecimal decimal{std::string(text.substr(0, e)), 0};
    if (decimal.digits.size() > 1) {
        decimal.digits.erase(1, 1);
    }
    const std::size_t exponentAt = e + 1 + (text[e + 1] == '+' ? 1 : 0);
    std::from_chars(text.data() + exponentAt, text.data() + text.size(), decimal.exponent);
    return decimal;
}

// "1e-05", "1.5e+16": the exponent with a sign and at least two digits.
void appendExponentForm(std::string& out, const ShortestDecimal& decimal) {
    out += decimal.digits.front();
    if (decimal.digits.size() > 1) {
        out += '.';
        out.append(decimal.digits, 1);
    }
    out += decimal.exponent < 0 ? "e-" : "e+";
    const int magnitude = std::abs(decimal.exponent);
    if (magnitude < 10) {
        out += '0';
    }
    out += std::to_string(magnitude);
}

// "0.0001", "37.5", "12.0": always a digit on either side of the point.
void appendPositionalForm(std::string& out, const ShortestDecimal& decimal) {
    const int pointAt = decimal.exponent + 1; // digits before the point
    const int count = static_cast<int>(decimal.digits.size());
    if (pointAt <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-pointAt), '0');
        out += decimal.digits;
    } else if (pointAt >= count) {
        out += decimal.digits;
        out.append(static_cast<std::size_t>(pointAt - count), '0');
        out += ".0";
    } else {
        out.append(decimal.digits, 0, static_cast<std::size_t>(pointAt));
        out += '.';
        out.append(decimal.digits, static_cast<std::size_t>(pointAt));
    }
}

} // namespace

std::string pythonFloatText(double value) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    std::string out;
    if (std::signbit(value)) {
        out += '-';
    }
    const ShortestDecimal decimal = shortestDecimal(std::fabs(value));
    if (decimal.exponent >= -4 && decimal.exponent < 16) {
        appendPositionalForm(out, decimal);
    } else {
        appendExponentForm(out, decimal);
    }
    return out;
}

} // namespace tarvimedic
