#include "tarvimedic/install/yaml/yamlvalue.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace tarvimedic {

YamlValue YamlValue::makeBool(bool value) {
    YamlValue v;
    v.kind = Kind::boolean;
    v.boolean = value;
    return v;
}

YamlValue YamlValue::makeScalar(Kind kind, std::string text) {
    YamlValue v;
    v.kind = kind;
    v.text = std::move(text);
    return v;
}

namespace {

// Python's repr of a float: the shortest text that reads back as the same number, in fixed
// notation for decimal exponents from -4 to 15 and in scientific notation beyond.
std::string pythonFloatText(double value) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::scientific);
    const std::string sci(buffer.data(), result.ptr);
    const auto e = sci.find('e');
    std::string mantissa = sci.substr(0, e);
    const int exponent = std::stoi(sci.substr(e + 1));
    std::string sign;
    if (mantissa.front() == '-') {
        sign = "-";
        mantissa.erase(0, 1);
    }
    std::string digits;
    for (char c : mantissa) {
        if (c != '.') {
            digits.push_back(c);
        }
    }
    const int point = exponent + 1; // digits before the decimal point
    if (exponent >= -4 && exponent < 16) {
        std::string text;
        if (point <= 0) {
            text = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
        } else if (static_cast<std::size_t>(point) >= digits.size()) {
            text =
                digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0') + ".0";
        } else {
            text = digits.substr(0, static_cast<std::size_t>(point)) + "." +
                   digits.substr(static_cast<std::size_t>(point));
        }
        return sign + text;
    }
    std::string text = digits.substr(0, 1);
    if (digits.size() > 1) {
        text += "." + digits.substr(1);
    }
    const int absExponent = std::abs(exponent);
    text += exponent < 0 ? "e-" : "e+";
    if (absExponent < 10) {
        text += "0";
    }
    text += std::to_string(absExponent);
    return sign + text;
}

} // namespace

YamlValue YamlValue::makeFloat(double value) {
    YamlValue v;
    v.kind = Kind::floating;
    v.number = value;
    v.text = pythonFloatText(value);
    return v;
}

const YamlValue* YamlValue::find(std::string_view key) const {
    for (const Member& member : members) {
        if (member.first.kind == Kind::text && member.first.text == key) {
            return &member.second;
        }
    }
    return nullptr;
}

namespace {

// A number key as the text of its integer value when it has one; empty otherwise.
std::optional<std::string> integralKey(const YamlValue& v) {
    using Kind = YamlValue::Kind;
    switch (v.kind) {
    case Kind::boolean:
        return v.boolean ? "1" : "0";
    case Kind::integer:
        return v.text == "-0" ? "0" : v.text;
    case Kind::floating:
        if (std::isfinite(v.number) && std::trunc(v.number) == v.number) {
            std::array<char, 400> buffer{};
            const auto r =
                std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                              v.number == 0 ? 0.0 : v.number, std::chars_format::fixed, 0);
            return std::string(buffer.data(), r.ptr);
        }
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

bool isNumber(const YamlValue& v) {
    using Kind = YamlValue::Kind;
    return v.kind == Kind::boolean || v.kind == Kind::integer || v.kind == Kind::floating;
}

} // namespace

bool YamlValue::sameKey(const YamlValue& a, const YamlValue& b) {
    if (isNumber(a) && isNumber(b)) {
        if (a.kind == Kind::floating && b.kind == Kind::floating) {
            return a.number == b.number; // NaN is no key's equal, not even its own
        }
        const auto ia = integralKey(a);
        const auto ib = integralKey(b);
        return ia && ib && *ia == *ib;
    }
    return a.kind == b.kind && a.text == b.text;
}

void YamlValue::set(YamlValue key, YamlValue value) {
    for (Member& member : members) {
        if (sameKey(member.first, key)) {
            member.second = std::move(value);
            return;
        }
    }
    members.emplace_back(std::move(key), std::move(value));
}

} // namespace tarvimedic
