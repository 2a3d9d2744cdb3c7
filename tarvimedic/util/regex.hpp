#pragma once
// A compiled PCRE2 pattern. Patterns are compiled once, in UTF mode with Unicode properties
// (PCRE2_UTF | PCRE2_UCP), so that `\d` is every Unicode decimal digit and `.` one character;
// JIT-compiled where the library supports it.

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

struct pcre2_real_code_8;

namespace tarvimedic {

// A pattern that does not compile; the message holds PCRE2's reason and the offset.
class RegexError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

class Regex {
public:
    // Compiles `pattern`; throws RegexError when it is not a valid pattern.
    explicit Regex(std::string_view pattern);
    ~Regex();

    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    // True when the pattern matches at the start of `subject` (it need not reach the end unless
    // the pattern ends with "$").
    bool matchAtStart(std::string_view subject) const;

    // True when the pattern matches anywhere in `subject`.
    bool search(std::string_view subject) const;

    const std::string& pattern() const { return _pattern; }

private:
    struct CodeDeleter {
        void operator()(pcre2_real_code_8* code) const noexcept;
    };
    using Code = std::unique_ptr<pcre2_real_code_8, CodeDeleter>;

    bool _match(std::string_view subject, bool anchored) const;

    std::string _pattern;
    // Unanchored and anchored forms. Anchoring is compiled in rather than asked for at match
    // time, because JIT code does not take a match-time PCRE2_ANCHORED.
    Code _search;
    Code _anchored;
    // The same pattern without UTF, for subjects that are not valid UTF-8 (file names on Linux
    // are bytes): matched unit by unit, so that `.` still stands for any one unit. Empty when the
    // pattern only compiles in UTF mode; such subjects then never match.
    Code _bytesSearch;
    Code _bytesAnchored;
};

} // namespace tarvimedic
