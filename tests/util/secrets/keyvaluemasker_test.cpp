#include "tarvimedic/util/secrets/keyvaluemasker.hpp"

#include "support/maskedfixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvimedic::secrets {
namespace {

TEST(KeyValueMaskerTest, FixtureKeepsEverythingButItsSecrets) {
    test::expectMaskedFixture("db.properties");
}

struct Case {
    std::string fileName;
    std::string text;
    std::string masked;
};

TEST(KeyValueMaskerTest, FormsOfKeyValueFiles) {
    const std::vector<Case> cases = {
        {".env", "DB_PASSWORD=S\nexport API_TOKEN='S'\nHOME=/root\n",
         "DB_PASSWORD=********\nexport API_TOKEN='********'\nHOME=/root\n"},
        {".env.production", "SECRET_KEY=\"\"\n", "SECRET_KEY=\"\"\n"},
        {"tarvi.ini", "[db]\npassword = S ; note\nhost = h\n",
         "[db]\npassword = ********\nhost = h\n"},
        {"app.conf", "  auth.token:S\t\n", "  auth.token:********\t\n"},
        {"my.cnf", "password\n", "password\n"},
        {"a.properties", "url=http://u:S@h\\\n   /path?password=S\n",
         "url=http://u:********@h\\\n   /path?password=********\n"},
        {"a.properties", "secret=a\\\\\nnext=b\n", "secret=********\nnext=b\n"},
        {"a.cfg", "key=S\r\nkeyCount=3\r\n", "key=********\r\nkeyCount=3\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName + ": " + c.text);
        EXPECT_EQ(test::maskText(c.text, c.fileName), c.masked);
    }
}

} // namespace
} // namespace tarvimedic::secrets
