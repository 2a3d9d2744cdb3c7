// The proxy Windows itself would use for an address: WinHTTP's view of the current user's
// settings (those of the Internet Options, which browsers follow), an automatic configuration
// script or automatic detection first, then the fixed proxy with its bypass list.

#include "tarvimedic/net/proxy.hpp"

#include "tarvimedic/util/globmatch.hpp"
#include "tarvimedic/util/strings.hpp"
#include "tarvimedic/util/win32api.hpp"

#include <windows.h>

#include <winhttp.h>

#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace tarvimedic {
namespace {

// A string that WinHTTP allocated with GlobalAlloc.
struct GlobalDeleter {
    void operator()(wchar_t* text) const noexcept { GlobalFree(text); }
};
using GlobalText = std::unique_ptr<wchar_t, GlobalDeleter>;

struct InternetDeleter {
    void operator()(void* handle) const noexcept { WinHttpCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, InternetDeleter>;

std::string utf8(const GlobalText& text) {
    return text ? win32::toUtf8(text.get()) : std::string();
}

// The current user's proxy settings, each string owned.
struct UserSettings {
    bool autoDetect = false;
    GlobalText autoConfigUrl;
    GlobalText proxy;
    GlobalText bypass;
};

UserSettings readUserSettings() {
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    if (WinHttpGetIEProxyConfigForCurrentUser(&config) == FALSE) {
        const DWORD error = GetLastError();
        // No settings at all for this user: no proxy.
        if (error == ERROR_FILE_NOT_FOUND) {
            return {};
        }
        throw std::runtime_error("Cannot read the Windows proxy settings: " +
                                 win32::errorFrom(error).message());
    }
    return {config.fAutoDetect != FALSE, GlobalText(config.lpszAutoConfigUrl),
            GlobalText(config.lpszProxy), GlobalText(config.lpszProxyBypass)};
}

// The entries of a WinHTTP list, which separates them by ';' or blanks.
std::vector<std::string> listEntries(const std::string& list) {
    std::vector<std::string> entries;
    for (const std::string& group : split(list, ';')) {
        for (std::string& piece : split(group, ' ')) {
            if (!piece.empty()) {
                entries.push_back(std::move(piece));
            }
        }
    }
    return entries;
}

// The proxy for https:// of a WinHTTP proxy list: "host:port", or "https=host:port;http=..."
// (scheme-specific entries, separated by ';' or blanks). Empty when the list names none.
std::string httpsEntry(const std::string& list) {
    std::string anyScheme;
    for (const std::string& entry : listEntries(list)) {
        const auto equals = entry.find('=');
        if (equals == std::string::npos) {
            if (anyScheme.empty()) {
                anyScheme = entry;
            }
        } else if (toLower(entry.substr(0, equals)) == "https") {
            return entry.substr(equals + 1);
        }
    }
    return anyScheme;
}

// Whether `host` is in the bypass list of the Internet Options: entries separated by ';' or
// blanks, '*' wildcards, and "<local>" for every name without a dot.
bool bypassed(const std::string& host, const std::string& list) {
    for (const std::string& entry : listEntries(list)) {
        if (toLower(entry) == "<local>") {
            if (host.find('.') == std::string::npos && host.find(':') == std::string::npos) {
                return true;
            }
            continue;
        }
        try {
            if (GlobPattern(toLower(entry)).matches(host)) {
                return true;
            }
        } catch (const std::invalid_argument&) {
            continue; // an entry that is no pattern names no host
        }
    }
    return false;
}

ProxyChoice named(const std::string& entry, const std::string& origin) {
    if (entry.empty()) {
        return {"", origin};
    }
    return {entry.find("://") == std::string::npos ? "http://" + entry : entry, origin};
}

// The answer of the automatic configuration (script or detection) for `url`, or none when it
// gives no answer; Windows then falls back to the fixed settings.
std::optional<ProxyChoice> automaticProxy(const std::string& url, const UserSettings& settings) {
    WINHTTP_AUTOPROXY_OPTIONS options{};
    std::string origin;
    if (settings.autoConfigUrl) {
        options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = settings.autoConfigUrl.get();
        origin = "the Windows proxy settings (automatic configuration script " +
                 utf8(settings.autoConfigUrl) + ")";
    }
    if (settings.autoDetect) {
        options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
        if (origin.empty()) {
            origin = "the Windows proxy settings (automatic detection)";
        }
    }
    if (options.dwFlags == 0) {
        return std::nullopt;
    }
    options.fAutoLogonIfChallenged = TRUE;
    const InternetHandle session(WinHttpOpen(L"TarviMedic", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                             WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) {
        return std::nullopt;
    }
    WINHTTP_PROXY_INFO info{};
    const std::wstring wideUrl = win32::toWide(url);
    if (WinHttpGetProxyForUrl(session.get(), wideUrl.c_str(), &options, &info) == FALSE) {
        return std::nullopt;
    }
    const GlobalText proxy(info.lpszProxy);
    const GlobalText bypass(info.lpszProxyBypass);
    if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY) {
        return ProxyChoice{"", origin};
    }
    return named(httpsEntry(utf8(proxy)), origin);
}

} // namespace

std::optional<ProxyChoice> systemProxyFor(const std::string& url) {
    const UserSettings settings = readUserSettings();
    if (std::optional<ProxyChoice> automatic = automaticProxy(url, settings)) {
        return automatic;
    }
    if (!settings.proxy) {
        return std::nullopt;
    }
    const std::string origin = "the Windows proxy settings";
    if (bypassed(hostOfUrl(url), utf8(settings.bypass))) {
        return ProxyChoice{"", origin};
    }
    return named(httpsEntry(utf8(settings.proxy)), origin);
}

} // namespace tarvimedic
