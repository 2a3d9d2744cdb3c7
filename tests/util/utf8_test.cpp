/*
 * Checks decodeUtf8 and isValidUtf8. decodeUtf8 reads one sequence from the start of a string and
 * returns its byte length, with the code point through its second argument. isValidUtf8 checks a
 * whole string. The table covers the ends of the valid ranges, overlong forms, surrogates, values
 * past the largest code point, cut-off sequences and stray continuation bytes.
 */
#include "tarvimedic/util/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvimedic {
namespace {

struct DecodeCase {
    std::string label;
    std::string text;
    std::size_t length; // 0: not well-formed at the start
    char32_t codePoint;
};

TEST(Utf8Test, DecodesOnlyWellFormedSequences) {
    const std::vector<DecodeCase> cases = {
        {"ASCII", "A", 1, U'A'},
        {"NUL", std::string(1, '\0'), 1, 0},
        {"two bytes", "\xc3\xa9", 2, U'\u00e9'},
        {"three bytes", "\xe2\x82\xac", 3, U'\u20ac'},
        {"four bytes", "\xf0\x9f\x98\x80", 4, U'\U0001F600'},
        {"largest code point", "\xf4\x8f\xbf\xbf", 4, U'\U0010FFFF'},
        {"last before surrogates", "\xed\x9f\xbf", 3, U'\uD7FF'},
        {"first after surrogates", "\xee\x80\x80", 3, U'\uE000'},
        {"only the first sequence", "\xc3\xa9z", 2, U'\u00e9'},
        {"empty", "", 0, 0},
        {"Latin-1 byte", "\xe9", 0, 0},
        {"overlong two-byte form", "\xc0\xaf", 0, 0},
        {"overlong three-byte form", "\xe0\x80\xaf", 0, 0},
        {"overlong four-byte form", "\xf0\x80\x80\xaf", 0, 0},
        {"surrogate half", "\xed\xa0\x80", 0, 0},
        {"past U+10FFFF", "\xf4\x90\x80\x80", 0, 0},
        {"lead byte past F4", "\xf5\x80\x80\x80", 0, 0},
        {"cut-off sequence", "\xe2\x82", 0, 0},
        {"ASCII where a continuation belongs",
         "\xe2\x82"
         "A",
         0, 0},
        {"stray continuation byte", "\x80", 0, 0},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.label);
        // The code point is compared only when decoding succeeded; the test does not fix its value
        // after a failure.
        char32_t codePoint = 0;
        EXPECT_EQ(decodeUtf8(c.text, codePoint), c.length);
        if (c.length != 0) {
            EXPECT_EQ(codePoint, c.codePoint);
        }
        // Every case is one sequence at most, but for the one with an ASCII letter after it.
        const bool whole = c.length == c.text.size() || c.label == "only the first sequence";
        EXPECT_EQ(isValidUtf8(c.text), whole);
    }
}

TEST(Utf8Test, ValidTextIsValidAsAWhole) {
    EXPECT_TRUE(isValidUtf8(""));
    EXPECT_TRUE(isValidUtf8("logs/\xc3\xa9t\xc3\xa9-\xf0\x9f\x98\x80.log"));
    // One bad byte at the end is enough to make the whole path invalid.
    EXPECT_FALSE(isValidUtf8("logs/ok-\xc3\xa9-then-\xff"));
}

} // namespace
} // namespace tarvimedic
