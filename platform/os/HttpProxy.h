#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane::os {

// The user's internet settings for proxies (on Windows WinHTTP's current-user proxy configuration).
struct InternetProxySettings {
    // "host:port" for every scheme, or entries such as "http=host:port;https=host:port"; empty: none.
    std::string Proxy;
    // Hosts reached directly, separated by ";" or blanks: names with "*" wildcards, each optionally
    // with a scheme ("https://...") or a port (":8443"); "<local>" stands for every name without a dot.
    std::string ProxyBypass;
};

// Looks up one environment variable; nothing when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The proxy for a request to url, as a proxy URL ("http://proxy:3128"); empty for a direct connection.
// The standard variables decide when one is set, not empty, for the URL's scheme: "https_proxy" or
// "HTTPS_PROXY" for https, "http_proxy" for http, else "all_proxy" or "ALL_PROXY". Otherwise the
// internet settings decide, with their bypass list. Otherwise none. Whichever proxy is chosen,
// "no_proxy" or "NO_PROXY" lists hosts reached directly ("*" for all, "example.com" for it and its
// subdomains), as libcurl applies it to any proxy.
std::string ChooseProxy(std::string_view url, const EnvironmentLookup& environment,
                        const std::optional<InternetProxySettings>& internet);

// The user's internet settings where the system keeps them (Windows); nothing elsewhere, when they
// name no proxy or cannot be read.
std::optional<InternetProxySettings> ReadInternetProxySettings();

}  // namespace kelvane::os
