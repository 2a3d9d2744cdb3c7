/*
 * Compiles a glob into a flat list of tokens and matches relative paths against them. The
 * constructor decodes the pattern to code points, drops a leading '/', and decides from the
 * slashes whether only a path's last component is compared. _parse then turns each character, set
 * and star run into one Token, with _parseSet consuming a bracket expression and returning the
 * index of its ']'. matches decodes the path the same way and runs _matchesWhole, which advances
 * over path prefixes once per token instead of backtracking.
 */
#include "tarvimedic/util/globmatch.hpp"

#include "tarvimedic/util/utf8.hpp"

#include <algorithm>
#include <stdexcept>

namespace tarvimedic {
namespace {

// Bytes that do not begin a well-formed UTF-8 sequence become lone surrogates, which no
// well-formed sequence decodes to, so that they match only themselves.
std::u32string characters(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    while (!text.empty()) {
        char32_t c = 0;
        std::size_t length = decodeUtf8(text, c);
        if (length == 0) {
            // OR-ing 0xDC00 with the byte keeps each stray byte distinct, so a lone 0xC3 becomes
            // U+DCC3.
            c = 0xDC00 | static_cast<unsigned char>(text.front());
            length = 1;
        }
        out.push_back(c);
        text.remove_prefix(length);
    }
    return out;
}

} // namespace

GlobPattern::GlobPattern(std::string_view pattern)
    : _text(pattern) {
    std::u32string chars = characters(pattern);
    std::u32string_view rest = chars;
    // A leading '/' is dropped and forces whole-path matching, so "/x.log" gets the same tokens as
    // "x.log" but compares the full path.
    if (rest.starts_with(U'/')) {
        rest.remove_prefix(1);
        _lastComponentOnly = false;
    } else {
        _lastComponentOnly = rest.find(U'/') == std::u32string_view::npos;
    }
    if (rest.empty()) {
        throw std::invalid_argument("is empty");
    }
    _parse(rest);
}

void GlobPattern::_parse(std::u32string_view pattern) {
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char32_t c = pattern[i];
        if (c == U'\\') {
            throw std::invalid_argument(
                "holds a \"\\\" (use \"/\" between directories, and [*], [?] or [[] for those "
                "characters themselves)");
        }
        if (c == U'?') {
            _tokens.push_back(_token(Kind::anyCharacter));
        } else if (c == U'[') {
            i = _parseSet(pattern, i);
        } else if (c != U'*') {
            _tokens.push_back(_token(Kind::character, c));
        } else if (i + 1 < pattern.size() && pattern[i + 1] == U'*') {
            ++i;
            const bool wholeComponent = (i == 1 || pattern[i - 2] == U'/') &&
                                        i + 1 < pattern.size() && pattern[i + 1] == U'/';
            if (wholeComponent) {
                ++i;
                _tokens.push_back(_token(Kind::anyDirectories));
            } else {
                _tokens.push_back(_token(Kind::anyRun));
            }
        } else {
            _tokens.push_back(_token(Kind::star));
        }
    }
}

std::size_t GlobPattern::_parseSet(std::u32string_view pattern, std::size_t open) {
    Token token = _token(Kind::set);
    std::size_t i = open + 1;
    // `first` points past a '!' or '^', so a ']' right there is a member and does not close the
    // set.
    if (i < pattern.size() && (pattern[i] == U'!' || pattern[i] == U'^')) {
        token.negated = true;
        ++i;
    }
    const std::size_t first = i;
    for (; i < pattern.size(); ++i) {
        const char32_t c = pattern[i];
        if (c == U']' && i > first) {
            _tokens.push_back(std::move(token));
            return i;
        }
        // A '-' followed by ']' is literal, so "[a-]" lists 'a' and '-'.
        if (i + 2 < pattern.size() && pattern[i + 1] == U'-' && pattern[i + 2] != U']') {
            token.ranges.push_back({c, pattern[i + 2]});
            i += 2;
        } else {
            token.ranges.push_back({c, c});
        }
    }
    throw std::invalid_argument("has a \"[\" without its \"]\"");
}

GlobPattern::Token GlobPattern::_token(Kind kind, char32_t character) {
    Token token;
    token.kind = kind;
    token.character = character;
    return token;
}

bool GlobPattern::_inSet(const Token& token, char32_t c) {
    // Negation flips the listed test, so "[!a]" accepts any character but 'a'. The caller keeps
    // '/' out.
    const bool listed = std::any_of(token.ranges.begin(), token.ranges.end(),
                                    [c](const Range& r) { return r.first <= c && c <= r.last; });
    return listed != token.negated;
}

// Which prefixes of `path` the tokens so far can match, one token at a time: time and memory
// grow with the pattern's length times the path's, whatever the stars.
bool GlobPattern::_matchesWhole(std::u32string_view path) const {
    const std::size_t n = path.size();
    // reach[j] is set when the tokens so far can consume exactly the first j characters. Before
    // any token, only the empty prefix is reachable.
    std::vector<char> reach(n + 1, 0);
    std::vector<char> next(n + 1, 0);
    reach[0] = 1;
    for (const Token& token : _tokens) {
        std::fill(next.begin(), next.end(), 0);
        bool reachedBefore = false;
        for (std::size_t j = 0; j <= n; ++j) {
            const bool here = reach[j] != 0;
            const bool after = j > 0 && reach[j - 1] != 0;
            const char32_t previous = j > 0 ? path[j - 1] : 0;
            bool result = false;
            switch (token.kind) {
            case Kind::character:
                result = after && previous == token.character;
                break;
            case Kind::anyCharacter:
                result = after && previous != U'/';
                break;
            case Kind::set:
                result = after && previous != U'/' && _inSet(token, previous);
                break;
            case Kind::star:
                // Either stay at j (an empty run) or extend by one non-'/' character a run this
                // same token reached at j-1. Filling next left to right lets one pass grow the
                // run. anyRun does the same across '/'.
                result = here || (j > 0 && next[j - 1] != 0 && previous != U'/');
                break;
            case Kind::anyRun:
                result = here || (j > 0 && next[j - 1] != 0);
                break;
            case Kind::anyDirectories:
                // Nothing, or any run that ends with '/' and begins where the pattern stood.
                result = here || (reachedBefore && previous == U'/');
                break;
            }
            next[j] = result ? 1 : 0;
            // This is updated after next[j], so at j it covers only reach[0..j-1], which keeps a
            // non-empty run ending in '/'.
            reachedBefore = reachedBefore || here;
        }
        reach.swap(next);
    }
    return reach[n] != 0;
}

bool GlobPattern::matches(std::string_view path) const {
    // A pattern without '/' is compared with the text after the last '/', so "*.log" matches
    // "a/b/x.log" through "x.log".
    if (_lastComponentOnly) {
        const std::size_t slash = path.rfind('/');
        if (slash != std::string_view::npos) {
            path.remove_prefix(slash + 1);
        }
    }
    return _matchesWhole(characters(path));
}

} // namespace tarvimedic
