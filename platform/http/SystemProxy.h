#pragma once

#include <string>
#include <string_view>

namespace kelvane::http {

// The one proxy decision for a URI (ChooseProxy): the standard environment variables, then the
// user's internet settings where the system keeps them (Windows). A proxy URL, or "" for a direct
// connection. Raises std::invalid_argument for a chosen proxy that is not a well-formed URL.
std::string SystemProxyFor(std::string_view uri);

}  // namespace kelvane::http
