#include "tarvimedic/core/startparams.hpp"

#include "support/files.hpp"
#include "tarvimedic/core/errors.hpp"
#include "tarvimedic/util/tempdirectory.hpp"

#include <gtest/gtest.h>

namespace tarvimedic {
namespace {

TEST(StartParamsTest, TicketTextAndEmptiness) {
    struct Case {
        Json ticket;
        std::string text;
        bool empty;
    };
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
}

TEST(StartParamsTest, FailedReadingLeavesTheTicketUnchanged) {
    const TempDirectory dir;
    const std::string missing = dir.path() + "/missing.json";
    const std::string broken = dir.path() + "/broken.json";
    test::writeFile(broken, "{");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {missing, "Configuration file could not be found at path: " + missing},
        {broken, "An error occured while attempting to load the configuration file!"},
        {dir.path() + "/x.txt",
         "File at path " + dir.path() + "/x.txt is not a valid configuration file!"},
    };
    for (const auto& [path, message] : cases) {
        SCOPED_TRACE(path);
        StartParams params;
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

TEST(StartParamsTest, ReadsAnyJsonValueAsTheTicket) {
    const TempDirectory dir;
    const std::string path = dir.path() + "/c.json";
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

} // namespace
} // namespace tarvimedic
