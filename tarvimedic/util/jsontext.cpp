#include "tarvimedic/util/jsontext.hpp"

#include "tarvimedic/util/floattext.hpp"
#include "tarvimedic/util/utf8.hpp"

#include <cmath>
#include <cstdint>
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
        char32_t cp = 0;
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

// Python's float text. JSON has no form for NaN or the infinities; they are written as null
// so that the document stays valid JSON.
void appendFloat(std::string& out, double x) {
    out += std::isfinite(x) ? pythonFloatText(x) : "null";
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
        appendContainer(out, value, indent, '{', '}', [&](const Json::const_iterator& member) {
            appendString(out, member.key());
            out += ": ";
            appendValue(out, member.value(), indent + 4);
        });
        return;
    case Json::value_t::array:
        appendContainer(out, value, indent, '[', ']', [&](const Json::const_iterator& element) {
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
