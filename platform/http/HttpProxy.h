#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os/InternetProxySettings.h"

namespace kelvane::http {

// Looks up one environment variable; nothing when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The proxy for a request to url, as a proxy URL ("http://proxy:3128"); empty for a direct connection
// and for a url that is not a well-formed absolute URI. The standard variables decide when one is
// set, not empty, for the URL's scheme: "https_proxy" or "HTTPS_PROXY" for https, "http_proxy" for
// http, else "all_proxy" or "ALL_PROXY". Otherwise the internet settings decide, with their bypass
// list. Otherwise none. Whichever proxy is chosen, "no_proxy" or "NO_PROXY" lists hosts reached
// directly: "*" for all, "example.com" for it and the names under it, an IP address for itself,
// "10.0.0.0/8" for a range; a name never matches an address. This is the whole decision: the socket
// handler hands it to libcurl, which applies nothing of its own. A chosen proxy that is not a
// well-formed URL ("http://" is assumed without a scheme) raises std::invalid_argument naming where
// it came from, not its text, which may hold a password.
std::string ChooseProxy(std::string_view url, const EnvironmentLookup& environment,
                        const std::optional<os::InternetProxySettings>& internet);

}  // namespace kelvane::http
