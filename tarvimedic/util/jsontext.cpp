#include "tarvimedic/util/jsontext.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace tarvimedic {
namespace {
void appendUnicodeEscape(std::string& out, std::uint32_t unit) {
    static constexpr char HEX[] = "0123456789abcdef";
    out += "\\u";
    out += HEX[(unit >> 12) & 0xF];
    out += HEX[(unit >> 8) & 0xF];
    out += HEX[(unit >> 4) & 0xF];
    out += HEX[unit & 0xF];
}

void appendCodePoint(std::string& out, std::uint32_t cp) {
    switch (cp) {
    case '"':
        out += "\\\"";
        return;
    case '\\':
        out += "\\\\";
        return;
    case '\b':
        out += "\\b";
        return;
    case '\f':
        out += "\\f";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\r':
        out += "\\r";
        return;
    case '\t':
        out += "\\t";
        return;
    default:
        break;
    }
    if (cp >= 0x20 && cp < 0x7F) {
        out += static_cast<char>(cp);
    } else if (cp <= 0xFFFF) {
        appendUnicodeEscape(out, cp);
    } else {
        const std::uint32_t v = cp - 0x10000;
        appendUnicodeEscape(out, 0xD800 + (v >> 10));
        appendUnicodeEscape(out, 0xDC00 + (v & 0x3FF));
    }
}

// Length of the well-formed UTF-8 sequence at the start of `s` (Unicode's table of well-formed
// byte sequences: no overlong forms, no surrogates, nothing above U+10FFFF), or 0 when the
// first byte does not begin one. `cp` receives the decoded code point.
std::size_t decodeUtf8(std::string_view s, std::uint32_t& cp) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b0 = byte(0);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) {
            low = 0xA0;
        } else if (b0 == 0xED) {
            high = 0x9F;
        }
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        cp = b0 & 0x07;
        if (b0 == 0xF0) {
            low = 0x90;
        } else if (b0 == 0xF4) {
            high = 0x8F;
        }
    } else {
        return 0;
    }
    if (s.size() < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char b = byte(i);
        if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF)) {
            return 0;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    return length;
}

// Linux file names are bytes and need not be UTF-8, yet a JSON string is Unicode text. Each
// byte that does not belong to a well-formed UTF-8 sequence is written as the lone low
// surrogate U+DC00 + byte (\udc80 to \udcff), the "surrogateescape" convention that Python's
// os.fsdecode uses for the same problem. The document stays valid JSON and pure ASCII, and no
// information is lost: well-formed UTF-8 never encodes a surrogate, so a reader recovers the
// original bytes exactly by encoding the text with surrogateescape (Python:
// text.encode("utf-8", "surrogateescape")).
void appendString(std::string& out, std::string_view s) {
    out += '"';
    while (!s.empty()) {
        std::uint32_t cp = 0;
        std::size_t length = decodeUtf8(s, cp);
        if (length == 0) {
            cp = 0xDC00 + static_cast<unsigned char>(s.front());
            length = 1;
        }
        appendCodePoint(out, cp);
        s.remove_prefix(length);
    }
    out += '"';
}

// The shortest digits that read back as `x` (no sign, no point) and the decimal exponent of
// the first of them: 37.5 gives "375" and 1.
struct ShortestDecimal {
    std::string digits;
    int exponent = 0;
};

ShortestDecimal shortestDecimal(double magnitude) {
    char buffer[64];
    const auto end =
        std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific).ptr;
    const std::string_view text(buffer, static_cast<std::size_t>(end - buffer)); // "3.75e+01"
    const std::size_t e = text.find('e');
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

// The shortest decimal form that reads back as the same double, laid out as Python's float
// repr does: positional for decimal exponents from -4 up to 15, otherwise exponent notation.
// JSON has no form for NaN or the infinities; they are written as null so that the document
// stays valid JSON.
void appendFloat(std::string& out, double x) {
    if (!std::isfinite(x)) {
        out += "null";
        return;
    }
    if (std::signbit(x)) {
        out += '-';
    }
    const ShortestDecimal decimal = shortestDecimal(std::fabs(x));
    if (decimal.exponent >= -4 && decimal.exponent < 16) {
        appendPositionalForm(out, decimal);
    } else {
        appendExponentForm(out, decimal);
    }
}

void appendIndent(std::string& out, int indent) {
    out.append(static_cast<std::size_t>(indent), ' ');
}

void appendValue(std::string& out, const Json& value, int indent);

// `open`, then each member (written by `writeOne`) on a line of its own, four spaces deeper
// than `indent`, with "," at the end of every line but the last, then `close` on a line of its
// own; `open` and `close` side by side when there are no members.
template <class WriteOne>
void appendContainer(std::string& out, const Json& value, int indent, char open, char close,
                     WriteOne writeOne) {
    out += open;
    if (value.empty()) {
        out += close;
        return;
    }
    for (auto member = value.begin(); member != value.end(); ++member) {
        out += member == value.begin() ? "\n" : ",\n";
        appendIndent(out, indent + 4);
        writeOne(member);
    }
    out += '\n';
    appendIndent(out, indent);
    out += close;
}

void appendValue(std::string& out, const Json& value, int indent) {
    switch (value.type()) {
    case Json::value_t::object:
        appendContainer(out, value, indent, '{', '}', [&](Json::const_iterator member) {
            appendString(out, member.key());
            out += ": ";
            appendValue(out, member.value(), indent + 4);
        });
        return;
    case Json::value_t::array:
        appendContainer(out, value, indent, '[', ']', [&](Json::const_iterator element) {
            appendValue(out, *element, indent + 4);
        });
        return;
    case Json::value_t::string:
        appendString(out, value.get_ref<const std::string&>());
        return;
    case Json::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        return;
    case Json::value_t::number_integer:
        out += std::to_string(value.get<std::int64_t>());
        return;
    case Json::value_t::number_unsigned:
        out += std::to_string(value.get<std::uint64_t>());
        return;
    case Json::value_t::number_float:
        appendFloat(out, value.get<double>());
        return;
    case Json::value_t::binary: {
        // Not produced by any collector; written as the list of its byte values.
        Json bytes = Json::array();
        for (const std::uint8_t b : value.get_binary()) {
            bytes.push_back(b);
        }
        appendValue(out, bytes, indent);
        return;
    }
    case Json::value_t::null:
    case Json::value_t::discarded:
        out += "null";
        return;
    }
}

} // namespace

std::string jsonText(const Json& value) {
    std::string out;
    appendValue(out, value, 0);
    return out;
}

} // namespace tarvimedic
