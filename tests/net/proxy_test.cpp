#include "tarvimedic/net/proxy.hpp"

#include "support/scopedenvironment.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tarvimedic {
namespace {

const std::string PORTAL = "https://support.brenmoor.example/FileUpload/";

TEST(ProxyChoiceTest, VariablesAndTheNoProxyList) {
    struct Case {
        std::string what;
        ProxyEnvironment environment;
        std::string url;
        std::optional<std::string> proxy; // none: no variable decides; "": direct
        std::string origin;
    };
    const ProxyEnvironment https{"http://proxy.corp:3128", "HTTPS_PROXY", "", "", ""};
    auto withNoProxy = [&](const std::string& list) {
        ProxyEnvironment environment = https;
        environment.noProxy = list;
        return environment;
    };
    const std::vector<Case> cases = {
        {"no variable", {}, PORTAL, std::nullopt, ""},
        {"HTTPS_PROXY", https, PORTAL, "http://proxy.corp:3128", "HTTPS_PROXY"},
        {"ALL_PROXY when there is no HTTPS_PROXY",
         {"", "", "socks5://s:1080", "ALL_PROXY", ""},
         PORTAL,
         "socks5://s:1080",
         "ALL_PROXY"},
        {"HTTPS_PROXY before ALL_PROXY",
         {"http://a:1", "https_proxy", "http://b:2", "all_proxy", ""},
         PORTAL,
         "http://a:1",
         "https_proxy"},
        {"the host itself", withNoProxy("support.brenmoor.example"), PORTAL, "", ""},
        {"its domain", withNoProxy("brenmoor.example"), PORTAL, "", ""},
        {"its domain with a leading dot", withNoProxy(" .brenmoor.example "), PORTAL, "", ""},
        {"letter case does not matter", withNoProxy("BRENMOOR.Example"), PORTAL, "", ""},
        {"one of several", withNoProxy("localhost,brenmoor.example"), PORTAL, "", ""},
        {"the wildcard", withNoProxy("*"), PORTAL, "", ""},
        {"only whole labels match", withNoProxy("moor.example"), PORTAL, "http://proxy.corp:3128",
         "HTTPS_PROXY"},
        {"a longer name does not match", withNoProxy("x.support.brenmoor.example"), PORTAL,
         "http://proxy.corp:3128", "HTTPS_PROXY"},
        {"an IP address", withNoProxy("127.0.0.1"), "https://127.0.0.1:8443/FileUpload/", "", ""},
        {"an IPv6 address", withNoProxy("[::1]"), "https://[::1]:8443/FileUpload/", "", ""},
        {"another IP address", withNoProxy("127.0.0.2"), "https://127.0.0.1:8443/FileUpload/",
         "http://proxy.corp:3128", "HTTPS_PROXY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<ProxyChoice> choice = proxyFromEnvironment(c.url, c.environment);
        ASSERT_EQ(choice.has_value(), c.proxy.has_value());
        if (choice) {
            EXPECT_EQ(choice->proxy, *c.proxy);
            EXPECT_EQ(choice->direct(), c.proxy->empty());
            if (!choice->direct()) {
                EXPECT_EQ(choice->origin, c.origin);
            }
        }
    }
}

#ifndef _WIN32
// Windows' environment does not tell the two spellings apart: there they are one variable.
TEST(ProxyChoiceTest, LowerCaseVariablesComeFirst) {
    const test::ScopedEnvironment scoped({{"https_proxy", "http://lower:1"},
                                          {"HTTPS_PROXY", "http://upper:2"},
                                          {"all_proxy", std::nullopt},
                                          {"ALL_PROXY", "http://all:3"},
                                          {"no_proxy", std::nullopt},
                                          {"NO_PROXY", "a.example"}});
    const ProxyEnvironment environment = ProxyEnvironment::fromProcess();
    EXPECT_EQ(environment.httpsProxy, "http://lower:1");
    EXPECT_EQ(environment.httpsProxyName, "https_proxy");
    EXPECT_EQ(environment.allProxy, "http://all:3");
    EXPECT_EQ(environment.allProxyName, "ALL_PROXY");
    EXPECT_EQ(environment.noProxy, "a.example");
}
#endif

TEST(ProxyChoiceTest, TheProxyIsNamedWithoutItsCredentials) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"http://proxy.corp:3128", "http://proxy.corp:3128"},
        {"proxy.corp:3128", "http://proxy.corp:3128"},
        {"http://admin:s3cret@proxy.corp:3128", "http://proxy.corp:3128"},
        {"http://admin@proxy.corp:3128/", "http://proxy.corp:3128"},
    };
    for (const auto& [configured, shown] : cases) {
        SCOPED_TRACE(configured);
        EXPECT_EQ((ProxyChoice{configured, "HTTPS_PROXY"}.displayName()), shown);
    }
}

TEST(ProxyChoiceTest, HostOfAnAddress) {
    EXPECT_EQ(hostOfUrl(PORTAL), "support.brenmoor.example");
    EXPECT_EQ(hostOfUrl("https://Portal.Example:8443/x"), "portal.example");
    EXPECT_EQ(hostOfUrl("https://[::1]:8443/x"), "::1");
}

} // namespace
} // namespace tarvimedic
