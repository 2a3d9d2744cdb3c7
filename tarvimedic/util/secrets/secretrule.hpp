#pragma once
// The one rule that says what a secret is in configuration text: by the name of its key, and by
// its form inside any value. Every masker of files and documents asks this rule and nothing
// else.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarvimedic::secrets {

// What a masked value becomes, whatever its length.
inline constexpr std::string_view MASK = "********";

// True when the last part of `key` names a secret. The key is split at '.', '_', '-', spaces and
// where a lower-case letter is followed by an upper-case one; the last non-empty part, compared
// without case, is one of password, passwd, pwd, pass, passphrase, secret, token, key, apikey,
// credential, credentials, privatekey, secretkey, accesskey, authorization. So "db.password",
// "dbPassword" and "AWS_SECRET_ACCESS_KEY" are secret; "passwordPolicy", "keyStorePath" not.
bool isSecretKey(std::string_view key);

// A stretch [begin, end) of a value that holds a secret.
struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool operator==(const Span&) const = default;
};

// The secrets inside `value`, in order and not overlapping:
// - the password of a URL's user information ("scheme://user:PW@host");
// - the value of an item NAME=VALUE, or NAME: VALUE with a blank or a quote after the colon,
//   whose NAME is a secret key: connection-string items ("Password=PW;"), Java options
//   ("-Dssl.keyStorePassword=PW"), command flags ("--db-password=PW"), query parameters, JSON
//   members in a line of text; an unquoted VALUE ends at a blank, ';', '&' or a quote, a quoted
//   one at its closing quote, and after an authorization scheme ("Bearer") the credential that
//   follows is the secret;
// - the body of a PEM private key block, between its BEGIN and END lines.
std::vector<Span> secretsInValue(std::string_view value);

// Replaces each of `spans` (in order, not overlapping) of `text` by MASK, followed by the line
// ends that the span held, so that a text keeps its line count. Appends the result to `out`.
void appendMasked(std::string_view text, const std::vector<Span>& spans, std::string& out);

// Appends `value` to `out` with every secret that `secretsInValue` finds masked, and returns
// how many were masked.
std::size_t appendValueMasked(std::string_view value, std::string& out);

// `value` with every secret that `secretsInValue` finds masked; `count` grows by their number.
std::string maskedValue(std::string_view value, std::size_t& count);

// MASK followed by the line ends ("\n", "\r\n", "\r") that `original` holds.
std::string maskFor(std::string_view original);

} // namespace tarvimedic::secrets
