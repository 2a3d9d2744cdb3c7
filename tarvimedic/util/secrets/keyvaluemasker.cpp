/*
 * Masks key=value text line by line. `_maskContent` passes blank lines and section headers on as
 * they are, gives comments the value rules, and sends every other line to `_maskEntry`. A value
 * ending in an odd number of backslashes goes on on the next line; `_continued` and
 * `_continuedSecret` carry that across calls, so continuation lines of a secret value are emptied
 * and others get the value rules.
 */
#include "tarvimedic/util/secrets/keyvaluemasker.hpp"

#include "tarvimedic/util/secrets/secretrule.hpp"

namespace tarvimedic::secrets {
namespace {

// True when `text` ends in an odd number of backslashes: its line goes on on the next one.
bool endsInContinuation(std::string_view text) {
    // Counts trailing backslashes: "a\\" has two, an escaped backslash, so the line does not
    // continue.
    std::size_t backslashes = 0;
    while (backslashes < text.size() && text[text.size() - 1 - backslashes] == '\\') {
        ++backslashes;
    }
    return backslashes % 2 == 1;
}

// An all-blank `text` gives an empty view.
std::string_view withoutTrailingBlanks(std::string_view text) {
    const std::size_t end = text.find_last_not_of(" \t");
    return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

} // namespace

void KeyValueMasker::_maskContent(std::string_view content, std::string& out) {
    // A continued line is never parsed as an entry; only its own trailing backslashes decide
    // whether the value goes on further.
    if (_continued) {
        _continued = endsInContinuation(content);
        // A continuation of a secret appends nothing, leaving an empty line whose line end
        // maskLine still keeps.
        if (!_continuedSecret) {
            _appendValue(content, out);
        }
        return;
    }
    const std::size_t indent = indentOf(content);
    const std::string_view rest = content.substr(indent);
    // An empty or all-blank line, and a header starting with '[', are copied unchanged.
    if (rest.empty() || rest[0] == '[') {
        out.append(content);
        return;
    }
    if (rest[0] == '#' || rest[0] == ';' || rest[0] == '!') {
        _appendValue(content, out);
        return;
    }
    _maskEntry(content, out);
}

void KeyValueMasker::_maskEntry(std::string_view content, std::string& out) {
    // The first '=' or ':' separates, so in "url: a=b" the key is "url" and "a=b" is its value.
    const std::size_t separator = content.find_first_of("=:");
    if (separator == std::string_view::npos) {
        _appendValue(content, out);
        return;
    }
    // For "  export API_KEY = 'abc'  " the key becomes "API_KEY" after the blanks and "export "
    // are removed.
    std::string_view key = withoutTrailingBlanks(content.substr(0, separator));
    key.remove_prefix(indentOf(key));
    if (key.starts_with("export ")) {
        key.remove_prefix(7);
    }
    std::size_t valueStart = separator + 1;
    // The value starts after blanks that follow the separator; everything up to there is copied as
    // it is.
    valueStart += indentOf(content.substr(valueStart));
    const std::string_view value = withoutTrailingBlanks(content.substr(valueStart));
    out.append(content.substr(0, valueStart));
    _continued = endsInContinuation(value);
    // Computed before the secret check below, so that a secret value ending in a backslash empties
    // the lines after it.
    _continuedSecret = _continued && isSecretKey(key);
    if (!isSecretKey(key) || value.empty()) {
        _appendValue(content.substr(valueStart), out);
        return;
    }
    // Quoted only when the same quote character opens and closes the value, as in 'abc' or "abc".
    const bool quoted =
        value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0];
    // An empty quoted value has nothing to hide and is kept, quotes included.
    if (quoted && value.size() == 2) {
        out.append(content.substr(valueStart));
        return;
    }
    if (quoted) {
        out += value[0];
        _appendMask(out);
        out += value[0];
    } else {
        _appendMask(out);
    }
    // Appends whatever follows the value, which is its trailing blanks.
    out.append(content.substr(valueStart + value.size()));
}

} // namespace tarvimedic::secrets
