#include "tarvimedic/util/secrets/secretrule.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

namespace tarvimedic::secrets {
namespace {

constexpr std::array<std::string_view, 15> SECRET_PARTS = {
    "password",    "passwd",     "pwd",       "pass",      "passphrase",
    "secret",      "token",      "key",       "apikey",    "credential",
    "credentials", "privatekey", "secretkey", "accesskey", "authorization"};

constexpr std::array<std::string_view, 6> AUTHORIZATION_SCHEMES = {"basic",     "bearer", "digest",
                                                                   "negotiate", "ntlm",   "token"};

bool isKeySeparator(char c) {
    return c == '.' || c == '_' || c == '-' || c == ' ' || c == '\t';
}
bool isLower(char c) {
    return c >= 'a' && c <= 'z';
}
bool isUpper(char c) {
    return c >= 'A' && c <= 'Z';
}
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
bool isQuote(char c) {
    return c == '"' || c == '\'';
}
bool isNameChar(char c) {
    return isLower(c) || isUpper(c) || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
}

char lowerAscii(char c) {
    return isUpper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view text, std::string_view lower) {
    return text.size() == lower.size() &&
           std::equal(text.begin(), text.end(), lower.begin(),
                      [](char a, char b) { return lowerAscii(a) == b; });
}

template <std::size_t N>
bool isOneOf(std::string_view text, const std::array<std::string_view, N>& words) {
    return std::any_of(words.begin(), words.end(),
                       [text](std::string_view word) { return equalsIgnoringCase(text, word); });
}

// The password of a URL's user information ("scheme://user:PW@host") whose "://" is at `mark`.
void addUrlPassword(std::string_view value, std::size_t mark, std::vector<Span>& spans) {
    if (mark == 0 || !(isLower(value[mark - 1]) || isUpper(value[mark - 1]) ||
                       (value[mark - 1] >= '0' && value[mark - 1] <= '9'))) {
        return;
    }
    const std::size_t authority = mark + 3;
    std::size_t end = authority;
    while (end < value.size() && !isBlank(value[end]) && !isQuote(value[end]) &&
           std::strchr("/?#<>", value[end]) == nullptr) {
        ++end;
    }
    const std::string_view host = value.substr(authority, end - authority);
    const std::size_t at = host.rfind('@');
    if (at == std::string_view::npos) {
        return;
    }
    const std::size_t colon = host.find(':');
    if (colon != std::string_view::npos && colon + 1 < at) {
        spans.push_back({authority + colon + 1, authority + at});
    }
}

// Where the secret value that starts at `start` (after NAME= or NAME: and blanks) ends.
Span assignedValue(std::string_view value, std::size_t start) {
    if (isQuote(value[start])) {
        const char quote = value[start];
        std::size_t end = start + 1;
        while (end < value.size() && value[end] != quote) {
            end += (value[end] == '\\' && quote == '"' && end + 1 < value.size()) ? 2 : 1;
        }
        return {start + 1, std::min(end, value.size())};
    }
    // An escaped quote ends the value too: the value may stand in a JSON string.
    std::size_t end = start;
    while (end < value.size() && !isBlank(value[end]) && !isQuote(value[end]) &&
           value[end] != ';' && value[end] != '&' &&
           !(value[end] == '\\' && end + 1 < value.size() && isQuote(value[end + 1]))) {
        ++end;
    }
    // "Authorization: Bearer X": the scheme stays, what follows it is the secret.
    std::size_t next = end;
    while (next < value.size() && (value[next] == ' ' || value[next] == '\t')) {
        ++next;
    }
    if (next > end && next < value.size() && !isQuote(value[next]) &&
        isOneOf(value.substr(start, end - start), AUTHORIZATION_SCHEMES)) {
        std::size_t last = next;
        while (last < value.size() && !isQuote(value[last]) && value[last] != '\n' &&
               value[last] != '\r') {
            ++last;
        }
        while (last > next && isBlank(value[last - 1])) {
            --last;
        }
        return {next, last};
    }
    return {start, end};
}

// The NAME that ends just before `separator` (blanks and a closing quote between them allowed).
std::string_view nameBefore(std::string_view value, std::size_t separator) {
    std::size_t end = separator;
    while (end > 0 && (value[end - 1] == ' ' || value[end - 1] == '\t')) {
        --end;
    }
    if (end > 0 && isQuote(value[end - 1])) {
        --end;
    }
    std::size_t begin = end;
    while (begin > 0 && isNameChar(value[begin - 1])) {
        --begin;
    }
    return value.substr(begin, end - begin);
}

// The value of a NAME=VALUE or NAME: VALUE item whose separator is at `at`, when its NAME is a
// secret key; returns where scanning goes on.
std::size_t addAssignment(std::string_view value, std::size_t at, std::vector<Span>& spans) {
    const char separator = value[at];
    const std::size_t next = at + 1;
    const bool follows = next < value.size();
    const bool shaped =
        separator == '='
            ? follows && value[next] != '=' && (at == 0 || value[at - 1] != '=')
            : follows && (value[next] == ' ' || value[next] == '\t' || isQuote(value[next]));
    if (!shaped || !isSecretKey(nameBefore(value, at))) {
        return next;
    }
    std::size_t start = next;
    while (start < value.size() && (value[start] == ' ' || value[start] == '\t')) {
        ++start;
    }
    if (start >= value.size()) {
        return start;
    }
    const Span span = assignedValue(value, start);
    if (span.end > span.begin) {
        spans.push_back(span);
    }
    return std::max(next, span.end);
}

constexpr std::string_view PEM_BEGIN = "-----BEGIN ";
constexpr std::string_view PEM_END = "-----END";
constexpr std::string_view PEM_DASHES = "-----";

// The body of a PEM private key block whose BEGIN marker is at `begin`; an unfinished block runs
// to the end of the value. Returns where scanning goes on.
std::size_t addPemBody(std::string_view value, std::size_t begin, std::vector<Span>& spans) {
    const std::size_t labelStart = begin + PEM_BEGIN.size();
    const std::size_t labelEnd = value.find(PEM_DASHES, labelStart);
    if (labelEnd == std::string_view::npos) {
        return value.size();
    }
    std::size_t body = labelEnd + PEM_DASHES.size();
    const std::size_t end = std::min(value.find(PEM_END, body), value.size());
    if (!value.substr(labelStart, labelEnd - labelStart).ends_with("PRIVATE KEY")) {
        return body;
    }
    // The body begins on the line after the BEGIN line.
    if (value.substr(body).starts_with("\r\n")) {
        body += 2;
    } else if (body < value.size() && (value[body] == '\n' || value[body] == '\r')) {
        ++body;
    }
    if (end > body) {
        spans.push_back({body, end});
    }
    return std::max(body, end);
}

// The bytes at which a secret's form can begin: '=' and ':' of items, ':' of "://", '-' of a PEM
// marker. Everything else is passed over in one quick loop.
constexpr std::array<bool, 256> MARKS = [] {
    std::array<bool, 256> marks{};
    marks[static_cast<unsigned char>('=')] = true;
    marks[static_cast<unsigned char>(':')] = true;
    marks[static_cast<unsigned char>('-')] = true;
    return marks;
}();

// The first byte at or after `at` that is one of MARKS, or the end of `value`. Words of eight
// bytes without a mark are passed over whole: most of a log's bytes are none.
std::size_t nextMark(std::string_view value, std::size_t at) {
    constexpr std::uint64_t ONES = 0x0101010101010101;
    constexpr std::uint64_t HIGHS = 0x8080808080808080;
    const auto holds = [](std::uint64_t word, char c) {
        const std::uint64_t x = word ^ (ONES * static_cast<unsigned char>(c));
        return ((x - ONES) & ~x & HIGHS) != 0;
    };
    for (std::uint64_t word = 0; at + sizeof word <= value.size(); at += sizeof word) {
        std::memcpy(&word, value.data() + at, sizeof word);
        if (holds(word, '=') || holds(word, ':') || holds(word, '-')) {
            break;
        }
    }
    while (at < value.size() && !MARKS[static_cast<unsigned char>(value[at])]) {
        ++at;
    }
    return at;
}

void sortAndMerge(std::vector<Span>& spans) {
    std::sort(spans.begin(), spans.end(),
              [](const Span& a, const Span& b) { return a.begin < b.begin; });
    std::vector<Span> merged{spans.front()};
    for (std::size_t i = 1; i < spans.size(); ++i) {
        if (spans[i].begin <= merged.back().end) {
            merged.back().end = std::max(merged.back().end, spans[i].end);
        } else {
            merged.push_back(spans[i]);
        }
    }
    spans = std::move(merged);
}

} // namespace

bool isSecretKey(std::string_view key) {
    std::size_t end = key.size();
    while (end > 0 && isKeySeparator(key[end - 1])) {
        --end;
    }
    std::size_t begin = end;
    while (begin > 0 && !isKeySeparator(key[begin - 1]) &&
           !(begin < end && isLower(key[begin - 1]) && isUpper(key[begin]))) {
        --begin;
    }
    const std::string_view last = key.substr(begin, end - begin);
    return last.size() >= 3 && last.size() <= 13 && isOneOf(last, SECRET_PARTS);
}

std::vector<Span> secretsInValue(std::string_view value) {
    std::vector<Span> spans;
    std::size_t at = 0;
    while ((at = nextMark(value, at)) < value.size()) {
        if (value[at] == '-') {
            at = value.substr(at).starts_with(PEM_BEGIN) ? addPemBody(value, at, spans) : at + 1;
        } else if (value.substr(at).starts_with("://")) {
            addUrlPassword(value, at, spans);
            at += 3;
        } else {
            at = addAssignment(value, at, spans);
        }
    }
    if (spans.size() > 1) {
        sortAndMerge(spans);
    }
    return spans;
}

std::string maskFor(std::string_view original) {
    std::string mask(MASK);
    for (std::size_t i = 0; i < original.size(); ++i) {
        if (original[i] == '\n') {
            mask += '\n';
        } else if (original[i] == '\r') {
            mask += (i + 1 < original.size() && original[i + 1] == '\n') ? "\r\n" : "\r";
            i += (i + 1 < original.size() && original[i + 1] == '\n') ? 1 : 0;
        }
    }
    return mask;
}

void appendMasked(std::string_view text, const std::vector<Span>& spans, std::string& out) {
    std::size_t copied = 0;
    for (const Span& span : spans) {
        out.append(text.substr(copied, span.begin - copied));
        out += maskFor(text.substr(span.begin, span.end - span.begin));
        copied = span.end;
    }
    out.append(text.substr(copied));
}

std::size_t appendValueMasked(std::string_view value, std::string& out) {
    const std::vector<Span> spans = secretsInValue(value);
    appendMasked(value, spans, out);
    return spans.size();
}

std::string maskedValue(std::string_view value, std::size_t& count) {
    std::string out;
    count += appendValueMasked(value, out);
    return out;
}

} // namespace tarvimedic::secrets
