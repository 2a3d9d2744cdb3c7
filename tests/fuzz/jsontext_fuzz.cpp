// The summary's JSON writer on any value built from the input: the text is pure ASCII, valid
// JSON, and reads back to the same value, with each \udcXX escape restored to its byte.

#include "fuzzsupport.hpp"

#include "tarvimedic/util/jsontext.hpp"

#include <cmath>
#include <cstring>
#include <optional>

namespace {

using tarvimedic::Json;
using tarvimedic::fuzz::check;

// Builds a value from the input bytes: each byte picks the next token.
class Builder {
public:
    // The builder reads the input from the front, and reading past the end yields zero bytes, so
    // any input, even an empty one, builds a value: empty input gives _byte() % 8 == 0, which is
    // null.
    explicit Builder(std::string_view input)
        : _input(input) {}

    // One byte picks one of eight kinds. From depth 8 on, arrays and objects get no members, so
    // the nesting stays bounded however long the input is.
    Json value(int depth = 0) {
        switch (_byte() % 8) {
        case 0:
            return nullptr;
        case 1:
            return (_byte() & 1) != 0;
        case 2:
            // This is the same 64-bit word read as signed, so a word with its top bit set gives a
            // negative number; for example, eight 0xFF bytes give -1.
            return static_cast<std::int64_t>(_word());
        case 3:
            return _word();
        case 4: {
            double d = 0;
            // Copying raw bits into a double can produce NaN, infinities and subnormals;
            // expected() maps the non-finite ones to null.
            const std::uint64_t bits = _word();
            std::memcpy(&d, &bits, sizeof d);
            return d;
        }
        case 5:
            return _text();
        case 6: {
            Json list = Json::array();
            const int count = depth < 8 ? _byte() % 5 : 0;
            for (int i = 0; i < count; ++i) {
                list.push_back(value(depth + 1));
            }
            return list;
        }
        default: {
            Json object = Json::object();
            const int count = depth < 8 ? _byte() % 5 : 0;
            for (int i = 0; i < count; ++i) {
                // A repeated key overwrites the earlier member, so an object can end up with fewer
                // members than count.
                object[_text()] = value(depth + 1);
            }
            return object;
        }
        }
    }

private:
    unsigned _byte() {
        if (_input.empty()) {
            return 0;
        }
        const auto b = static_cast<unsigned char>(_input.front());
        _input.remove_prefix(1);
        return b;
    }
    // The bytes are big-endian: 01 followed by seven 00 bytes gives 0x0100000000000000.
    std::uint64_t _word() {
        std::uint64_t w = 0;
        for (int i = 0; i < 8; ++i) {
            w = (w << 8) | _byte();
        }
        return w;
    }
    // Raw bytes, valid UTF-8 or not.
    std::string _text() {
        // The length is the byte modulo 24, clipped to what is left, so a text is between 0 and 23
        // raw bytes.
        const std::size_t length = std::min<std::size_t>(_byte() % 24, _input.size());
        std::string text(_input.substr(0, length));
        _input.remove_prefix(length);
        return text;
    }

    std::string_view _input;
};

// A strict JSON reader of the writer's text; lone \udc80-\udcff escapes become bytes.
class Reader {
public:
    explicit Reader(std::string_view text)
        : _text(text) {}

    // Any deviation from strict JSON calls check and aborts, so the whole text must be a single
    // value followed only by whitespace.
    Json document() {
        Json v = _value();
        _space();
        check(_at == _text.size(), "nothing follows the value");
        return v;
    }

private:
    void _space() {
        while (_at < _text.size() && std::strchr(" \t\r\n", _text[_at]) != nullptr) {
            ++_at;
        }
    }
    char _peek() {
        _space();
        check(_at < _text.size(), "the text does not end early");
        return _text[_at];
    }
    void _expect(char c) {
        check(_peek() == c, "the expected punctuation");
        ++_at;
    }
    // _literal skips no whitespace of its own; _value calls it only after _peek has already
    // skipped it.
    bool _literal(std::string_view word) {
        if (_text.substr(_at, word.size()) == word) {
            _at += word.size();
            return true;
        }
        return false;
    }
    Json _value() {
        const char c = _peek();
        if (c == '{') {
            ++_at;
            Json object = Json::object();
            if (_peek() == '}') {
                ++_at;
                return object;
            }
            for (;;) {
                // Peeking first lets a text that ends before a key fail with "the text does not
                // end early", and a trailing comma fails in _string's check for a quote.
                _peek();
                std::string key = _string();
                _expect(':');
                object[key] = _value();
                if (_peek() == '}') {
                    ++_at;
                    return object;
                }
                _expect(',');
            }
        }
        if (c == '[') {
            ++_at;
            Json list = Json::array();
            if (_peek() == ']') {
                ++_at;
                return list;
            }
            for (;;) {
                list.push_back(_value());
                if (_peek() == ']') {
                    ++_at;
                    return list;
                }
                _expect(',');
            }
        }
        if (c == '"') {
            return _string();
        }
        if (_literal("null")) {
            return nullptr;
        }
        if (_literal("true")) {
            return true;
        }
        if (_literal("false")) {
            return false;
        }
        return _number();
    }
    Json _number() {
        const std::size_t start = _at;
        // Number characters are gathered greedily and then judged by nlohmann, so "1e5" passes
        // while "-" or "1.2.3" fails the check.
        while (_at < _text.size() && std::strchr("+-0123456789.eE", _text[_at]) != nullptr) {
            ++_at;
        }
        const std::string number(_text.substr(start, _at - start));
        check(!number.empty(), "a number");
        const Json parsed = Json::parse(number, nullptr, false);
        check(!parsed.is_discarded() && parsed.is_number(), "a valid JSON number");
        return parsed;
    }
    unsigned _hex4() {
        check(_at + 4 <= _text.size(), "four hex digits");
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = _text[_at++];
            check(std::isxdigit(static_cast<unsigned char>(h)) != 0 && !std::isupper(h),
                  "lower-case hex digits");
            v = v * 16 + static_cast<unsigned>(std::isdigit(h) != 0 ? h - '0' : h - 'a' + 10);
        }
        return v;
    }
    // Encodes a code point as 1 to 4 UTF-8 bytes; for example, 0xE9 becomes C3 A9.
    static void _utf8(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    std::string _string() {
        _expect('"');
        std::string out;
        for (;;) {
            check(_at < _text.size(), "a closed string");
            const char c = _text[_at++];
            check(static_cast<unsigned char>(c) >= 0x20, "no control characters in strings");
            if (c == '"') {
                return out;
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            check(_at < _text.size(), "an escape");
            const char e = _text[_at++];
            const char* simple = std::strchr("\"\\/bfnrt", e);
            check(simple != nullptr || e == 'u', "a JSON escape");
            if (e != 'u') {
                out += "\"\\/\b\f\n\r\t"[simple - "\"\\/bfnrt"];
                continue;
            }
            unsigned cp = _hex4();
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                check(_literal("\\u"), "a high surrogate is followed by a low one");
                const unsigned low = _hex4();
                check(low >= 0xDC00 && low <= 0xDFFF, "a low surrogate follows a high one");
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                check(cp >= 0xDC80 && cp <= 0xDCFF, "a lone surrogate stands for a byte");
                out += static_cast<char>(cp - 0xDC00);
                continue;
            }
            _utf8(out, cp);
        }
    }

    std::string_view _text;
    std::size_t _at = 0;
};

// What the text of `value` must read back as: non-finite numbers become null.
Json expected(const Json& value) {
    // JSON has no NaN or infinity, so a non-finite double is expected to come back as null;
    // containers are mapped item by item.
    if (value.is_number_float() && !std::isfinite(value.get<double>())) {
        return nullptr;
    }
    if (value.is_structured()) {
        Json copy = value;
        for (auto& item : copy) {
            item = expected(item);
        }
        return copy;
    }
    return value;
}

// Numbers are compared across kinds: if either side is a float, both are compared as doubles, so a
// double that reads back as an integer still matches when the values are equal.
bool same(const Json& a, const Json& b) {
    if (a.is_number() && b.is_number()) {
        if (a.is_number_float() || b.is_number_float()) {
            return a.get<double>() == b.get<double>();
        }
        return a == b;
    }
    if (a.type() != b.type() || a.size() != b.size()) {
        return false;
    }
    if (a.is_object()) {
        // Both objects are walked in step, which relies on each one iterating its keys in the same
        // order; the sizes have already been checked to be equal.
        auto i = a.begin();
        auto j = b.begin();
        for (; i != a.end(); ++i, ++j) {
            if (i.key() != j.key() || !same(*i, *j)) {
                return false;
            }
        }
        return true;
    }
    if (a.is_array()) {
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!same(a[i], b[i])) {
                return false;
            }
        }
        return true;
    }
    return a == b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Json value = Builder(tarvimedic::fuzz::asText(data, size)).value();
    const std::string text = tarvimedic::jsonText(value);
    for (const char c : text) {
        check(static_cast<unsigned char>(c) < 0x80, "the text is pure ASCII");
    }
    const Json back = Reader(text).document();
    check(same(back, expected(value)), "the text reads back as the value");
    return 0;
}
