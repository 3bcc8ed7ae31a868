#pragma once

#include <optional>
#include <string>

namespace kelvane::os {

// The user's internet settings for proxies (on Windows WinHTTP's current-user proxy configuration).
struct InternetProxySettings {
    // "host:port" for every scheme, or entries such as "http=host:port;https=host:port"; empty: none.
    std::string Proxy;
    // Hosts reached directly, separated by ";" or blanks: names with "*" wildcards, each optionally
    // with a scheme ("https://...") or a port (":8443"); "<local>" stands for every name without a dot.
    std::string ProxyBypass;
};

// The user's internet settings where the system keeps them (Windows); nothing elsewhere, when they
// name no proxy or cannot be read.
std::optional<InternetProxySettings> ReadInternetProxySettings();

}  // namespace kelvane::os
