#include "tarvimedic/util/secrets/jsonmasker.hpp"

#include "tarvimedic/util/json.hpp"

#include "tarvimedic/util/secrets/secretrule.hpp"

#include "support/maskedfixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvimedic::secrets {
namespace {

// Checks that `masked` has the shape of `original`, apart from values that became "********";
// returns how many did.
std::size_t compareTrees(const Json& original, const Json& masked) {
    if (masked.is_string() && masked.get<std::string>().find(MASK) != std::string::npos &&
        original.dump().find(MASK) == std::string::npos) {
        return 1;
    }
    EXPECT_EQ(masked.type(), original.type()) << original.dump();
    if (!original.is_structured()) {
        EXPECT_EQ(masked, original);
        return 0;
    }
    EXPECT_EQ(masked.size(), original.size());
    std::size_t count = 0;
    for (auto it = original.begin(); it != original.end(); ++it) {
        if (original.is_object()) {
            EXPECT_TRUE(masked.contains(it.key())) << it.key();
            count += masked.contains(it.key()) ? compareTrees(*it, masked.at(it.key())) : 0;
        }
    }
    for (std::size_t i = 0; original.is_array() && i < std::min(original.size(), masked.size());
         ++i) {
        count += compareTrees(original[i], masked[i]);
    }
    return count;
}

TEST(JsonMaskerTest, FixtureKeepsEverythingButItsSecretsAndStillParses) {
    const std::string masked = test::expectMaskedFixture("settings.json");
    const Json before = Json::parse(test::readFile(test::secretsFixturePath("settings.json")));
    const Json after = Json::parse(masked);
    EXPECT_EQ(compareTrees(before, after), 10U);
    EXPECT_EQ(after["database"]["url"], "postgres://tarvi:********@db:5432/tarvi");
    EXPECT_EQ(after["secret"], nullptr);
    EXPECT_EQ(after["token_expiry"], 3600);
}

TEST(JsonMaskerTest, FormsOfJson) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"password":"S"})", R"({"password":"********"})"},
        {"{\n  \"token\"\n  :\n  \"S\"\n}\n", "{\n  \"token\"\n  :\n  \"********\"\n}\n"},
        {R"([{"key": -1.5e3}, {"key": false}])", R"([{"key": "********"}, {"key": false}])"},
        {R"({"secret": {"a": [1, "x"]}, "b": "c"})",
         R"({"secret": {"a": ["********", "********"]}, "b": "c"})"},
        {R"({"x\\": "y", "password": "S"})", R"({"x\\": "y", "password": "********"})"},
        {R"({"password": ""})", R"({"password": ""})"},
        {"{\"x\": 1}\n{\"token\": \"S\"}\n", "{\"x\": 1}\n{\"token\": \"********\"}\n"},
    };
    for (const auto& [text, masked] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(test::maskText(text, "f.json"), masked);
    }
}

} // namespace
} // namespace tarvimedic::secrets
