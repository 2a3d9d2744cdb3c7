/*
 * Checks split, join, toUpper and toLower. split keeps empty pieces, so joining with the same
 * separator restores the input exactly. The case changes alter only ASCII letters.
 */
#include "tarvimedic/util/strings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvimedic {
namespace {

struct SplitCase {
    std::string text;
    char separator;
    std::vector<std::string> pieces;
};

TEST(StringsTest, SplitKeepsEmptyPiecesAndJoinUndoesIt) {
    const std::vector<SplitCase> cases = {
        {"1:30:00", ':', {"1", "30", "00"}},
        {"a::b", ':', {"a", "", "b"}},
        {":a:", ':', {"", "a", ""}},
        {"", ':', {""}},
        {"no separator", ':', {"no separator"}},
        {"a/b//c", '/', {"a", "b", "", "c"}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(split(c.text, c.separator), c.pieces);
        // Each piece list round-trips to its text, which holds only because no piece is ever
        // dropped.
        EXPECT_EQ(join(c.pieces, std::string(1, c.separator)), c.text);
    }
}

TEST(StringsTest, JoinPutsTheSeparatorOnlyBetweenPieces) {
    // An empty list gives an empty string, and a single piece gets no separator.
    EXPECT_EQ(join({}, ", "), "");
    EXPECT_EQ(join({"one"}, ", "), "one");
    EXPECT_EQ(join({"-h", "--help"}, ", "), "-h, --help");
}

TEST(StringsTest, CaseChangesTouchOnlyAsciiLetters) {
    EXPECT_EQ(toUpper("ticket_id-2"), "TICKET_ID-2");
    EXPECT_EQ(toLower(".INF Yes"), ".inf yes");
    // UTF-8 bytes of "É" and "é" are left alone whatever the locale.
    EXPECT_EQ(toLower("\xc3\x89t\xc3\xa9"), "\xc3\x89t\xc3\xa9");
    // Only the ASCII 't' changes; the bytes of multi-byte sequences stay as they are.
    EXPECT_EQ(toUpper("\xc3\xa9t\xc3\xa9"), "\xc3\xa9T\xc3\xa9");
}

} // namespace
} // namespace tarvimedic
