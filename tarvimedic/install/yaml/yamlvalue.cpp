/*
 * Builds YamlValue scalars and keys mapping members as the loader's dictionaries do. set
 * overwrites a member whose key sameKey calls equal, keeping its first position. sameKey compares
 * numbers by value through integralKey, and everything else by kind and text.
 */
#include "tarvimedic/install/yaml/yamlvalue.hpp"

#include "tarvimedic/util/floattext.hpp"

#include <array>
#include <charconv>
#include <cmath>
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

YamlValue YamlValue::makeFloat(double value) {
    YamlValue v;
    v.kind = Kind::floating;
    v.number = value;
    // Both the double and its Python-style text are filled, so operator==, which compares every
    // field, sees them agree.
    v.text = pythonFloatText(value);
    return v;
}

const YamlValue* YamlValue::find(std::string_view key) const {
    for (const Member& member : members) {
        // Only keys of kind text qualify, so an integer key 1 never matches the text "1".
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
        // Booleans count as numbers, so true and 1 both render "1" and are one key.
        return v.boolean ? "1" : "0";
    case Kind::integer:
        return v.text == "-0" ? "0" : v.text;
    case Kind::floating:
        // Only whole finite values get a decimal text. 2.0 becomes "2" through fixed notation with
        // no fraction, and -0.0 is passed as 0.0 so it renders "0".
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
        // A fractional float yields no text, so 1.5 equals no integer or boolean.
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
