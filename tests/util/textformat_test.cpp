/*
 * Checks fillPlaceholders and fillPlaceholder. Each {name} marker in the pattern is replaced by
 * its value in one pass over the pattern, so inserted values are never searched again. Unknown or
 * unclosed markers stay as written.
 */
#include "tarvimedic/util/textformat.hpp"

#include <gtest/gtest.h>

namespace tarvimedic {
namespace {

TEST(TextFormatTest, FillsPlaceholdersOnce) {
    struct Case {
        std::string pattern;
        std::vector<std::pair<std::string, std::string>> values;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"{0} is invalid!", {{"0", "Ticket Number"}}, "Ticket Number is invalid!"},
        {"Could not retrieve container: \"{containerId}\"",
         {{"containerId", "web1"}},
         "Could not retrieve container: \"web1\""},
        {"{a} and {a}", {{"a", "x"}}, "x and x"},
        // A value holding a marker stays as it is.
        {"{0}-{1}", {{"0", "{1}"}, {"1", "x"}}, "{1}-x"},
        {"{unknown} {0", {{"0", "x"}}, "{unknown} {0"},
        {"", {{"0", "x"}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(fillPlaceholders(c.pattern, c.values), c.text);
    }
    // Replacing "{0}" with the text "{0}" returns the pattern unchanged and does not loop, because
    // inserted text is not rescanned.
    EXPECT_EQ(fillPlaceholder("Please enter your {0}: ", "{0}"), "Please enter your {0}: ");
}

} // namespace
} // namespace tarvimedic
