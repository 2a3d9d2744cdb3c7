#include "tarvimedic/install/yaml/yamlscalars.hpp"

#include "tarvimedic/core/errors.hpp"
#include "tarvimedic/util/regex.hpp"
#include "tarvimedic/util/strings.hpp"
#include "tarvimedic/util/utf8.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <system_error>
#include <vector>

namespace tarvimedic {

namespace {

[[noreturn]] void fail() {
    throw YamlReaderError();
}

} // namespace

namespace {

// The characters YAML allows in a document: tab, line feed, carriage return, printable ASCII,
// NEL, and the rest of Unicode but the C1 controls, surrogates and the non-characters U+FFFE
// and U+FFFF.
bool isYamlPrintable(char32_t cp) {
    return cp == 0x09 || cp == 0x0A || cp == 0x0D || (cp >= 0x20 && cp <= 0x7E) || cp == 0x85 ||
           (cp >= 0xA0 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) || cp >= 0x10000;
}

} // namespace

void checkYamlText(std::string_view text) {
    while (!text.empty()) {
        char32_t cp = 0;
        const std::size_t length = decodeUtf8(text, cp);
        if (length == 0 || !isYamlPrintable(cp)) {
            fail();
        }
        text.remove_prefix(length);
    }
}

namespace {

// The implicit types of plain scalars, in the order a YAML 1.1 safe loader tries them.
struct Resolvers {
    Regex boolean{"^(?:yes|Yes|YES|no|No|NO|true|True|TRUE|false|False|FALSE"
                  "|on|On|ON|off|Off|OFF)$"};
    Regex floating{R"(^(?:[-+]?(?:[0-9][0-9_]*)\.[0-9_]*(?:[eE][-+][0-9]+)?)"
                   R"(|\.[0-9][0-9_]*(?:[eE][-+][0-9]+)?)"
                   R"(|[-+]?[0-9][0-9_]*(?::[0-5]?[0-9])+\.[0-9_]*)"
                   R"(|[-+]?\.(?:inf|Inf|INF)|\.(?:nan|NaN|NAN))$)"};
    Regex integer{R"(^(?:[-+]?0b[0-1_]+|[-+]?0[0-7_]+|[-+]?(?:0|[1-9][0-9_]*))"
                  R"(|[-+]?0x[0-9a-fA-F_]+|[-+]?[1-9][0-9_]*(?::[0-5]?[0-9])+)$)"};
    Regex merge{"^(?:<<)$"};
    Regex null{"^(?:~|null|Null|NULL|)$"};
    Regex timestamp{R"(^(?:[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])"
                    R"(|[0-9][0-9][0-9][0-9]-[0-9][0-9]?-[0-9][0-9]?)"
                    R"((?:[Tt]|[ \t]+)[0-9][0-9]?:[0-9][0-9]:[0-9][0-9](?:\.[0-9]*)?)"
                    R"((?:[ \t]*(?:Z|[-+][0-9][0-9]?(?::[0-9][0-9])?))?)$)"};
    Regex value{"^(?:=)$"};
};

const Resolvers& resolvers() {
    static const Resolvers instance;
    return instance;
}

} // namespace

// The standard type that a plain scalar takes.
std::string resolvePlainScalar(const std::string& text) {
    const Resolvers& r = resolvers();
    if (r.boolean.matchAtStart(text)) {
        return "bool";
    }
    if (r.floating.matchAtStart(text)) {
        return "float";
    }
    if (r.integer.matchAtStart(text)) {
        return "int";
    }
    if (r.merge.matchAtStart(text)) {
        return "merge";
    }
    if (r.null.matchAtStart(text)) {
        return "null";
    }
    if (r.timestamp.matchAtStart(text)) {
        return "timestamp";
    }
    if (r.value.matchAtStart(text)) {
        return "value";
    }
    return "str";
}

namespace {

// Unsigned integers of any size, in base 10^9 limbs, least significant first.
class BigNumber {
public:
    void multiplyAdd(std::uint32_t factor, std::uint32_t addend) {
        std::uint64_t carry = addend;
        for (std::uint32_t& limb : _limbs) {
            const std::uint64_t v = std::uint64_t{limb} * factor + carry;
            limb = static_cast<std::uint32_t>(v % BASE);
            carry = v / BASE;
        }
        while (carry != 0) {
            _limbs.push_back(static_cast<std::uint32_t>(carry % BASE));
            carry /= BASE;
        }
    }
    void add(const BigNumber& other) {
        std::uint64_t carry = 0;
        for (std::size_t i = 0; i < std::max(_limbs.size(), other._limbs.size()) || carry; ++i) {
            if (i == _limbs.size()) {
                _limbs.push_back(0);
            }
            const std::uint64_t v =
                std::uint64_t{_limbs[i]} + carry + (i < other._limbs.size() ? other._limbs[i] : 0);
            _limbs[i] = static_cast<std::uint32_t>(v % BASE);
            carry = v / BASE;
        }
    }
    std::string decimal() const {
        std::size_t top = _limbs.size();
        while (top > 0 && _limbs[top - 1] == 0) {
            --top;
        }
        if (top == 0) {
            return "0";
        }
        std::string text = std::to_string(_limbs[top - 1]);
        for (std::size_t i = top - 1; i-- > 0;) {
            const std::string part = std::to_string(_limbs[i]);
            text += std::string(9 - part.size(), '0') + part;
        }
        return text;
    }

private:
    static constexpr std::uint64_t BASE = 1'000'000'000;
    std::vector<std::uint32_t> _limbs;
};

int digitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'Z') {
        return c - 'A' + 10;
    }
    return 99;
}

// Integers are kept to this many decimal digits, the most that Python turns into an integer
// from decimal text or back. It also keeps the conversion from other bases, which is
// quadratic, to a bounded cost.
constexpr std::size_t MAX_INTEGER_DIGITS = 4300;

[[noreturn]] void failTooLarge() {
    throw YamlReaderError("YML Reader error occurred!", "an integer of more than " +
                                                            std::to_string(MAX_INTEGER_DIGITS) +
                                                            " decimal digits");
}

// Python's int(digits, base) for plain digits, as decimal text: empty or foreign digits fail,
// and so does a value of more than MAX_INTEGER_DIGITS decimal digits. Linear in the length of
// `digits` until that bound.
std::string parseDigits(std::string_view digits, int base) {
    if (digits.empty()) {
        fail();
    }
    for (char c : digits) {
        if (digitValue(c) >= base) {
            fail();
        }
    }
    const auto significant = digits.find_first_not_of('0');
    if (significant == std::string_view::npos) {
        return "0";
    }
    digits.remove_prefix(significant);
    if (base == 10) {
        if (digits.size() > MAX_INTEGER_DIGITS) {
            failTooLarge();
        }
        return std::string(digits);
    }
    // At least base^(n-1): more decimal digits than allowed before any arithmetic is done.
    if (static_cast<double>(digits.size() - 1) * std::log10(base) >=
        static_cast<double>(MAX_INTEGER_DIGITS)) {
        failTooLarge();
    }
    BigNumber n;
    for (char c : digits) {
        n.multiplyAdd(static_cast<std::uint32_t>(base), static_cast<std::uint32_t>(digitValue(c)));
    }
    std::string text = n.decimal();
    if (text.size() > MAX_INTEGER_DIGITS) {
        failTooLarge();
    }
    return text;
}

std::string withoutUnderscores(std::string_view text) {
    std::string out;
    std::copy_if(text.begin(), text.end(), std::back_inserter(out),
                 [](char c) { return c != '_'; });
    return out;
}

// Base 60 ("1:30:00") as decimal text. Every part after the first adds more than 1.7 decimal
// digits in at most 3 characters, so a text this long has too many digits to be kept.
std::string sexagesimal(const std::string& value) {
    if (value.size() > 2 * MAX_INTEGER_DIGITS) {
        failTooLarge();
    }
    BigNumber n;
    for (const std::string& part : split(value, ':')) {
        BigNumber digits;
        for (char c : parseDigits(part, 10)) {
            digits.multiplyAdd(10, static_cast<std::uint32_t>(c - '0'));
        }
        n.multiplyAdd(60, 0);
        n.add(digits);
    }
    std::string text = n.decimal();
    if (text.size() > MAX_INTEGER_DIGITS) {
        failTooLarge();
    }
    return text;
}

// An integer the way a YAML 1.1 safe loader builds it from a scalar's text.
YamlValue makeInteger(const std::string& scalar) {
    std::string value = withoutUnderscores(scalar);
    bool negative = false;
    if (!value.empty() && (value[0] == '-' || value[0] == '+')) {
        negative = value[0] == '-';
        value.erase(0, 1);
    }
    if (value.empty()) {
        fail();
    }
    std::string text;
    if (value == "0") {
        text = "0";
    } else if (value.starts_with("0b")) {
        text = parseDigits(std::string_view(value).substr(2), 2);
    } else if (value.starts_with("0x")) {
        text = parseDigits(std::string_view(value).substr(2), 16);
    } else if (value[0] == '0') {
        text = parseDigits(value, 8);
    } else if (value.find(':') != std::string::npos) {
        text = sexagesimal(value);
    } else {
        text = parseDigits(value, 10);
    }
    if (negative && text != "0") {
        text.insert(0, "-");
    }
    return YamlValue::makeScalar(YamlValue::Kind::integer, std::move(text));
}

// Python's float() of a text without underscores: optional blanks around a decimal number,
// "inf", "infinity" or "nan".
double parseDouble(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    double sign = 1.0;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        sign = text[0] == '-' ? -1.0 : 1.0;
        text.remove_prefix(1);
    }
    if (text.empty() || text[0] == '-' || text[0] == '+' || text.find('(') != text.npos) {
        fail();
    }
    double value = 0.0;
    const auto result =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // The whole text must be the number, whether or not it is in range.
    if (result.ptr != text.data() + text.size() ||
        (result.ec != std::errc() && result.ec != std::errc::result_out_of_range)) {
        fail();
    }
    if (result.ec == std::errc::result_out_of_range) {
        // Python rounds overflow to infinity and underflow to zero.
        value = std::strtod(std::string(text).c_str(), nullptr);
    }
    return sign * value;
}

// A float the way a YAML 1.1 safe loader builds it from a scalar's text.
YamlValue makeFloating(const std::string& scalar) {
    std::string value = toLower(withoutUnderscores(scalar));
    double sign = 1.0;
    if (!value.empty() && (value[0] == '-' || value[0] == '+')) {
        sign = value[0] == '-' ? -1.0 : 1.0;
        value.erase(0, 1);
    }
    if (value == ".inf") {
        return YamlValue::makeFloat(sign * std::numeric_limits<double>::infinity());
    }
    if (value == ".nan") {
        return YamlValue::makeFloat(std::numeric_limits<double>::quiet_NaN());
    }
    if (value.find(':') != std::string::npos) {
        std::vector<std::string> parts = split(value, ':');
        std::reverse(parts.begin(), parts.end());
        double base = 1.0;
        double sum = 0.0;
        for (const std::string& part : parts) {
            sum += parseDouble(part) * base;
            base *= 60;
        }
        return YamlValue::makeFloat(sign * sum);
    }
    return YamlValue::makeFloat(sign * parseDouble(value));
}

YamlValue makeBoolean(const std::string& scalar) {
    const std::string value = toLower(scalar);
    if (value == "yes" || value == "true" || value == "on") {
        return YamlValue::makeBool(true);
    }
    if (value == "no" || value == "false" || value == "off") {
        return YamlValue::makeBool(false);
    }
    fail();
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads 1 to `most` digits at `i` (at least `least`).
int readNumber(std::string_view text, std::size_t& i, std::size_t least, std::size_t most) {
    std::size_t count = 0;
    int value = 0;
    while (i < text.size() && count < most && isDigit(text[i])) {
        value = value * 10 + (text[i] - '0');
        ++i;
        ++count;
    }
    if (count < least) {
        fail();
    }
    return value;
}

void expect(std::string_view text, std::size_t& i, char c) {
    if (i >= text.size() || text[i] != c) {
        fail();
    }
    ++i;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool isLeapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

void checkDate(int year, int month, int day) {
    constexpr std::array<int, 12> days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || month < 1 || month > 12 || day < 1) {
        fail();
    }
    const int last = days[static_cast<std::size_t>(month - 1)] + (month == 2 && isLeapYear(year));
    if (day > last) {
        fail();
    }
}

std::string twoDigits(int n) {
    return (n < 10 ? "0" : "") + std::to_string(n);
}

// The date at the start of `text` as Python writes it ("2001-12-14"); `i` ends after it.
std::string readDate(std::string_view text, std::size_t& i) {
    const int year = readNumber(text, i, 4, 4);
    expect(text, i, '-');
    const int month = readNumber(text, i, 1, 2);
    expect(text, i, '-');
    const int day = readNumber(text, i, 1, 2);
    checkDate(year, month, day);
    return std::string(4 - std::min<std::size_t>(4, std::to_string(year).size()), '0') +
           std::to_string(year) + "-" + twoDigits(month) + "-" + twoDigits(day);
}

// The time zone at `i` as Python writes it ("+00:00" for "Z", "-05:00"), or empty when none
// stands there; `i` ends after it.
std::string readZone(std::string_view text, std::size_t& i) {
    if (i >= text.size()) {
        return {};
    }
    if (text[i] == 'Z') {
        ++i;
        return "+00:00";
    }
    if (text[i] != '+' && text[i] != '-') {
        fail();
    }
    const bool negative = text[i] == '-';
    ++i;
    const int zoneHour = readNumber(text, i, 1, 2);
    int zoneMinute = 0;
    if (i < text.size() && text[i] == ':') {
        ++i;
        zoneMinute = readNumber(text, i, 2, 2);
    }
    const int minutes = zoneHour * 60 + zoneMinute;
    if (minutes >= 24 * 60) {
        fail();
    }
    return std::string(negative && minutes != 0 ? "-" : "+") + twoDigits(minutes / 60) + ":" +
           twoDigits(minutes % 60);
}

// A date or a timestamp the way a YAML 1.1 safe loader builds it, written as Python writes a
// date ("2001-12-14") or a datetime ("2001-12-14 21:59:43.100000-05:00").
YamlValue makeTimestamp(std::string_view text) {
    std::size_t i = 0;
    std::string date = readDate(text, i);
    if (i == text.size()) {
        return YamlValue::makeScalar(YamlValue::Kind::date, std::move(date));
    }
    if (text[i] == 'T' || text[i] == 't') {
        ++i;
    } else if (isBlank(text[i])) {
        while (i < text.size() && isBlank(text[i])) {
            ++i;
        }
    } else {
        fail();
    }
    const int hour = readNumber(text, i, 1, 2);
    expect(text, i, ':');
    const int minute = readNumber(text, i, 2, 2);
    expect(text, i, ':');
    const int second = readNumber(text, i, 2, 2);
    std::string fraction;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i])) {
            fraction.push_back(text[i++]);
        }
    }
    while (i < text.size() && isBlank(text[i])) {
        ++i;
    }
    const std::string zone = readZone(text, i);
    if (i != text.size() || hour > 23 || minute > 59 || second > 59) {
        fail();
    }
    fraction = fraction.substr(0, 6);
    fraction.append(6 - fraction.size(), '0');
    std::string stamp =
        date + " " + twoDigits(hour) + ":" + twoDigits(minute) + ":" + twoDigits(second);
    if (fraction != "000000") {
        stamp += "." + fraction;
    }
    return YamlValue::makeScalar(YamlValue::Kind::timestamp, stamp + zone);
}

// Base64 as Python's base64.decodebytes reads it: characters outside the alphabet are
// skipped, a "=" ends the data once it completes a group of four (a "=" that cannot is
// skipped too), and data that ends inside a group without its padding is refused.
YamlValue makeBinary(const std::string& scalar) {
    static constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    std::uint32_t bits = 0;
    int bitCount = 0;
    int inGroup = 0; // data characters of the current group of four
    int pads = 0;
    for (char c : scalar) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            fail();
        }
        if (c == '=') {
            if (inGroup >= 2 && inGroup + ++pads >= 4) {
                return YamlValue::makeScalar(YamlValue::Kind::binary, std::move(bytes));
            }
            continue;
        }
        const auto at = alphabet.find(c);
        if (at == std::string_view::npos) {
            continue; // line breaks and other foreign characters are skipped
        }
        pads = 0;
        bits = (bits << 6) | static_cast<std::uint32_t>(at);
        bitCount += 6;
        if (bitCount >= 8) {
            bitCount -= 8;
            bytes.push_back(static_cast<char>((bits >> bitCount) & 0xFF));
            bits &= (1u << bitCount) - 1;
        }
        inGroup = (inGroup + 1) % 4;
    }
    if (inGroup != 0) {
        fail();
    }
    return YamlValue::makeScalar(YamlValue::Kind::binary, std::move(bytes));
}

} // namespace

// A scalar of the standard type `type`.
YamlValue makeTypedScalar(const std::string& type, const std::string& text) {
    using Kind = YamlValue::Kind;
    if (type == "str") {
        return YamlValue::makeScalar(Kind::text, text);
    }
    if (type == "null") {
        return YamlValue::makeNull();
    }
    if (type == "bool") {
        return makeBoolean(text);
    }
    if (type == "int") {
        return makeInteger(text);
    }
    if (type == "float") {
        return makeFloating(text);
    }
    if (type == "timestamp") {
        return makeTimestamp(text);
    }
    if (type == "binary") {
        return makeBinary(text);
    }
    // merge, value and every unknown type have no constructor outside a mapping's key
    fail();
}

} // namespace tarvimedic
