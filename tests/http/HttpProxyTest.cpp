#include "platform/http/HttpProxy.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>

using kelvane::http::ChooseProxy;
using kelvane::os::InternetProxySettings;

namespace {

struct Case {
    const char* what;
    std::string url;
    std::map<std::string, std::string> environment;
    std::optional<InternetProxySettings> internet;
    std::string expected;  // empty: direct
};

}  // namespace

// The environment first, then the user's internet settings with their bypass list, else direct.
TEST(HttpProxy, ChoosesFromEnvironmentThenInternetSettings) {
    const std::string portal = "https://portal.example.com/vorn.app.AppGrpcService/Exists";
    const InternetProxySettings system{"sysproxy:8080", ""};
    const Case cases[] = {
        {"nothing set", portal, {}, std::nullopt, ""},
        {"internet settings name no proxy", portal, {}, InternetProxySettings{"", ""}, ""},
        {"https_proxy", portal, {{"https_proxy", "http://envproxy:3128"}}, system, "http://envproxy:3128"},
        {"HTTPS_PROXY without scheme",
         portal,
         {{"HTTPS_PROXY", "envproxy:3128"}},
         system,
         "http://envproxy:3128"},
        {"lower case wins",
         portal,
         {{"https_proxy", "lower:1"}, {"HTTPS_PROXY", "upper:2"}},
         {},
         "http://lower:1"},
        {"all_proxy as fallback", portal, {{"all_proxy", "socks5://all:1080"}}, system, "socks5://all:1080"},
        {"scheme's own before all_proxy",
         portal,
         {{"ALL_PROXY", "all:1"}, {"https_proxy", "own:2"}},
         {},
         "http://own:2"},
        {"http_proxy does not serve https",
         portal,
         {{"http_proxy", "plain:80"}},
         system,
         "http://sysproxy:8080"},
        {"HTTP_PROXY is not read for http",
         "http://portal.example.com/",
         {{"HTTP_PROXY", "upper:80"}},
         {},
         ""},
        {"http_proxy serves http",
         "http://portal.example.com/",
         {{"http_proxy", "plain:80"}},
         {},
         "http://plain:80"},
        {"empty variable counts as unset", portal, {{"https_proxy", "  "}}, system, "http://sysproxy:8080"},
        {"no_proxy names the host",
         portal,
         {{"https_proxy", "p:1"}, {"no_proxy", "other.org, portal.example.com"}},
         system,
         ""},
        {"no_proxy names a parent domain",
         portal,
         {{"https_proxy", "p:1"}, {"NO_PROXY", ".example.com"}},
         system,
         ""},
        {"no_proxy matches on dot boundaries",
         portal,
         {{"https_proxy", "p:1"}, {"no_proxy", "ample.com"}},
         {},
         "http://p:1"},
        {"no_proxy star", portal, {{"https_proxy", "p:1"}, {"no_proxy", "*"}}, system, ""},
        {"no_proxy applies to the internet settings too",
         portal,
         {{"no_proxy", "portal.example.com"}},
         system,
         ""},
        {"no_proxy naming another host", portal, {{"no_proxy", "intranet"}}, system, "http://sysproxy:8080"},
        {"internet settings for every scheme", portal, {}, system, "http://sysproxy:8080"},
        {"internet settings per scheme",
         portal,
         {},
         InternetProxySettings{"http=plain:80;https=secure:443", ""},
         "http://secure:443"},
        {"per scheme before general",
         portal,
         {},
         InternetProxySettings{"general:1 https=secure:2", ""},
         "http://secure:2"},
        {"only another scheme's entry", portal, {}, InternetProxySettings{"http=plain:80;ftp=f:21", ""}, ""},
        {"scheme kept when given",
         portal,
         {},
         InternetProxySettings{"https=https://tls-proxy:443", ""},
         "https://tls-proxy:443"},
        {"bypass by exact name", portal, {}, InternetProxySettings{"p:1", "intranet;portal.example.com"}, ""},
        {"bypass ignores letter case",
         "https://Portal.Example.COM/",
         {},
         InternetProxySettings{"p:1", "PORTAL.example.com"},
         ""},
        {"bypass wildcard", portal, {}, InternetProxySettings{"p:1", "*.example.com"}, ""},
        {"bypass wildcard does not match the bare domain",
         "https://example.com/",
         {},
         InternetProxySettings{"p:1", "*.example.com"},
         "http://p:1"},
        {"bypass address wildcard", "https://10.1.2.3:8443/", {}, InternetProxySettings{"p:1", "10.*"}, ""},
        {"bypass with the matching port",
         "https://portal.example.com:8443/",
         {},
         InternetProxySettings{"p:1", "portal.example.com:8443"},
         ""},
        {"bypass with another port",
         portal,
         {},
         InternetProxySettings{"p:1", "portal.example.com:8443"},
         "http://p:1"},
        {"bypass for another scheme",
         portal,
         {},
         InternetProxySettings{"p:1", "http://portal.example.com"},
         "http://p:1"},
        {"bypass for this scheme",
         portal,
         {},
         InternetProxySettings{"p:1", "https://portal.example.com"},
         ""},
        {"local names bypassed", "https://buildhost/", {}, InternetProxySettings{"p:1", "<local>"}, ""},
        {"local leaves dotted names", portal, {}, InternetProxySettings{"p:1", "<local>"}, "http://p:1"},
        {"bypass list separated by blanks",
         portal,
         {},
         InternetProxySettings{"p:1", "a.org  portal.example.com"},
         ""},
        {"user and port in the URL",
         "https://user:pw@portal.example.com:9000/x",
         {},
         InternetProxySettings{"p:1", "portal.example.com:9000"},
         ""},
        {"IPv6 literal", "https://[::1]:8443/", {{"https_proxy", "p:1"}, {"no_proxy", "::1"}}, {}, ""},
        {"IPv6 literal in another spelling", "https://[::1]/", {{"https_proxy", "p:1"}, {"no_proxy", "[0:0::1]"}}, {}, ""},
        {"IPv6 range", "https://[fd12::7]/", {{"https_proxy", "p:1"}, {"no_proxy", "fd00::/8"}}, {}, ""},
        {"IPv6 outside the range", "https://[fe80::7]/", {{"https_proxy", "p:1"}, {"no_proxy", "fd00::/8"}}, {},
         "http://p:1"},
        {"IPv4 range of another family", "https://[::1]/", {{"https_proxy", "p:1"}, {"no_proxy", "0.0.0.0/0"}}, {},
         "http://p:1"},
        {"an address range", "https://10.20.30.40/", {{"https_proxy", "p:1"}, {"no_proxy", "10.16.0.0/12"}}, {}, ""},
        {"outside the range", "https://10.32.0.1/", {{"https_proxy", "p:1"}, {"no_proxy", "10.16.0.0/12"}}, {},
         "http://p:1"},
        {"an address is no domain", "https://10.1.2.3/", {{"https_proxy", "p:1"}, {"no_proxy", "2.3"}}, {},
         "http://p:1"},
        {"a name is no address", "https://10.example/", {{"https_proxy", "p:1"}, {"no_proxy", "10.0.0.0/8"}}, {},
         "http://p:1"},
        {"a host name with a trailing dot", "https://portal.example.com./", {{"https_proxy", "p:1"}, {"no_proxy", "example.com"}},
         {}, ""},
        {"an entry with a port is not understood", portal,
         {{"https_proxy", "p:1"}, {"no_proxy", "portal.example.com:443"}}, {}, "http://p:1"},
        {"not a URL", "portal.example.com", {{"https_proxy", "p:1"}}, system, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto environment = [&](std::string_view name) -> std::optional<std::string> {
            auto it = c.environment.find(std::string(name));
            if (it == c.environment.end()) return std::nullopt;
            return it->second;
        };
        EXPECT_EQ(ChooseProxy(c.url, environment, c.internet), c.expected);
    }
}

// A proxy that is not a URL is refused, not used and not bypassed: the message says where it came
// from and leaves out its text, which may hold a password.
TEST(HttpProxy, RefusesAMalformedProxy) {
    const std::string portal = "https://portal.example.com/";
    auto only = [](std::string name, std::string value) {
        return [name, value](std::string_view asked) -> std::optional<std::string> {
            if (asked == name) return value;
            return std::nullopt;
        };
    };
    struct Case {
        kelvane::http::EnvironmentLookup environment;
        std::optional<InternetProxySettings> internet;
        const char* source;
    };
    const Case cases[] = {
        {only("HTTPS_PROXY", "user:S3cret@[::1:3128"), std::nullopt, "HTTPS_PROXY"},
        {only("all_proxy", "http://user:S3cret@proxy:99999"), std::nullopt, "all_proxy"},
        {{}, InternetProxySettings{"https=user:S3cret@proxy:0", ""}, "the internet settings"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        try {
            ChooseProxy(portal, c.environment, c.internet);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find(std::string("The proxy named by ") + c.source + " is not a valid URL"),
                      std::string::npos)
                << message;
            EXPECT_EQ(message.find("S3cret"), std::string::npos) << message;
        }
    }
    // no_proxy decides first: a host reached directly never meets the proxy.
    auto bypassed = [](std::string_view name) -> std::optional<std::string> {
        if (name == "https_proxy") return "http://[::1";
        if (name == "no_proxy") return ".example.com";
        return std::nullopt;
    };
    EXPECT_EQ(ChooseProxy(portal, bypassed, std::nullopt), "");
}
