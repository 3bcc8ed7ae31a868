#pragma once

#include <optional>
#include <string_view>

#include "platform/http/Uri.h"

namespace kelvane::grpcweb {

// An absolute address: scheme "://" [userinfo "@"] host [":" port] [path, query, fragment].
// Calls go to the origin, scheme://host[:port]; the rest is not used.
struct ChannelAddress : http::Uri {
    // No address when the text is not an absolute URI with a host; error, when given, says why.
    static std::optional<ChannelAddress> Parse(std::string_view text, http::UriError* error = nullptr);
};

}  // namespace kelvane::grpcweb
