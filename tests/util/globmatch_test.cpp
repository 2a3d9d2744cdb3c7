/*
 * Tests GlobPattern. A pattern without '/' is matched against the last path component at any
 * depth, while one with '/' is matched against the whole path, and '**' crosses directories. '?'
 * matches one UTF-8 character, sets take ranges and '!' or '^' negation, and bytes that are not
 * UTF-8 match only themselves. Patterns that cannot be read are refused with std::invalid_argument
 * when constructed.
 */
#include "tarvimedic/util/globmatch.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace tarvimedic {
namespace {

struct MatchCase {
    std::string pattern;
    std::string path;
    bool matches;
};

TEST(GlobMatchTest, MatchesPathsBelowTheLogDirectory) {
    const std::vector<MatchCase> cases = {
        // Without '/': the last component, at any depth.
        {"*.gz", "server.log.1.gz", true},
        {"*.gz", "old/2026/server.log.1.gz", true},
        {"*.gz", "server.log", false},
        {"*.gz", "archive.gz/server.log", false},
        {"server.log", "a/b/server.log", true},
        {"server.log", "server.log.1", false},
        {"*", "a/b/c", true},
        {"?.log", "a.log", true},
        {"?.log", "ab.log", false},
        {"?.log", "x/\xC3\xA9.log", true}, // one character, two bytes
        {"??.log", "\xC3\xA9.log", false},
        {"server-[0-9].log", "server-7.log", true},
        {"server-[0-9].log", "server-a.log", false},
        {"server-[!0-9].log", "server-a.log", true},
        {"server-[^0-9].log", "server-7.log", false},
        {"[]x].log", "].log", true},
        {"[!]].log", "].log", false},
        {"[a-].log", "-.log", true},
        {"[*]", "*", true},
        {"[*]", "a", false},
        {"[?].log", "?.log", true},
        {"SERVER.log", "server.log", false},
        // With '/': the whole path.
        {"old/*.log", "old/a.log", true},
        {"old/*.log", "x/old/a.log", false},
        {"old/*.log", "old/sub/a.log", false},
        {"/server.log", "server.log", true},
        {"/server.log", "sub/server.log", false},
        {"old/**", "old/a.log", true},
        {"old/**", "old/2026/01/a.log", true},
        {"old/**", "older/a.log", false},
        {"**/debug/*.log", "debug/a.log", true},
        {"**/debug/*.log", "x/y/debug/a.log", true},
        {"**/debug/*.log", "x/ydebug/a.log", false},
        {"a/**/b.log", "a/b.log", true},
        {"a/**/b.log", "a/x/y/b.log", true},
        {"a/**/b.log", "ab.log", false},
        {"a/**/b.log", "a/xb.log", false},
        {"a/**.gz", "a/x/y.gz", true},
        {"a/?/c", "a/b/c", true},
        {"a?b", "a/b", false},
        {"a/[/]b", "a//b", false},
        {"a*/*.log", "abc/x.log", true},
        {"a*/*.log", "abc/def/x.log", false},
        // Bytes that are not UTF-8 match themselves only.
        {"\xFF*", "dir/\xFFname", true},
        {"?name", "\xFEname", true},
        {"\xFF*", "\xFEname", false},
    };
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(c.pattern + " against " + c.path);
        EXPECT_EQ(GlobPattern(c.pattern).matches(c.path), c.matches);
    }
}

TEST(GlobMatchTest, RefusesPatternsThatCannotMeanWhatTheySay) {
    // Each refusal has its own message. A lone '/' counts as empty, and "x[!]" has no closing
    // bracket because the first ']' after '!' is a member of the set.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "is empty"},
        {"/", "is empty"},
        {"[abc", "has a \"[\" without its \"]\""},
        {"x[!]", "has a \"[\" without its \"]\""},
        {"old\\*.log", "holds a \"\\\" (use \"/\" between directories, and [*], [?] or [[] "
                       "for those characters themselves)"},
    };
    for (const auto& [pattern, reason] : cases) {
        SCOPED_TRACE(pattern);
        try {
            const GlobPattern glob(pattern);
            FAIL() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(e.what(), reason);
        }
    }
    // A backslash is refused only outside a set; "[\]" is kept as written and matches one
    // backslash.
    EXPECT_EQ(GlobPattern("[\\]").text(), "[\\]"); // inside a set it is a character
    EXPECT_TRUE(GlobPattern("[\\]").matches("\\"));
}

// Sixty "*a" pairs against 2000 'a's: a matcher that retried every split between the stars would
// take exponential time here, above all in the failing case with the final 'b'.
TEST(GlobMatchTest, ManyStarsStayLinear) {
    const std::string path(2000, 'a');
    std::string pattern;
    for (int i = 0; i < 60; ++i) {
        pattern += "*a";
    }
    EXPECT_TRUE(GlobPattern(pattern).matches(path));
    EXPECT_FALSE(GlobPattern(pattern + "b").matches(path));
}

} // namespace
} // namespace tarvimedic
