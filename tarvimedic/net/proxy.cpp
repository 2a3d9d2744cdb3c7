/*
 * Chooses the proxy for a request in three steps: the process variables, then the system's own
 * settings, then a direct connection. The variables are read afresh on each chooseProxy call. A
 * nullopt from the environment step means no proxy variable was set, and only then does
 * chooseProxy ask systemProxyFor. An empty ProxyChoice, which a no-proxy match also yields, means
 * connect directly. Host names and proxy addresses are parsed with libcurl's own URL parser, and
 * displayName removes the user name and password before a proxy appears in messages.
 */
#include "tarvimedic/net/proxy.hpp"

#include "tarvimedic/net/curl.hpp"
#include "tarvimedic/util/strings.hpp"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <string_view>

namespace tarvimedic {
namespace {

struct CurlUrlDeleter {
    void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};
using CurlUrlPtr = std::unique_ptr<CURLU, CurlUrlDeleter>;

struct CurlTextDeleter {
    void operator()(char* text) const noexcept { curl_free(text); }
};
using CurlTextPtr = std::unique_ptr<char, CurlTextDeleter>;

// `url` parsed by libcurl's own URL parser (a missing scheme taken as http://), or none.
CurlUrlPtr parseUrl(const std::string& url) {
    initCurlOnce();
    CurlUrlPtr handle(curl_url());
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(),
                                CURLU_DEFAULT_SCHEME | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return nullptr;
    }
    return handle;
}

std::string urlPart(CURLU* url, CURLUPart part) {
    char* raw = nullptr;
    if (curl_url_get(url, part, &raw, 0) != CURLUE_OK) {
        return "";
    }
    // curl_url_get allocated the text; the owner frees it with curl_free once the copy is made.
    const CurlTextPtr text(raw);
    return text ? std::string(text.get()) : std::string();
}

// The first of the two variables that is set, and its name.
void firstSet(const char* lower, const char* upper, std::string& value, std::string& name) {
    // The lower-case name is tried first, so https_proxy wins over HTTPS_PROXY. A variable that is
    // set but empty counts as unset.
    for (const char* candidate : {lower, upper}) {
        const char* text = std::getenv(candidate);
        if (text != nullptr && text[0] != '\0') {
            value = text;
            name = candidate;
            return;
        }
    }
}

// Only spaces and tabs are stripped; an all-blank item gives an empty view.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Whether `host` (lower case, no brackets) is in the comma-separated no-proxy `list`.
bool bypassesProxy(const std::string& host, const std::string& list) {
    for (const std::string& item : split(list, ',')) {
        std::string entry = toLower(trimmed(item));
        if (entry == "*") {
            return true;
        }
        // ".corp.example" then behaves like "corp.example": it matches that host and its
        // subdomains.
        if (entry.starts_with('.')) {
            entry.erase(0, 1);
        }
        // Brackets are removed so that "[::1]" compares equal to the host "::1", which hostOfUrl
        // also returns without brackets.
        if (entry.starts_with('[') && entry.ends_with(']')) {
            entry = entry.substr(1, entry.size() - 2);
        }
        // Empty items (",,", a lone "." or "[]") are skipped. Otherwise they would match an empty
        // host or any host ending in '.'.
        if (entry.empty()) {
            continue;
        }
        // Example: entry "corp.example" matches "corp.example" and "a.corp.example" but not
        // "xcorp.example", because the character before the suffix must be '.'.
        if (host == entry || (host.size() > entry.size() && host.ends_with(entry) &&
                              host[host.size() - entry.size() - 1] == '.')) {
            return true;
        }
    }
    return false;
}

} // namespace

std::string ProxyChoice::displayName() const {
    // libcurl takes a proxy without a scheme as an HTTP proxy.
    const CurlUrlPtr url =
        parseUrl(proxy.find("://") == std::string::npos ? "http://" + proxy : proxy);
    if (!url) {
        // Not a URL libcurl can read: shown up to any user information, never with it.
        const auto at = proxy.rfind('@');
        // Example: "user:pw@proxy:3128" that cannot be parsed is shown as "proxy:3128".
        return at == std::string::npos ? proxy : proxy.substr(at + 1);
    }
    // Passing nullptr clears the part, so the rebuilt URL carries no credentials.
    curl_url_set(url.get(), CURLUPART_USER, nullptr, 0);
    curl_url_set(url.get(), CURLUPART_PASSWORD, nullptr, 0);
    std::string text = urlPart(url.get(), CURLUPART_URL);
    // libcurl writes the root path of an address without one; the proxy is named without it.
    if (text.ends_with('/')) {
        text.pop_back();
    }
    return text;
}

ProxyEnvironment ProxyEnvironment::fromProcess() {
    ProxyEnvironment environment;
    firstSet("https_proxy", "HTTPS_PROXY", environment.httpsProxy, environment.httpsProxyName);
    firstSet("all_proxy", "ALL_PROXY", environment.allProxy, environment.allProxyName);
    // Only the no-proxy value is kept; its variable name is not needed in messages.
    std::string noProxyName;
    firstSet("no_proxy", "NO_PROXY", environment.noProxy, noProxyName);
    return environment;
}

std::string hostOfUrl(const std::string& url) {
    const CurlUrlPtr parsed = parseUrl(url);
    if (!parsed) {
        return "";
    }
    std::string host = toLower(urlPart(parsed.get(), CURLUPART_HOST));
    // libcurl returns an IPv6 host in brackets; they are removed to match the form bypassesProxy
    // expects.
    if (host.starts_with('[') && host.ends_with(']')) {
        host = host.substr(1, host.size() - 2);
    }
    return host;
}

std::optional<ProxyChoice> proxyFromEnvironment(const std::string& url,
                                                const ProxyEnvironment& environment) {
    // https_proxy/HTTPS_PROXY takes precedence over all_proxy/ALL_PROXY. A no-proxy list alone
    // does not count, so the system settings still decide.
    const bool https = !environment.httpsProxy.empty();
    if (!https && environment.allProxy.empty()) {
        return std::nullopt;
    }
    if (bypassesProxy(hostOfUrl(url), environment.noProxy)) {
        // A bypass yields an empty choice, which is not nullopt, so chooseProxy does not go on to
        // consult the system settings.
        return ProxyChoice{};
    }
    return https ? ProxyChoice{environment.httpsProxy, environment.httpsProxyName}
                 : ProxyChoice{environment.allProxy, environment.allProxyName};
}

ProxyChoice chooseProxy(const std::string& url) {
    if (auto choice = proxyFromEnvironment(url, ProxyEnvironment::fromProcess())) {
        return *choice;
    }
    // Any std::runtime_error from systemProxyFor propagates to the caller.
    return systemProxyFor(url).value_or(ProxyChoice{});
}

} // namespace tarvimedic
