#include "tarvimedic/util/secrets/secretrule.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvimedic::secrets {
namespace {

TEST(SecretRuleTest, KeysWhoseLastPartNamesASecret) {
    const std::vector<std::pair<std::string, bool>> cases = {
        // Each separator, and the change from lower to upper case.
        {"db.password", true},
        {"dbPassword", true},
        {"auth_token", true},
        {"api.key", true},
        {"AWS_SECRET_ACCESS_KEY", true},
        {"client-secret", true},
        {"admin passwd", true},
        {"DB_PWD", true},
        {"smtp.pass", true},
        {"ssh.passphrase", true},
        {"apikey", true},
        {"APIKey", true},
        {"google.credential", true},
        {"GOOGLE_CREDENTIALS", true},
        {"privatekey", true},
        {"SecretKey", true},
        {"aws.accesskey", true},
        {"Authorization", true},
        {"PASSWORD", true},
        {"javax.net.ssl.keyStorePassword", true},
        {"-Djavax.net.ssl.trustStorePassword", true},
        {"--db-password", true},
        {"password_", true},
        // Near misses: the secret word is not the last part, or only part of a word.
        {"passwordPolicy", false},
        {"token_expiry", false},
        {"keyStorePath", false},
        {"cache.keyCount", false},
        {"SECRETS_DIR", false},
        {"PASSPORT", false},
        {"monkey", false},
        {"tokenizer", false},
        {"password.minLength", false},
        {"keys", false},
        {"", false},
        {"._-", false},
    };
    for (const auto& [key, secret] : cases) {
        SCOPED_TRACE(key);
        EXPECT_EQ(isSecretKey(key), secret);
    }
}

struct ValueCase {
    std::string value;
    std::string masked;
};

TEST(SecretRuleTest, SecretsInsideValues) {
    const std::vector<ValueCase> cases = {
        // The password of a URL's user information.
        {"postgres://u:PW@db/x", "postgres://u:********@db/x"},
        {"redis://:PW@cache:6379", "redis://:********@cache:6379"},
        {"jdbc:mysql://app:p%40ss@db:3306/tarvi?ssl=true",
         "jdbc:mysql://app:********@db:3306/tarvi?ssl=true"},
        {"see http://a:b@h and ftp://c:d@i", "see http://a:********@h and ftp://c:********@i"},
        // Connection-string items.
        {"Server=db;Database=tarvi;User Id=sa;Password=PW;",
         "Server=db;Database=tarvi;User Id=sa;Password=********;"},
        {"Data Source=db;Pwd=PW", "Data Source=db;Pwd=********"},
        {"Server=x; Password = 'P W;1'; Encrypt=yes",
         "Server=x; Password = '********'; Encrypt=yes"},
        {"AccountName=a;AccountKey=PW==;EndpointSuffix=core",
         "AccountName=a;AccountKey=********;EndpointSuffix=core"},
        // Java options, command flags, query parameters.
        {"-Xmx1g -Djavax.net.ssl.keyStorePassword=PW -Dfile.encoding=UTF-8",
         "-Xmx1g -Djavax.net.ssl.keyStorePassword=******** -Dfile.encoding=UTF-8"},
        {"--db-password=PW", "--db-password=********"},
        {"https://h/cb?code=1&access_token=PW&state=2",
         "https://h/cb?code=1&access_token=********&state=2"},
        // Items in a line of text, quoted or not, and an authorization header.
        {R"({"user": "bob", "password": "P W"})", R"({"user": "bob", "password": "********"})"},
        {"login failed, token: PW (expired)", "login failed, token: ******** (expired)"},
        {"Authorization: Bearer eyJ.PW.sig", "Authorization: Bearer ********"},
        // The body of a PEM private key, not its frame.
        {"-----BEGIN RSA PRIVATE KEY-----\nMIIEow\nAKCAQ\n-----END RSA PRIVATE KEY-----\n",
         "-----BEGIN RSA PRIVATE KEY-----\n********\n\n-----END RSA PRIVATE KEY-----\n"},
        {R"(-----BEGIN PRIVATE KEY-----\nMIIE\n-----END PRIVATE KEY-----)",
         R"(-----BEGIN PRIVATE KEY-----********-----END PRIVATE KEY-----)"},
        // Near misses stay as they are.
        {"https://user@host/path", "https://user@host/path"},
        {"http://host:8080/a@b", "http://host:8080/a@b"},
        {"passwordPolicy: strict", "passwordPolicy: strict"},
        {"token_expiry=3600", "token_expiry=3600"},
        {"-Djavax.net.ssl.keyStorePath=/etc/ks.p12", "-Djavax.net.ssl.keyStorePath=/etc/ks.p12"},
        {"-----BEGIN CERTIFICATE-----\nMIIC\n-----END CERTIFICATE-----",
         "-----BEGIN CERTIFICATE-----\nMIIC\n-----END CERTIFICATE-----"},
        {"12:30:45 key:value a==b password=", "12:30:45 key:value a==b password="},
        {"plain text", "plain text"},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.value);
        std::size_t count = 0;
        EXPECT_EQ(maskedValue(c.value, count), c.masked);
        EXPECT_EQ(count == 0, c.value == c.masked);
    }
}

TEST(SecretRuleTest, MaskKeepsTheLineEndsItReplaces) {
    EXPECT_EQ(maskFor("abc"), "********");
    EXPECT_EQ(maskFor("a\nb\r\nc\rd"), "********\n\r\n\r");
}

} // namespace
} // namespace tarvimedic::secrets
