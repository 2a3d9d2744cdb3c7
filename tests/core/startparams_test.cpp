/*
 * Tests StartParams and the ticket helpers. ticketText and ticketIsEmpty are checked over many
 * JSON values, along with the defaults of a new record. The rest is fromConfigFile: how it reads
 * the ticket, the log settings and the secret-masking flags, and what it leaves when reading
 * fails. Most tests write a document into a TempDirectory and read it into a fresh StartParams.
 */
#include "tarvimedic/core/startparams.hpp"

#include "support/files.hpp"
#include "tarvimedic/core/errors.hpp"
#include "tarvimedic/util/tempdirectory.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tarvimedic {
namespace {

TEST(StartParamsTest, TicketTextAndEmptiness) {
    struct Case {
        Json ticket;
        std::string text;
        bool empty;
    };
    // "", 0, false, null, [] and {} are empty, while true, other numbers and non-empty arrays are
    // not. A string's text is the string itself, so "0012" keeps its zeros; every other value
    // gives its JSON dump.
    const std::vector<Case> cases = {
        {"1234", "1234", false},
        {"0012", "0012", false},
        {4321, "4321", false},
        {-12, "-12", false},
        {"", "", true},
        {0, "0", true},
        {false, "false", true},
        {nullptr, "null", true},
        {Json::array(), "[]", true},
        {Json::object(), "{}", true},
        {true, "true", false},
        {12.5, "12.5", false},
        {Json::array({1}), "[1]", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ticket.dump());
        EXPECT_EQ(ticketText(c.ticket), c.text);
        EXPECT_EQ(ticketIsEmpty(c.ticket), c.empty);
    }
    // An absent ticket is also empty.
    EXPECT_TRUE(ticketIsEmpty(std::nullopt));
}

TEST(StartParamsTest, DefaultsOfANewRecord) {
    const StartParams params;
    EXPECT_FALSE(params.offlineMode);
    EXPECT_EQ(params.tarviDirs, std::nullopt);
    EXPECT_EQ(params.ticketNumber, std::nullopt);
    EXPECT_FALSE(params.autoSearch);
    EXPECT_EQ(params.targetInstallationType, "local");
    EXPECT_EQ(params.outputDirectory, ".");
    EXPECT_NE(params.io, nullptr);
    EXPECT_TRUE(params.secretMasking.files);
    EXPECT_FALSE(params.secretMasking.logs);
}

TEST(StartParamsTest, FailedReadingLeavesTheTicketUnchanged) {
    const TempDirectory dir;
    const std::string missing = dir.path() + "/missing.json";
    const std::string broken = dir.path() + "/broken.json";
    test::writeFile(broken, "{");
    // A missing file, malformed JSON and a .txt name each give their own message; x.txt does not
    // exist, yet its message is not the missing-file one.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {missing, "Configuration file could not be found at path: " + missing},
        {broken, "An error occured while attempting to load the configuration file!"},
        {dir.path() + "/x.txt",
         "File at path " + dir.path() + "/x.txt is not a valid configuration file!"},
    };
    for (const auto& [path, message] : cases) {
        SCOPED_TRACE(path);
        StartParams params;
        // The preset ticket shows that a failed read writes nothing to it.
        params.ticketNumber = Json("1111");
        try {
            params.fromConfigFile(path);
            FAIL() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), message);
        }
        EXPECT_EQ(params.ticketNumber, Json("1111"));
    }
}

// A whole number keeps its digits whatever its length (as Python's json reads it); one that no
// 64-bit integer holds is kept as its text. Texts that merely hold digits are left alone.
TEST(StartParamsTest, WholeNumberTicketsKeepTheirDigitsAtAnyLength) {
    struct Case {
        std::string name;
        std::string document;
        std::optional<std::string> ticket; // the ticket's text, or nothing for the error
    };
    // These lengths sit on both sides of a double's range: 1 followed by 307 zeros fits, 309 nines
    // does not, and 5000 digits is far beyond.
    const std::string digits308 = "1" + std::string(307, '0');
    const std::string digits309 = std::string(309, '9');
    const std::string digits5000 = std::string(5000, '7');
    const std::string escaped = R"("say \"12345678901234567890123\"")";
    // A long number under another key must not disturb a short ticket, and strings holding digits
    // stay text with their escapes decoded. A zero before more digits is not valid JSON, so
    // reading throws.
    const std::vector<Case> cases = {
        {"small", R"({"ticketNumber": 4321})", "4321"},
        {"largest unsigned 64-bit", R"({"ticketNumber": 18446744073709551615})",
         "18446744073709551615"},
        {"beyond 64 bits", R"({"ticketNumber": 18446744073709551616})", "18446744073709551616"},
        {"smallest signed 64-bit", R"({"ticketNumber": -9223372036854775808})",
         "-9223372036854775808"},
        {"below 64 bits", R"({"ticketNumber": -9223372036854775809})", "-9223372036854775809"},
        {"308 digits", R"({"ticketNumber": )" + digits308 + "}", digits308},
        {"309 digits", R"({"ticketNumber": )" + digits309 + "}", digits309},
        {"5000 digits, negative", R"({"ticketNumber": -)" + digits5000 + "}", "-" + digits5000},
        {"beside a long number elsewhere", R"({"n": [)" + digits309 + R"(], "ticketNumber": 7})",
         "7"},
        {"a text that holds digits", R"({"ticketNumber": "x)" + digits309 + R"("})",
         "x" + digits309},
        {"a text with escaped quotes", R"({"ticketNumber": )" + escaped + "}",
         R"(say "12345678901234567890123")"},
        {"a leading zero is still no JSON", R"({"ticketNumber": 0)" + digits309 + "}",
         std::nullopt},
    };
    const TempDirectory dir;
    const std::string path = dir.path() + "/c.json";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFile(path, c.document);
        StartParams params;
        try {
            params.fromConfigFile(path);
            // An ASSERT failure here ends the whole test, not just this case.
            ASSERT_TRUE(params.ticketNumber.has_value());
            // value_or gives a text no ticket matches, so an unexpected success on the error case
            // fails.
            EXPECT_EQ(ticketText(*params.ticketNumber), c.ticket.value_or("(an error)"));
        } catch (const std::runtime_error& e) {
            EXPECT_FALSE(c.ticket.has_value()) << e.what();
        }
    }
}

TEST(StartParamsTest, ReadsAnyJsonValueAsTheTicket) {
    const TempDirectory dir;
    const std::string path = dir.path() + "/c.json";
    // Other keys are ignored, and an object ticket is kept whole.
    test::writeFile(path, R"({"a": 1, "ticketNumber": {"x": [1, 2]}})");
    StartParams params;
    params.fromConfigFile(path);
    EXPECT_EQ(params.ticketNumber, Json::parse(R"({"x": [1, 2]})"));
}

TEST(StartParamsTest, ReadsTheLogSettingsBesideTheTicket) {
    const TempDirectory dir;
    const std::string path = dir.path() + "/c.json";
    test::writeFile(path, R"({"ticketNumber": "1234", "logsSince": 2, "maxLogFileBytes": 1048576,
                              "excludeLogs": ["*.gz"]})");
    StartParams params;
    // Before any read, the log selection filters nothing.
    EXPECT_TRUE(params.logSelection.keepsEverything());
    params.fromConfigFile(path);
    EXPECT_EQ(params.ticketNumber, Json("1234"));
    EXPECT_EQ(params.logSelection.logsSinceDays, 2.0);
    EXPECT_EQ(params.logSelection.maxLogFileBytes, 1048576u);
    EXPECT_TRUE(params.logSelection.excludes("old/server.log.1.gz"));
}

TEST(StartParamsTest, ABadLogSettingLeavesTheRecordUnchanged) {
    const TempDirectory dir;
    const std::string path = dir.path() + "/c.json";
    // maxLogFileBytes 5 is valid on its own, but the refused excludeLogs stops the whole read, so
    // neither it nor the ticket is applied.
    test::writeFile(path, R"({"ticketNumber": "1234", "maxLogFileBytes": 5,
                              "excludeLogs": "x"})");
    StartParams params;
    params.ticketNumber = Json("1111");
    try {
        params.fromConfigFile(path);
        FAIL() << "no error";
    } catch (const ConfigSettingError& e) {
        EXPECT_EQ(e.key, "excludeLogs");
    }
    EXPECT_EQ(params.ticketNumber, Json("1111"));
    EXPECT_TRUE(params.logSelection.keepsEverything());
}

TEST(StartParamsTest, SecretMaskingSettings) {
    struct Case {
        std::string settings;
        bool files;
        bool logs;
        // The key that the refusal names, or empty when the settings are accepted.
        std::string refusedKey;
    };
    // Only JSON booleans are accepted, and the defaults are files true and logs false. The string
    // "false", 0 and null are each refused and named by their key.
    const std::vector<Case> cases = {
        {"", true, false, ""},
        {R"(, "maskSecrets": false)", false, false, ""},
        {R"(, "maskSecretsInLogs": true)", true, true, ""},
        {R"(, "maskSecrets": false, "maskSecretsInLogs": true)", false, true, ""},
        {R"(, "maskSecrets": "false")", true, false, "maskSecrets"},
        {R"(, "maskSecrets": 0)", true, false, "maskSecrets"},
        {R"(, "maskSecrets": null)", true, false, "maskSecrets"},
        {R"(, "maskSecretsInLogs": [true])", true, false, "maskSecretsInLogs"},
    };
    const TempDirectory dir;
    const std::string path = dir.path() + "/c.json";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        test::writeFile(path, R"({"ticketNumber": "1234")" + c.settings + "}");
        StartParams params;
        try {
            params.fromConfigFile(path);
            EXPECT_EQ(c.refusedKey, "");
            EXPECT_EQ(params.ticketNumber, Json("1234"));
        } catch (const ConfigSettingError& e) {
            EXPECT_EQ(e.key, c.refusedKey);
            EXPECT_NE(std::string(e.what()).find("\"" + c.refusedKey + "\" must be true or false"),
                      std::string::npos)
                << e.what();
            // On refusal, the valid "1234" is not applied either, so the ticket stays absent.
            EXPECT_EQ(params.ticketNumber, std::nullopt);
        }
        // This runs on both paths, so a refused flag must leave both defaults in place.
        EXPECT_EQ(params.secretMasking.files, c.files);
        EXPECT_EQ(params.secretMasking.logs, c.logs);
    }
}

} // namespace
} // namespace tarvimedic
