#include "tarvimedic/util/secrets/yamlmasker.hpp"

#include "tarvimedic/install/yaml/yamlreader.hpp"

#include "tarvimedic/util/secrets/secretrule.hpp"

#include "support/maskedfixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvimedic::secrets {
namespace {

using test::maskText;

// Checks that `masked` reads into the same tree as `original`, apart from scalars that became
// "********"; returns how many did.
std::size_t compareTrees(const YamlValue& original, const YamlValue& masked) {
    if (masked.kind == YamlValue::Kind::text && masked.text.find(MASK) != std::string::npos &&
        original.text.find(MASK) == std::string::npos) {
        return 1;
    }
    EXPECT_EQ(masked.kind, original.kind) << original.text;
    EXPECT_EQ(masked.text, original.text);
    EXPECT_EQ(masked.items.size(), original.items.size());
    EXPECT_EQ(masked.members.size(), original.members.size());
    std::size_t count = 0;
    for (std::size_t i = 0; i < std::min(masked.items.size(), original.items.size()); ++i) {
        count += compareTrees(original.items[i], masked.items[i]);
    }
    for (std::size_t i = 0; i < std::min(masked.members.size(), original.members.size()); ++i) {
        EXPECT_EQ(masked.members[i].first.text, original.members[i].first.text);
        count += compareTrees(original.members[i].second, masked.members[i].second);
    }
    return count;
}

TEST(YamlMaskerTest, FixtureKeepsEverythingButItsSecretsAndStillParses) {
    const std::string masked = test::expectMaskedFixture("services.yml");
    const YamlValue before = parseYaml(test::readFile(test::secretsFixturePath("services.yml")));
    const YamlValue after = parseYaml(masked);
    // The block scalars under secret keys become "********\n" and are told apart by their text.
    EXPECT_GE(compareTrees(before, after), 6U);
    EXPECT_EQ(after.find("auth")->find("keyStorePath")->text, "/etc/tarvi/keystore.p12");
    EXPECT_EQ(after.find("tls")->find("privateKey")->text, "********\n");
}

struct Case {
    std::string text;
    std::string masked;
};

TEST(YamlMaskerTest, FormsOfYaml) {
    const std::vector<Case> cases = {
        {"password: S\n", "password: \"********\"\n"},
        {"password:   S   # note\n", "password:   \"********\"   # note\n"},
        {"- token: S\n- name: x\n", "- token: \"********\"\n- name: x\n"},
        {"- - password: S\n", "- - password: \"********\"\n"},
        {"\"db.password\": 'S'\n", "\"db.password\": '********'\n"},
        {"password: !!str S\n", "password: !!str \"********\"\n"},
        {"password: ''\n", "password: ''\n"},
        // A secret key whose value is a sequence at the key's own indentation.
        {"passwords:\n- a\nkey:\n- S1\n- S2\nother:\n- c\n",
         "passwords:\n- a\nkey:\n- \"********\"\n- \"********\"\nother:\n- c\n"},
        // A plain scalar that goes on over several lines.
        {"secret: S1\n  S2\n  S3\nnext: n\n", "secret: \"********\"\n\n\nnext: n\n"},
        {"secret:\n  S1\n  S2\nnext: n\n", "secret:\n  \"********\"\n\nnext: n\n"},
        // ... also after the value's anchor and tag, each on a line of its own.
        {"secret: &a\n  !!str\n  S1\n  S2\nnext: n\n",
         "secret: &a\n  !!str\n  \"********\"\n\nnext: n\n"},
        // A quoted scalar that goes on over several lines.
        {"token: \"S1\n  S2\" # c\nnext: n\n", "token: \"********\"\n # c\nnext: n\n"},
        {"note: \"a\n  password=S\"\n", "note: \"a\n  password=********\"\n"},
        // ... also when its first line holds only the opening quote.
        {"token: \"\n  S1\" # c\n", "token: \"********\"\n # c\n"},
        {"a: {token: \"\n  S1\"}\n", "a: {token: \"********\"\n}\n"},
        // Block scalars with indicators, and one that is not secret.
        {"key: >-\n  S1\n\n  S2\nnext: n\n", "key: >-\n  ********\n\n\nnext: n\n"},
        // Lines of blanks hold no secret and stay, before the value and after it.
        {"key: >\n \n  S1\n  \t\n  S2\n", "key: >\n \n  ********\n  \t\n\n"},
        {"secret: S1\n   \n  S2\n", "secret: \"********\"\n   \n\n"},
        {"text: |2\n   password: S\n   plain\n", "text: |2\n   password: ********\n   plain\n"},
        // Flow collections, also over several lines and nested.
        {"a: {password: S, b: [1, {token: 'S'}], c: d}\n",
         "a: {password: \"********\", b: [1, {token: '********'}], c: d}\n"},
        {"a: {\n  secret: S,\n  n: 1\n}\nb: 2\n",
         "a: {\n  secret: \"********\",\n  n: 1\n}\nb: 2\n"},
        {"apiKey: [S1, \"S2\"]\n", "apiKey: [\"********\", \"********\"]\n"},
        // Documents, comments and lines that only look like keys.
        {"---\npassword: S\n...\n", "---\npassword: \"********\"\n...\n"},
        {"# password=S\nurl: http://u:S@h\n", "# password=********\nurl: http://u:********@h\n"},
        {"passwordPolicy: strict\ntoken_expiry: 3600\n",
         "passwordPolicy: strict\ntoken_expiry: 3600\n"},
        {"a: &ref x\npassword: *ref\n", "a: &ref x\npassword: *ref\n"},
        {"password: S\r\nx: y\r\n", "password: \"********\"\r\nx: y\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(maskText(c.text, "f.yml"), c.masked);
        EXPECT_NO_THROW(parseYaml(c.masked));
    }
}

} // namespace
} // namespace tarvimedic::secrets
