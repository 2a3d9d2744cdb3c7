#pragma once
// Glob patterns over relative paths written with '/' between their components, the same on
// every host:
//   `*`     any run of characters within one component (no '/')
//   `?`     one character other than '/'
//   `**`    any run of characters, '/' included; `**/` also matches nothing at all, so
//           "**/x.log" matches "x.log" and "a/b/x.log"
//   `[...]` one character of the set, other than '/': single characters and ranges ("a-z");
//           `[!...]` or `[^...]` for the characters not in it; a `]` right after the opening
//           (or after `!`/`^`) belongs to the set
// Everything else matches itself, byte for byte and with letter case. Characters are UTF-8 code
// points; bytes that are not well-formed UTF-8 count as one character each. A pattern that
// holds no '/' matches a path whose last component it matches, at any depth; one that does
// must match the whole path (a leading '/' only says so: "/x.log" matches "x.log" alone).

#include <string>
#include <string_view>
#include <vector>

namespace tarvimedic {

class GlobPattern {
public:
    // Throws std::invalid_argument, with the reason as its message ("is empty"), for an empty
    // pattern, a
    // `[` without its `]`, and a `\` outside a set (there is no escape character: `[*]`
    // matches a star, and '/' separates components on every host).
    explicit GlobPattern(std::string_view pattern);

    // Whether `path` ('/' between components, no leading '/') matches.
    bool matches(std::string_view path) const;

    // The pattern as written.
    const std::string& text() const { return _text; }

private:
    struct Range {
        char32_t first;
        char32_t last;
    };
    enum class Kind { character, anyCharacter, set, star, anyRun, anyDirectories };
    struct Token {
        Kind kind = Kind::character;
        char32_t character = 0;
        std::vector<Range> ranges;
        bool negated = false;
    };

    void _parse(std::u32string_view pattern);
    std::size_t _parseSet(std::u32string_view pattern, std::size_t open);
    bool _matchesWhole(std::u32string_view path) const;
    static Token _token(Kind kind, char32_t character = 0);
    static bool _inSet(const Token& token, char32_t c);

    std::string _text;
    std::vector<Token> _tokens;
    bool _lastComponentOnly = false;
};

} // namespace tarvimedic
