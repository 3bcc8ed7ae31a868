#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvane::http {

// The proxy that the user's system settings name for a URI, where the system keeps such settings
// apart from the environment: a proxy URL, "" for a direct connection, or nothing when the settings
// say nothing (then the standard environment variables apply, as libcurl reads them).
std::optional<std::string> SystemProxyFor(std::string_view uri);

}  // namespace kelvane::http
