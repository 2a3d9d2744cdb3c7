/*
 * Masks YAML one line at a time. State carries between lines in three places: a stack of block
 * scopes that says how lines indented under a secret key or a block scalar are written, a stack of
 * flow frames for brackets still open, and the quote of a quoted scalar that runs past its line.
 * _maskContent handles each line in that order: an open quote first, then open flow collections,
 * then the block scopes. Otherwise _blockLine finds the key and hands its value to _value, which
 * dispatches to _quoted, _flow or the plain case and may push a scope for the lines after it.
 */
#include "tarvimedic/util/secrets/yamlmasker.hpp"

#include "tarvimedic/util/secrets/secretrule.hpp"

#include <cstring>

namespace tarvimedic::secrets {
namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool blankOrEnd(std::string_view content, std::size_t at) {
    return at >= content.size() || isBlank(content[at]);
}

std::size_t skipBlanks(std::string_view content, std::size_t at) {
    while (at < content.size() && isBlank(content[at])) {
        ++at;
    }
    return at;
}

// The position of the quote that closes a scalar opened by `quote`, searching from `from`, or
// npos when the scalar goes on past the line.
std::size_t closingQuote(std::string_view content, std::size_t from, char quote) {
    for (std::size_t at = from; at < content.size(); ++at) {
        if (quote == '"' && content[at] == '\\') {
            ++at;
        } else if (content[at] == quote) {
            if (quote == '\'' && at + 1 < content.size() && content[at + 1] == '\'') {
                ++at;
                continue;
            }
            return at;
        }
    }
    return std::string_view::npos;
}

// Where a plain scalar in block context that starts at `at` ends: before " #" or the line end,
// trailing blanks left out.
std::size_t plainEnd(std::string_view content, std::size_t at) {
    std::size_t end = at;
    while (end < content.size() &&
           !(content[end] == '#' && end > at && isBlank(content[end - 1]))) {
        ++end;
    }
    while (end > at && isBlank(content[end - 1])) {
        --end;
    }
    return end;
}

// The position of the ':' that ends a plain key starting at `at`, or npos.
std::size_t plainKeyColon(std::string_view content, std::size_t at) {
    for (std::size_t i = at; i < content.size(); ++i) {
        if (content[i] == '#' && i > at && isBlank(content[i - 1])) {
            return std::string_view::npos;
        }
        if (content[i] == ':' && blankOrEnd(content, i + 1)) {
            return i;
        }
    }
    return std::string_view::npos;
}

bool isBlockScalarIndicator(std::string_view content, std::size_t at) {
    if (at >= content.size() || (content[at] != '|' && content[at] != '>')) {
        return false;
    }
    std::size_t end = at + 1;
    while (end < content.size() && std::strchr("+-0123456789", content[end]) != nullptr) {
        ++end;
    }
    return blankOrEnd(content, end);
}

bool isDocumentMarker(std::string_view content) {
    return (content.starts_with("---") || content.starts_with("...")) && blankOrEnd(content, 3);
}

} // namespace

void YamlMasker::_maskContent(std::string_view content, std::string& out) {
    std::size_t at = 0;
    // A quoted scalar left open on an earlier line takes the start of this line; if it closes
    // inside a flow collection, flow parsing resumes right after the quote.
    if (_openQuote != 0) {
        at = _quotedGoesOn(content, out);
        if (_openQuote != 0 || _flowFrames.empty()) {
            _appendValue(content.substr(at), out);
            return;
        }
    }
    if (!_flowFrames.empty()) {
        _flow(content, at, out);
        return;
    }
    const std::size_t indent = indentOf(content);
    // Scopes close before any choice is made, so a line that dedents out of a secret value is
    // treated as an ordinary block line.
    _closeScopes(content, indent);
    if (_scopes.empty()) {
        _blockLine(content, indent, nullptr, out);
        return;
    }
    Scope& scope = _scopes.back();
    const bool blank = indent == content.size();
    // A line of blanks holds no secret: it stays as it is.
    if (blank && scope.kind != ScopeKind::nested) {
        out.append(content);
        return;
    }
    switch (scope.kind) {
    // A secret block scalar gets its indentation and the mask on its first line, and no content on
    // later lines; an open scalar gets the value rules.
    case ScopeKind::blockScalar:
        if (!scope.secret) {
            _appendValue(content, out);
        } else if (!scope.masked) {
            out.append(content.substr(0, indent));
            _appendMask(out);
            scope.masked = true;
        }
        return;
    case ScopeKind::continuation:
        return;
    case ScopeKind::nested:
        _blockLine(content, indent, &scope, out);
        return;
    }
}

// A scope survives while lines are indented past it. A nested scope also keeps "- " items at its
// own indent, where YAML may place a key's sequence items. Blank lines close nothing, and a
// document marker at column 0 closes everything.
void YamlMasker::_closeScopes(std::string_view content, std::size_t indent) {
    const std::string_view rest = content.substr(indent);
    if (rest.empty()) {
        return;
    }
    if (indent == 0 && isDocumentMarker(rest)) {
        _scopes.clear();
        return;
    }
    const bool item = rest[0] == '-' && blankOrEnd(rest, 1);
    while (!_scopes.empty()) {
        const Scope& scope = _scopes.back();
        if (indent > scope.indent ||
            (scope.kind == ScopeKind::nested && item && indent == scope.indent)) {
            return;
        }
        _scopes.pop_back();
    }
}

void YamlMasker::_blockLine(std::string_view content, std::size_t indent, Scope* nested,
                            std::string& out) {
    const std::string_view rest = content.substr(indent);
    if (rest.empty() || rest[0] == '#' || (indent == 0 && rest[0] == '%')) {
        _appendValue(content, out);
        return;
    }
    if (indent == 0 && isDocumentMarker(rest)) {
        out.append(content);
        return;
    }
    const bool secret = nested != nullptr;
    std::size_t at = indent;
    // Skips every "- " indicator, so in "- - key: v" the key is found after both.
    while (at < content.size() && content[at] == '-' && blankOrEnd(content, at + 1)) {
        at = skipBlanks(content, at + 1);
    }
    const bool item = at > indent;
    std::size_t colon = std::string_view::npos;
    std::string_view key;
    if (at < content.size() && (content[at] == '"' || content[at] == '\'')) {
        const std::size_t close = closingQuote(content, at + 1, content[at]);
        if (close != std::string_view::npos) {
            const std::size_t after = skipBlanks(content, close + 1);
            if (after < content.size() && content[after] == ':' && blankOrEnd(content, after + 1)) {
                colon = after;
                key = content.substr(at + 1, close - at - 1);
            }
        }
    } else if (at < content.size() && std::strchr("{[|>&*!", content[at]) == nullptr) {
        colon = plainKeyColon(content, at);
        if (colon != std::string_view::npos) {
            key = content.substr(at, colon - at);
        }
    }
    if (colon != std::string_view::npos) {
        out.append(content.substr(0, colon + 1));
        // The key's column becomes the scope indent: for "  - password:" only lines indented past
        // 4 belong to its value. Inside a secret scope, every key's value is secret.
        _value(content, colon + 1, at, secret || isSecretKey(key), out);
        return;
    }
    // A scalar of its own: a sequence item, or the value of the key above it, whose first line
    // that holds a value (not only a tag or an anchor) carries the mask.
    const bool valueOfKey = secret && !item;
    if (valueOfKey && nested->masked) {
        return;
    }
    // `_value` may open a scope, which moves `nested`: its place is kept instead.
    const std::size_t scope = valueOfKey ? static_cast<std::size_t>(nested - _scopes.data()) : 0;
    // The scope is marked only when _value actually wrote a mask, so a line holding only a tag or
    // an anchor leaves the mask to the next line.
    const std::uint64_t maskedBefore = maskedValues();
    out.append(content.substr(0, at));
    _value(content, at, indent, secret, out);
    if (valueOfKey && maskedValues() > maskedBefore) {
        _scopes[scope].masked = true;
    }
}

void YamlMasker::_value(std::string_view content, std::size_t at, std::size_t scopeIndent,
                        bool secret, std::string& out) {
    std::size_t v = skipBlanks(content, at);
    // Anchors and tags stand before the node they belong to.
    while (v < content.size() && (content[v] == '&' || content[v] == '!')) {
        while (v < content.size() && !isBlank(content[v])) {
            ++v;
        }
        v = skipBlanks(content, v);
    }
    out.append(content.substr(at, v - at));
    // The value begins on later lines, so a secret key opens a nested scope for them.
    if (v >= content.size() || content[v] == '#') {
        _appendValue(content.substr(v), out);
        if (secret) {
            _scopes.push_back({scopeIndent, ScopeKind::nested, true});
        }
        return;
    }
    const char c = content[v];
    if (c == '*') {
        out.append(content.substr(v));
        return;
    }
    // The header is kept; the pushed scope decides how the scalar's lines are written.
    if (isBlockScalarIndicator(content, v)) {
        out.append(content.substr(v));
        _scopes.push_back({scopeIndent, ScopeKind::blockScalar, secret});
        return;
    }
    if (c == '"' || c == '\'') {
        const std::size_t end = _quoted(content, v, secret, out);
        _appendValue(content.substr(end), out);
        return;
    }
    if (c == '{' || c == '[') {
        _flowBaseSecret = secret;
        _flow(content, v, out);
        return;
    }
    const std::size_t end = plainEnd(content, v);
    // The mask goes in double quotes, and a continuation scope empties the lines that continue the
    // scalar.
    if (secret) {
        out += '"';
        _appendMask(out);
        out += '"';
        _scopes.push_back({scopeIndent, ScopeKind::continuation, true});
    } else {
        _appendValue(content.substr(v, end - v), out);
    }
    _appendValue(content.substr(end), out);
}

std::size_t YamlMasker::_quoted(std::string_view content, std::size_t at, bool secret,
                                std::string& out) {
    const char quote = content[at];
    const std::size_t close = closingQuote(content, at + 1, quote);
    const std::size_t end = close == std::string_view::npos ? content.size() : close + 1;
    // An empty quoted secret stays as it is; one that goes on past this line is masked here,
    // since its later lines are emptied.
    if (secret && (close == std::string_view::npos || end > at + 2)) {
        // Example: "" at 5 closes at 6, and end 7 is not past at+2, so the empty pair is copied
        // instead.
        out += quote;
        _appendMask(out);
        out += quote;
    } else {
        _appendValue(content.substr(at, end - at), out);
    }
    if (close == std::string_view::npos) {
        _openQuote = quote;
        _openQuoteSecret = secret;
    }
    return end;
}

// Searches from column 0. A secret scalar's text is dropped, and the caller handles whatever
// follows the closing quote.
std::size_t YamlMasker::_quotedGoesOn(std::string_view content, std::string& out) {
    const std::size_t close = closingQuote(content, 0, _openQuote);
    const std::size_t end = close == std::string_view::npos ? content.size() : close + 1;
    if (!_openQuoteSecret) {
        _appendValue(content.substr(0, end), out);
    }
    if (close != std::string_view::npos) {
        _openQuote = 0;
    }
    return end;
}

// In a map a key takes the frame's secrecy and a value the secrecy its key set; every item of a
// sequence takes the frame's.
bool YamlMasker::_flowValueSecret() const {
    if (_flowFrames.empty()) {
        return _flowBaseSecret;
    }
    const FlowFrame& top = _flowFrames.back();
    return top.isMap ? (top.expectKey ? top.secret : top.valueSecret) : top.secret;
}

void YamlMasker::_flow(std::string_view content, std::size_t at, std::string& out) {
    while (at < content.size()) {
        const char c = content[at];
        if (isBlank(c)) {
            out += c;
            ++at;
        } else if (c == '#' && (at == 0 || isBlank(content[at - 1]))) {
            _appendValue(content.substr(at), out);
            return;
        } else if (c == '{' || c == '[') {
            // A new collection inherits the secrecy of the place it opens in, and a map starts out
            // expecting a key.
            _flowFrames.push_back({c == '{', _flowValueSecret(), c == '{', false});
            out += c;
            ++at;
        } else if (c == '}' || c == ']' || c == ',' || c == ':') {
            out += c;
            ++at;
            if ((c == '}' || c == ']') && !_flowFrames.empty()) {
                _flowFrames.pop_back();
                if (_flowFrames.empty()) {
                    _appendValue(content.substr(at), out);
                    return;
                }
            } else if (!_flowFrames.empty() && _flowFrames.back().isMap) {
                FlowFrame& top = _flowFrames.back();
                // In a map, ':' moves on to the value and ',' back to a key, which resets the
                // key's secrecy to the frame's own.
                top.expectKey = c == ',';
                if (c == ',') {
                    top.valueSecret = top.secret;
                }
            }
        } else {
            at = _flowScalar(content, at, out);
            if (_openQuote != 0) {
                return;
            }
        }
    }
}

std::size_t YamlMasker::_flowScalar(std::string_view content, std::size_t at, std::string& out) {
    FlowFrame* top = _flowFrames.empty() ? nullptr : &_flowFrames.back();
    const bool keyExpected = top != nullptr && top->isMap && top->expectKey;
    const char quote = content[at] == '"' || content[at] == '\'' ? content[at] : '\0';
    std::size_t end = at;
    std::string_view key;
    if (quote != 0) {
        const std::size_t close = closingQuote(content, at + 1, quote);
        if (close == std::string_view::npos) {
            return _quoted(content, at, _flowValueSecret(), out);
        }
        end = close + 1;
        key = content.substr(at + 1, close - at - 1);
    } else {
        while (end < content.size() && std::strchr(",[]{}", content[end]) == nullptr &&
               !(content[end] == ':' &&
                 (blankOrEnd(content, end + 1) || std::strchr(",[]{}", content[end + 1]))) &&
               !(content[end] == '#' && end > at && isBlank(content[end - 1]))) {
            ++end;
        }
        while (end > at && isBlank(content[end - 1])) {
            --end;
        }
        key = content.substr(at, end - at);
    }
    // Nothing forms a scalar here, so the one character is copied and the loop in _flow still
    // advances.
    if (end == at) {
        out += content[at];
        return at + 1;
    }
    const std::size_t after = skipBlanks(content, end);
    // Example: in {user: bob, password: x}, "password" is followed by ':', so valueSecret follows
    // isSecretKey, and x is then written as the mask in double quotes.
    if (keyExpected && after < content.size() && content[after] == ':') {
        top->valueSecret = top->secret || isSecretKey(key);
        out.append(content.substr(at, end - at));
    } else if (_flowValueSecret() && !key.empty()) {
        out += quote != 0 ? quote : '"';
        _appendMask(out);
        out += quote != 0 ? quote : '"';
    } else {
        _appendValue(content.substr(at, end - at), out);
    }
    return end;
}

} // namespace tarvimedic::secrets
