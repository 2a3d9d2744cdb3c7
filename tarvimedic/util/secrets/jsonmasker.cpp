/*
 * Masks JSON with a small state machine that is kept in the masker's members across lines, so that
 * objects and arrays may span many lines. `_maskContent` walks each line character by character;
 * strings and bare tokens are handed to `_string` and `_bareToken`, which return where they end. A
 * stack of frames records each open object or array and whether everything inside it is secret,
 * and `_expectName` and `_memberSecret` follow where a name is expected and whether the current
 * member's name is a secret key.
 */
#include "tarvimedic/util/secrets/jsonmasker.hpp"

#include "tarvimedic/util/secrets/secretrule.hpp"

#include <cstring>

namespace tarvimedic::secrets {
namespace {

// Where the string whose opening quote is at `at` ends: one past its closing quote, or the end
// of the line when it has none there.
std::size_t stringEnd(std::string_view content, std::size_t at) {
    // A backslash skips the character after it, so an escaped quote does not end the string.
    std::size_t end = at + 1;
    while (end < content.size() && content[end] != '"') {
        end += content[end] == '\\' ? 2 : 1;
    }
    // The skip past a backslash can step beyond the end, hence the clamp; for `"ab` the result is
    // the line's size.
    return std::min(end + 1, content.size());
}

} // namespace

// Outside every container nothing is secret.
bool JsonMasker::_valueIsSecret() const {
    if (_frames.empty()) {
        return false;
    }
    const Frame& top = _frames.back();
    // A value is secret when its container is secret or when it is a member value under a secret
    // name; for an array only the frame's flag counts.
    return top.secret || (top.isObject && _memberSecret);
}

void JsonMasker::_maskContent(std::string_view content, std::string& out) {
    std::size_t at = 0;
    while (at < content.size()) {
        const char c = content[at];
        if (c == '"') {
            at = _string(content, at, out);
            continue;
        }
        if (c == '{' || c == '[') {
            // The frame's flag is computed before the push, so `{"password": {"a": 1}}` opens the
            // inner object as secret and its 1 is masked.
            _frames.push_back({c == '{', _valueIsSecret()});
            _expectName = c == '{';
            _memberSecret = false;
        } else if (c == '}' || c == ']') {
            if (!_frames.empty()) {
                _frames.pop_back();
            }
            _expectName = false;
            _memberSecret = false;
        } else if (c == ',') {
            // After a comma in an object a name follows; in an array a value does.
            _expectName = !_frames.empty() && _frames.back().isObject;
            _memberSecret = false;
        } else if (c == ':') {
            _expectName = false;
        } else if (c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) {
            // Letters start tokens such as true, false and null; numbers begin with '-' or a
            // digit.
            at = _bareToken(content, at, out);
            continue;
        }
        out += c;
        ++at;
    }
}

std::size_t JsonMasker::_string(std::string_view content, std::size_t at, std::string& out) {
    const std::size_t end = stringEnd(content, at);
    const std::string_view text = content.substr(at, end - at);
    if (_expectName) {
        // Drops the opening quote and the closing one when it is present; an unterminated name
        // keeps everything after its opening quote.
        const std::string_view name = text.substr(1, text.size() - (text.ends_with('"') ? 2 : 1));
        _memberSecret = isSecretKey(name);
        out.append(text);
    } else if (_valueIsSecret() && text.size() > 2 && text.ends_with('"')) {
        // Only a terminated string with at least one character is masked: "" and a string cut by
        // the line end go on unmasked.
        out += '"';
        _appendMask(out);
        out += '"';
    } else {
        // Strings that are not secret, such as names of non-secret members, still get the value
        // rules.
        _appendValue(text, out);
    }
    return end;
}

// A token ends at a separator, a colon or a blank, or at the line end.
std::size_t JsonMasker::_bareToken(std::string_view content, std::size_t at, std::string& out) {
    std::size_t end = at;
    // The three literals stay so that the value's type is still visible; any other bare token
    // becomes the quoted mask, for example 42 under "pin" becomes the masked string.
    while (end < content.size() && std::strchr(",]}: \t", content[end]) == nullptr) {
        ++end;
    }
    const std::string_view token = content.substr(at, end - at);
    const bool literal = token == "true" || token == "false" || token == "null";
    if (_valueIsSecret() && !literal && !_expectName) {
        out += '"';
        _appendMask(out);
        out += '"';
    } else {
        out.append(token);
    }
    return end;
}

} // namespace tarvimedic::secrets
