/*
 * Checks readLogSelection on the settings logsSince, maxLogFileBytes and excludeLogs in a parsed
 * JSON document. Accepted values read silently. A refused value throws ConfigSettingError, whose
 * message is a fixed prefix for its key followed by a clause that shows the value. expectRead runs
 * the tables of documents and messages. The last test checks what a read LogSelection reports
 * through keepsEverything, oldestKept, maxLogFileBytes and excludes.
 */
#include "tarvimedic/core/logselection.hpp"

#include "tarvimedic/core/errors.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace tarvimedic {
namespace {

// Each prefix ends in "; " so that every case can append its own clause about the value.
const std::string LOGS_SINCE_ERROR =
    "The configuration file's \"logsSince\" must be a number of days greater than 0 (such as 3 "
    "or 0.5) or an ISO 8601 date or date-time (such as 2026-12-01, 2026-12-01T08:00:00Z, or "
    "2026-12-01T08:00:00 for local time); ";
const std::string MAX_BYTES_ERROR =
    "The configuration file's \"maxLogFileBytes\" must be a whole number of bytes from 1 to "
    "9223372036854775807 (such as 26214400 for 25 MiB); ";
const std::string EXCLUDE_ERROR =
    "The configuration file's \"excludeLogs\" must be a list of glob patterns over the paths "
    "below the log directories (such as [\"*.gz\", \"archive/**\"]); ";

// A document, and the message its reading fails with (empty: it is read).
struct ReadCase {
    std::string document;
    std::string error;
};

// An empty expected error means the read must succeed. Otherwise what() must match exactly, and
// any other exception type escapes and fails the test.
void expectRead(const std::vector<ReadCase>& cases) {
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.document);
        try {
            readLogSelection(Json::parse(c.document));
            EXPECT_EQ(c.error, "") << "accepted";
        } catch (const ConfigSettingError& e) {
            EXPECT_EQ(e.what(), c.error);
        }
    }
}

TEST(LogSelectionTest, LogsSinceTakesDaysOrADate) {
    // A null counts as unset, a number must be above zero, and a string must be a real calendar
    // date; a string of digits is not read as days. The value is shown as compact JSON with
    // non-ASCII characters escaped. A long value is cut: 70 x's become a quote and 59 x's, so 60
    // characters, then "..." and the closing ".".
    expectRead({
        {R"({"logsSince": 3})", ""},
        {R"({"logsSince": 0.5})", ""},
        {R"({"logsSince": 1e3})", ""},
        {R"({"logsSince": "2026-12-01"})", ""},
        {R"({"logsSince": "2026-12-01T08:00:00Z"})", ""},
        {R"({"logsSince": "2026-12-01T08:00:00"})", ""},
        {R"({"logsSince": null})", ""},
        {R"({"logsSince": "yesterday"})", LOGS_SINCE_ERROR + "it is \"yesterday\"."},
        {R"({"logsSince": -3})", LOGS_SINCE_ERROR + "it is -3."},
        {R"({"logsSince": 0})", LOGS_SINCE_ERROR + "it is 0."},
        {R"({"logsSince": 0.0})", LOGS_SINCE_ERROR + "it is 0.0."},
        {R"({"logsSince": "3"})", LOGS_SINCE_ERROR + "it is \"3\"."},
        {R"({"logsSince": "2026-02-30"})", LOGS_SINCE_ERROR + "it is \"2026-02-30\"."},
        {R"({"logsSince": true})", LOGS_SINCE_ERROR + "it is true."},
        {R"({"logsSince": [3]})", LOGS_SINCE_ERROR + "it is [3]."},
        {R"({"logsSince": {"days": 3}})", LOGS_SINCE_ERROR + "it is {\"days\":3}."},
        {R"({"logsSince": "d\u00e9j\u00e0"})", LOGS_SINCE_ERROR + "it is \"d\\u00e9j\\u00e0\"."},
        {R"({"logsSince": ")" + std::string(70, 'x') + "\"}",
         LOGS_SINCE_ERROR + "it is \"" + std::string(59, 'x') + "...."},
    });
}

TEST(LogSelectionTest, MaxLogFileBytesTakesAPositiveWholeNumber) {
    // 1e6 counts as a whole number despite its exponent, and 1.5 does not. The bound is 2^63-1: it
    // is accepted, one more is refused, and so is any string, even one of digits.
    expectRead({
        {R"({"maxLogFileBytes": 1})", ""},
        {R"({"maxLogFileBytes": 1048576})", ""},
        {R"({"maxLogFileBytes": 1e6})", ""},
        {R"({"maxLogFileBytes": 9223372036854775807})", ""},
        {R"({"maxLogFileBytes": 0})", MAX_BYTES_ERROR + "it is 0."},
        {R"({"maxLogFileBytes": -3})", MAX_BYTES_ERROR + "it is -3."},
        {R"({"maxLogFileBytes": 1.5})", MAX_BYTES_ERROR + "it is 1.5."},
        {R"({"maxLogFileBytes": 9223372036854775808})",
         MAX_BYTES_ERROR + "it is 9223372036854775808."},
        {R"({"maxLogFileBytes": "25MB"})", MAX_BYTES_ERROR + "it is \"25MB\"."},
        {R"({"maxLogFileBytes": "1048576"})", MAX_BYTES_ERROR + "it is \"1048576\"."},
        {R"({"maxLogFileBytes": false})", MAX_BYTES_ERROR + "it is false."},
    });
}

TEST(LogSelectionTest, ExcludeLogsTakesAListOfPatterns) {
    // A list element that is not a string is reported with "it holds". In the last case, the JSON
    // "old\\*.log" is the pattern old\*.log, and the message shows it escaped again.
    expectRead({
        {R"({"excludeLogs": []})", ""},
        {R"({"excludeLogs": ["*.gz", "old/**", "[a-c]?.log"]})", ""},
        {R"({"excludeLogs": "x"})", EXCLUDE_ERROR + "it is \"x\"."},
        {R"({"excludeLogs": 3})", EXCLUDE_ERROR + "it is 3."},
        {R"({"excludeLogs": {"x": 1}})", EXCLUDE_ERROR + "it is {\"x\":1}."},
        {R"({"excludeLogs": ["*.gz", 7]})", EXCLUDE_ERROR + "it holds 7."},
        {R"({"excludeLogs": [null]})", EXCLUDE_ERROR + "it holds null."},
        {R"({"excludeLogs": [""]})", EXCLUDE_ERROR + "the pattern \"\" is empty."},
        {R"({"excludeLogs": ["[abc"]})",
         EXCLUDE_ERROR + "the pattern \"[abc\" has a \"[\" without its \"]\"."},
        {R"({"excludeLogs": ["old\\*.log"]})",
         EXCLUDE_ERROR + "the pattern \"old\\\\*.log\" holds a \"\\\" (use \"/\" between "
                         "directories, and [*], [?] or [[] for those characters themselves)."},
    });
}

TEST(LogSelectionTest, TheFirstBadKeyIsNamedAndOtherKeysAreIgnored) {
    // Only the logsSince refusal is reported, even though the maxLogFileBytes value is also bad.
    // Unknown keys are ignored, and a document that is not an object reads as having none of the
    // settings.
    expectRead({
        {R"({"logsSince": "x", "maxLogFileBytes": 0})", LOGS_SINCE_ERROR + "it is \"x\"."},
        {R"({"ticketNumber": 1234, "maskSecrets": false, "other": [1]})", ""},
        {R"([1, 2])", ""},
    });
}

TEST(LogSelectionTest, ReadsWhatTheSettingsSay) {
    // Without any of the three keys, nothing is filtered: there is no oldest time and no path is
    // excluded.
    const LogSelection none = readLogSelection(Json::parse(R"({"ticketNumber": 1})"));
    EXPECT_TRUE(none.keepsEverything());
    EXPECT_EQ(none.oldestKept(std::chrono::system_clock::now()), std::nullopt);
    EXPECT_FALSE(none.excludes("server.log"));

    const LogSelection all = readLogSelection(Json::parse(
        R"({"logsSince": 1.5, "maxLogFileBytes": 4096, "excludeLogs": ["*.gz", "old/**"]})"));
    EXPECT_FALSE(all.keepsEverything());
    EXPECT_EQ(all.maxLogFileBytes, 4096u);
    const auto start = std::chrono::system_clock::time_point(std::chrono::seconds(1'000'000));
    // 1.5 days is 1.5 × 86400 = 129600 seconds before start.
    EXPECT_EQ(all.oldestKept(start), 1'000'000 - 129'600);
    EXPECT_TRUE(all.excludes("a/b/x.gz"));
    EXPECT_TRUE(all.excludes("old/x.log"));
    EXPECT_FALSE(all.excludes("a/old/x.log"));
    EXPECT_FALSE(all.excludes("x.log"));

    const LogSelection moment =
        readLogSelection(Json::parse(R"({"logsSince": "2026-12-01T00:00:00Z"})"));
    // An absolute date gives the same oldestKept whatever start is passed.
    EXPECT_EQ(moment.oldestKept(start), 1796083200);
    EXPECT_FALSE(moment.keepsEverything());

    // Values built in code are signed integers; read from text, unsigned ones.
    EXPECT_EQ(readLogSelection(Json{{"maxLogFileBytes", 65536}}).maxLogFileBytes, 65536u);
    // A signed negative value built in code is refused, just as the parsed -3 is.
    EXPECT_THROW(readLogSelection(Json{{"maxLogFileBytes", -1}}), ConfigSettingError);

    const LogSelection ages = readLogSelection(Json::parse(R"({"logsSince": 1e300})"));
    // 1e300 days is far more seconds than int64 holds, so the result is int64's minimum rather
    // than a wrapped value.
    EXPECT_EQ(ages.oldestKept(start), std::numeric_limits<std::int64_t>::min());
}

} // namespace
} // namespace tarvimedic
