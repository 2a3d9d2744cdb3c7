#include "tarvimedic/util/regex.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tarvimedic::Regex;
using tarvimedic::RegexError;

namespace {

struct Case {
    std::string pattern;
    std::string subject;
    bool atStart;
    bool anywhere;
};

TEST(Regex, MatchesAtStartAndAnywhere) {
    const std::vector<Case> cases = {
        {R"(^\d{4,}$)", "12345", true, true},
        {R"(^\d{4,}$)", "123", false, false},
        {R"(^\d{4,}$)", "12a45", false, false},
        // Arabic-Indic and fullwidth digits are decimal digits too.
        {R"(^\d{4,}$)", "\xd9\xa1\xd9\xa2\xd9\xa3\xd9\xa4", true, true},
        {R"(^\d{4,}$)", "\xef\xbc\x91\xef\xbc\x92\xef\xbc\x93\xef\xbc\x94", true, true},
        // "$" also matches before a final line end.
        {R"(^\d{4,}$)", "1234\n", true, true},
        {R"(\d{4})", "ab1234", false, true},
        {R"(.*\.yml$)", "/a/b.yml", true, true},
        {R"(.*\.yml$)", "/a/b.yml.bak", false, false},
        {R"(b\.yml)", "/a/b.yml.bak", false, true},
        {"^((?!node_modules).)*$", "/srv/app/x.yml", true, true},
        {"^((?!node_modules).)*$", "/srv/node_modules/x.yml", false, false},
        {"^((?!node_modules).)*$", "", true, true},
        // One "." is one character, not one byte.
        {"^.$", "\xc3\xa9", true, true},
        {"wcs.(nix|win).yml", "old-wcs.nix.yml", false, true},
        {"wcs.(nix|win).yml", "wcs_win_yml", true, true},
        {"wcs.(nix|win).yml", "WCS.nix.yml", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern + " on \"" + c.subject + "\"");
        const Regex re(c.pattern);
        EXPECT_EQ(re.matchAtStart(c.subject), c.atStart);
        EXPECT_EQ(re.search(c.subject), c.anywhere);
    }
}

TEST(Regex, SubjectsThatAreNotUtf8AreMatchedByUnits) {
    // A Latin-1 file name: not valid UTF-8, still a path that patterns must judge.
    const std::string latin1 = "/srv/caf\xe9/app.yml";
    EXPECT_TRUE(Regex(R"(.*\.yml$)").matchAtStart(latin1));
    EXPECT_TRUE(Regex("^((?!node_modules).)*$").matchAtStart(latin1));
    EXPECT_FALSE(Regex("^((?!node_modules).)*$").matchAtStart("/x\xff/node_modules/a.yml"));
    EXPECT_FALSE(Regex(R"(^\d{4,}$)")
                     .matchAtStart("12\xff"
                                   "34"));
}

TEST(Regex, LongSubjectsDoNotExhaustTheMatcher) {
    std::string path;
    while (path.size() < 200000) {
        path += "/some-directory";
    }
    EXPECT_TRUE(Regex("^((?!node_modules).)*$").matchAtStart(path + "/x.yml"));
    EXPECT_FALSE(Regex("^((?!node_modules).)*$").matchAtStart(path + "/node_modules/x.yml"));
    EXPECT_TRUE(Regex(R"(.*\.yml$)").matchAtStart(path + "/x.yml"));
}

TEST(Regex, InvalidPatternIsAClearError) {
    try {
        Regex re("(unclosed");
        FAIL() << "compiled";
    } catch (const RegexError& e) {
        EXPECT_NE(std::string(e.what()).find("(unclosed"), std::string::npos);
    }
}

TEST(Regex, MovedPatternStillMatches) {
    Regex a("ab+");
    Regex b = std::move(a);
    EXPECT_TRUE(b.matchAtStart("abbb"));
    EXPECT_EQ(b.pattern(), "ab+");
}

} // namespace
