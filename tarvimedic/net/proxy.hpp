#pragma once
// The proxy for a request to an https:// address, chosen as libcurl would from the standard
// variables (https_proxy, HTTPS_PROXY, all_proxy, ALL_PROXY; no_proxy, NO_PROXY), and, when
// none of those is set, on Windows from the settings Windows itself uses for the address
// (WinHTTP's current-user settings, an automatic configuration script included). The choice is
// made here rather than inside libcurl so that a failure can say it was the proxy, and which.

#include <optional>
#include <string>

namespace tarvimedic {

struct ProxyChoice {
    // The proxy's address as configured ("http://proxy.corp:3128"); empty: a direct connection.
    std::string proxy;
    // Where it came from, for messages: "HTTPS_PROXY", "the Windows proxy settings", ...
    std::string origin;

    bool direct() const { return proxy.empty(); }
    // The proxy's address without any user name or password, for messages.
    std::string displayName() const;
};

// The proxy variables of the process environment (empty: not set).
struct ProxyEnvironment {
    std::string httpsProxy; // https_proxy, else HTTPS_PROXY
    std::string httpsProxyName;
    std::string allProxy; // all_proxy, else ALL_PROXY
    std::string allProxyName;
    std::string noProxy; // no_proxy, else NO_PROXY

    static ProxyEnvironment fromProcess();
};

// The proxy that `environment` names for `url`; none when no variable is set (nullopt), a
// direct connection when the address's host is in the no-proxy list. The list is read as
// libcurl reads it: comma-separated host names, each matching that host and the hosts of its
// domain (a leading '.' is ignored), IP addresses matching themselves, and "*" matching all.
std::optional<ProxyChoice> proxyFromEnvironment(const std::string& url,
                                                const ProxyEnvironment& environment);

// The proxy that the system's own settings give for `url`: on Windows those of WinHTTP for the
// current user, an automatic configuration script included; none elsewhere, or when the
// system uses no proxy. Throws std::runtime_error naming the system's failure.
std::optional<ProxyChoice> systemProxyFor(const std::string& url);

// The proxy variables of the process, else the system's settings, else a direct connection.
ProxyChoice chooseProxy(const std::string& url);

// The host of `url` ("portal.example", "127.0.0.1", "::1"), lower-cased; empty when it has none.
std::string hostOfUrl(const std::string& url);

} // namespace tarvimedic
